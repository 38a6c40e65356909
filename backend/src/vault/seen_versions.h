// What this process last saw of each note file: the file's identity and
// version (device, inode, size, modification time) when a command last read
// or wrote it, by normalised path. A save compares the file on disk with it
// to tell a change made by another program (a sync client, an editor) from
// its own last write, so that the other program's text is kept before the
// save replaces it.
#pragma once

#include <string_view>

namespace penmoor {

// Records the file as it is now at `path`; forgets the path when nothing
// can be read there.
void remember_note_version(std::string_view path);

// True when this process has seen the file at `path` and the file there now
// is another one or has changed since. A path never seen, or where nothing
// is now, is no change.
bool changed_since_seen(std::string_view path);

}  // namespace penmoor
