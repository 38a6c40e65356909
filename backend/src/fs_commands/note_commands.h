// The note commands: reading and saving a note's file, creating notes and
// folders, and a note's title and parent. None takes a lock or a
// transaction: each file change is made first and stays when a later index
// step fails; the next reconcile brings the index back in line.
#pragma once

#include <filesystem>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "db/index_rows.h"
#include "db/sqlite.h"
#include "vault/vault_path.h"

namespace penmoor {

// The commands as the dispatcher calls them. save_file and create_directory
// do their file work first and open the index afterwards themselves.
//
// save_file answers null; but when the note this process last read or wrote
// at the path is gone (another program moved, renamed or removed it, or its
// folder), it writes the text there again behind the title the note had,
// making its folders again, and answers {"saved_again": true, "note": the
// note's row, "folders": the rows of the folders made again, outermost
// first} ("note" null and "folders" empty when the index was busy).
Result<Json> read_file_cmd(const VaultPath& path);
Result<Json> save_file_cmd(const VaultPath& path, const std::string& content);
Result<Json> create_note_cmd(const std::filesystem::path& base, db::Connection& c,
                             const VaultPath& parent, const std::string& title);
Result<Json> create_directory_cmd(const VaultPath& path);
Result<Json> get_title_cmd(const std::filesystem::path& base, db::Connection& c,
                           const VaultPath& path);
Result<Json> set_title_cmd(const std::filesystem::path& base, db::Connection& c,
                           const VaultPath& path, const std::string& new_title);
Result<Json> get_parent_cmd(const std::filesystem::path& base, db::Connection& c,
                            const VaultPath& path);

// A new note in `parent` under a free stem for `title`, its header holding
// the title exactly as sent; answers its row.
Result<NoteNode> create_note_impl(db::Connection& c, const std::filesystem::path& base,
                                  const VaultPath& parent, const std::string& title);

// Puts `new_title` in the note's header and, when the title maps to
// another free stem, renames the file (never over another file: only the
// note's own file, by device and inode, counts as free). Answers the row
// at the note's possibly new path; its snapshots follow it.
Result<NoteNode> set_title_impl(db::Connection& c, const std::filesystem::path& base,
                                const VaultPath& path, const std::string& new_title);

}  // namespace penmoor
