// Replacing a file's content so that no reader ever sees it half-written
// and a crash leaves either the old or the new content: the bytes go to a
// temporary sibling, are flushed, and are renamed over the target in one
// step; the folder is flushed after the rename. The one writer of every
// file the back end and the shell replace.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace penmoor {

// Process-wide, 0 at start; each temporary name takes one value.
inline std::atomic<uint64_t> TEMP_FILE_COUNTER{0};

// The longest file name, in bytes, that the file systems we write to take.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// ".{file_name}.tmp-{pid}-{counter}", e.g. ".Plan.penm.tmp-4312-17". When
// that would pass kMaxFileNameBytes, the name's stem is cut (on a character
// boundary) to fit, keeping a ".penm" extension: still a temporary note
// name (is_temp_file_name), still unique by process id and counter.
std::string temp_file_name(std::string_view file_name, uint64_t pid, uint64_t counter);

// Creates the target's missing folders, writes `bytes` to a fresh
// temporary sibling (nothing that already sits at its name, a link or a
// second name of another file, is ever written through: such a name is
// passed over), fsyncs and closes it, renames it over the target and
// fsyncs the folder. `permissions`: the new file's exact mode bits; none
// keeps those of the regular file it replaces, or the usual 0666 less the
// umask for a new one. Fails with the first file-system error's display
// text, or "Invalid target file name: {}" (no file name, or one that is
// not valid UTF-8); the target is then unchanged and the temporary file
// removed. Used by the notes, the trash manifests, the settings store and
// the update installer.
enum class WriteMode {
  Replace,    // the new content replaces whatever the target holds
  CreateNew,  // the target must not exist yet: "File exists (os error 17)"
};

Status atomic_write(const std::filesystem::path& target, std::string_view bytes,
                    WriteMode mode = WriteMode::Replace,
                    std::optional<unsigned> permissions = std::nullopt);

// True for a name that temp_file_name forms for a note:
// "." ... ".penm.tmp-{pid}-{counter}".
bool is_note_temp_file_name(std::string_view name);

// A write cut short (the process killed, its folder renamed) leaves its
// temporary file behind. This removes, from the vault below `root` (links
// not followed, the recovery folders not entered), the regular files named
// as note temporaries whose last change lies more than a day before `now`:
// a write in progress changes its file within seconds. Nothing else is
// touched; failures are ignored.
void remove_stale_temp_files(const std::filesystem::path& root, int64_t now);

}  // namespace penmoor
