// What this process last saw of each note file: the file's identity and
// version (device, inode, size, modification time) when a command last read
// or wrote it, by normalised path, with the title its header held. A save
// compares the file on disk with it to tell a change made by another
// program (a sync client, an editor) from its own last write, so that the
// other program's text is kept before the save replaces it; and to tell a
// note that another program moved, renamed or removed, so that the save
// that re-creates it keeps its title and says so.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vault/vault_path.h"

namespace penmoor {

// Records the file as it is now at `path`; forgets the path when nothing
// can be read there. `text` is the note's text just read from or written
// to the file: the title of its header (none without one) is recorded with
// it. Without `text` the title recorded before stays.
void remember_note_version(const VaultPath& path,
                           std::optional<std::string_view> text = std::nullopt);

// True when this process has seen the file at `path` and the file there now
// is another one or has changed since. A path never seen, or where nothing
// is now, is no change.
bool changed_since_seen(const VaultPath& path);

// A note this process has seen at a path where nothing is now.
struct GoneNote {
  // The title its header held, none when it had no header.
  std::optional<std::string> title;
};

// The note seen at `path` when no file or folder is there any more (it was
// moved, renamed or removed since, with its folder or alone); none when the
// path was never seen or something is there, or cannot be examined.
std::optional<GoneNote> gone_since_seen(const VaultPath& path);

}  // namespace penmoor
