// Replacing a file so that no reader ever sees it half-written and a crash
// leaves either the old or the new content: the bytes go to a temporary
// sibling, which is flushed and renamed over the target; the folder is
// flushed after the rename. Used for the settings store and for installing
// an update, where the new file must keep the old one's mode bits.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.h"

namespace penmoor::shell {

// `mode`: the new file's exact permission bits; none for the usual 0666
// less the umask. The target's folder must exist. On failure the target is
// unchanged and the temporary file removed.
Status replace_file(const std::filesystem::path& target, std::string_view bytes,
                    std::optional<mode_t> mode = std::nullopt);

}  // namespace penmoor::shell
