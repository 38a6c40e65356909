// Registers the application as the desktop's handler of its URL schemes: a
// .desktop file in the user's applications folder naming each scheme, made
// the default in the user's mimeapps.list.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace penmoor::shell {

// The Exec= value that runs `binary` with the URL: quoted as the desktop
// entry format demands when the path holds reserved characters.
std::string desktop_exec_line(const std::string& binary);

std::string desktop_entry_text(const std::string& name, const std::string& binary,
                               const std::vector<std::string>& schemes);

// mimeapps.list with `mime=desktop_id;` set in [Default Applications]; every
// other line (other sections, other types, comments) is kept as it was.
std::string set_default_handler(std::string_view mimeapps, const std::string& mime,
                                const std::string& desktop_id);

struct UrlSchemeTarget {
  std::filesystem::path data_home;    // $XDG_DATA_HOME or ~/.local/share
  std::filesystem::path config_home;  // $XDG_CONFIG_HOME or ~/.config
};

// The XDG folders; a relative value is ignored, as the base-dir spec says.
UrlSchemeTarget default_url_scheme_target();

// Whether `binary` is an installed program: the desktop entry that the
// install puts at `entry_from_bindir` (relative to the program's folder)
// is there. That entry is then the handler of the schemes, and the program
// registers none of its own; a program run from a build folder has none.
bool has_installed_desktop_entry(const std::filesystem::path& binary,
                                 const std::filesystem::path& entry_from_bindir);

// Writes both files (each atomically). Any failure is returned.
Status register_url_schemes(const UrlSchemeTarget& target, const std::string& desktop_id,
                            const std::string& name, const std::string& binary,
                            const std::vector<std::string>& schemes);

}  // namespace penmoor::shell
