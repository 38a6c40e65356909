// The bodies of the note commands that name notes. None takes a lock or a
// transaction: each file change is made first and stays when a later index
// step fails; the next reconcile brings the index back in line.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"
#include "db/sqlite.h"
#include "fs_commands/index_rows.h"

namespace penmoor {

// A new note in `parent` under a free stem for `title`, its header holding
// the title exactly as sent; answers its row.
Result<NoteNode> create_note_impl(db::Connection& c, const std::filesystem::path& base,
                                  const std::string& parent, const std::string& title);

// Puts `new_title` in the note's header and, when the title maps to
// another free stem, renames the file (never over another file: only the
// note's own file, by device and inode, counts as free). Answers the row
// at the note's possibly new path; its snapshots follow it.
Result<NoteNode> set_title_impl(db::Connection& c, const std::filesystem::path& base,
                                const std::string& path, const std::string& new_title);

}  // namespace penmoor
