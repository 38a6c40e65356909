// The data folder, the one textual form in which paths are stored and
// compared (the normalised path), recovery-folder and temporary-name tests,
// and file times in whole seconds. Stateless; safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "system/system.h"
#include "vault/vault_path.h"

namespace penmoor {

namespace fs = std::filesystem;

// "$XDG_DATA_HOME/Penmoor Notes/data" ($XDG_DATA_HOME defaulting to
// ~/.local/share; a relative value is ignored), created when missing:
// "Penmoor Notes" and "data" for the user alone. On Windows the default is
// the roaming application data known folder, kept in the system's form
// ("C:\Users\…\AppData\Roaming\Penmoor Notes\data"); an absolute
// XDG_DATA_HOME still comes first there, which is how the tests give each
// run a folder of its own.
Result<fs::path> resolve_base_dir();

// Makes the folder at `path` for its owner alone (0700) when nothing is
// there, and the missing folders above it as any folder is made; a folder
// already there keeps its mode. Fails with the file system's error, EEXIST
// when something other than a folder is there.
Status ensure_private_folder(const fs::path& path);

// Where the data folder is, without looking at the disk or creating it;
// none when there is no per-user data folder.
std::optional<fs::path> data_folder_path();

// The per-user data folder above "Penmoor Notes", or none.
std::optional<fs::path> user_data_home();

// True when any '/'-separated component is exactly ".trash" or ".snapshots".
bool in_recovery_folder(std::string_view path);
// The same for a path normalised already.
bool in_recovery_folder(const VaultPath& path);

// A name that begins with '.' and contains ".penm.tmp".
bool is_temp_file_name(std::string_view name);

// Equal byte length and equal bytes after folding ASCII A-Z.
bool same_path_ignore_case(std::string_view a, std::string_view b);

// Whether two names of one folder name the same entry on a file system
// that finds names whatever their case: where the system folds every
// letter (Windows), by its folding, so "Été" is "été" there; elsewhere as
// same_path_ignore_case.
bool same_name_ignore_case(std::string_view a, std::string_view b);

struct FileTimes {
  int64_t modified_at = 0;
  int64_t created_at = 0;
};

// Modification time and creation time (statx birth time where the file
// system records one, else the modification time), following links.
Result<FileTimes> file_times(const fs::path& path);

// As file_times for the entry `name` of the open folder `dir`, so a walk
// stats each entry once without resolving its whole path; `kind` receives
// the entry's kind (a link followed) when given.
Result<FileTimes> file_times_at(sys::Folder& dir, std::string_view name,
                                sys::FileKind* kind = nullptr);

// The times of a stat's answer.
FileTimes file_times_of(const sys::FileInfo& info);

// Whole seconds since the epoch, 0 before it.
int64_t unix_secs(std::chrono::system_clock::time_point t);
int64_t unix_secs_timespec(int64_t sec, int64_t nsec);
// The system's wall clock (sys::System::wall_millis) in whole seconds or
// milliseconds since the epoch, 0 before it.
int64_t now_secs();
int64_t now_millis();

// Path as UTF-8 text, invalid sequences replaced by U+FFFD.
std::string path_text(const fs::path& p);

// True when both paths name the same file (device and inode), following
// links; false when either cannot be read.
bool same_file(const fs::path& a, const fs::path& b);

}  // namespace penmoor
