// The writes of the index table's rows, one statement text each.
//
// Every operation takes a connection the caller opened with open_index_db;
// none opens, closes or shares one, and none begins a transaction: callers
// that need several statements to hold together wrap them in their own.
// Paths are normalised paths unless a function says it normalises itself.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/note_node.h"
#include "vault/vault_path.h"

namespace penmoor {

// Inserts the node's row or updates the row at its path (id, created_at
// and sort_index of an existing row stay; colour and display title are
// taken from the node). node.id and node.sort_index are not used. Answers
// the number of rows changed.
Result<int64_t> upsert_node(db::Connection& c, const NoteNode& node);

// The upsert prepared once and reused for many nodes within one call.
class NodeUpserter {
 public:
  static Result<NodeUpserter> prepare(db::Connection& c);
  Result<int64_t> upsert(const NoteNode& node);

 private:
  NodeUpserter(db::Connection& c, db::Statement s) : c_(&c), stmt_(std::move(s)) {}
  db::Connection* c_;
  db::Statement stmt_;
};

// Records that the note at `path` was just written: a new
// row (stem as title, no colour or display title, created = modified = now)
// or title and modified_at of the existing one. Rows changed.
Result<int64_t> index_saved_note(db::Connection& c, const VaultPath& path);

// Records that the folder at the normalised `path` was just made: a new
// row titled `title` (no colour, created = modified = now), or the
// existing one's title, kind and parent, its modification time never
// moving back.
Status index_created_folder(db::Connection& c, std::string_view path, std::string_view title);

// Deletes the row at `path` (bound unchanged) and, for a folder, every row
// below it ("{path}/" prefix). Fails with the display text.
Status delete_from_index(db::Connection& c, std::string_view path, ItemKind kind);
// Its statement for one row (?1 = path), for a caller that prepares it
// once for many rows.
inline constexpr const char* kDeleteRowSql = "DELETE FROM penmoornotes WHERE path = ?1";

// Moves the rows of an item and everything below it from old_path to
// new_path (paths and parents). Four statements; atomic only inside the
// caller's transaction. Fails with the first statement's error (a UNIQUE
// constraint when a row already holds a new path).
Status rename_in_index(db::Connection& c, std::string_view old_path, std::string_view new_path);

// A retitled note's row: path, title, display title and modification time
// of the row at old_path. Answers the rows changed (0 without a row).
Result<int64_t> retitle_row(db::Connection& c, std::string_view old_path, std::string_view new_path,
                            std::string_view title, std::string_view display_title,
                            int64_t modified_at);

// A folder's title and display title, both `title`.
Status set_folder_title(db::Connection& c, std::string_view path, std::string_view title);

// The row at `path` leaves the manual order.
Status clear_sort_index(db::Connection& c, std::string_view path);

// Manual positions 0, 1, 2 ... for the rows of `ids`, in list order.
Status set_sort_positions(db::Connection& c, const std::vector<int64_t>& ids);

// The colour of the row at `path`; answers the rows changed.
Result<int64_t> update_accent(db::Connection& c, std::string_view path, std::string_view accent);

// Inserts the node's row with its colour (path, title, kind, parent,
// colour, times), or sets only the colour of the row already at its path.
Status insert_with_accent(db::Connection& c, const NoteNode& node);

// Writes saved rows (as read_item_rows read them) back in their order, each
// replacing the row at its path in every stored column. Rows written before
// a failure stay.
Status restore_saved_rows(db::Connection& c, const std::vector<NoteNode>& rows);

// Inserts the nodes' rows (every stored column but the display title), in
// list order, for the paths that have none; existing rows stay as they are.
Status insert_missing_rows(db::Connection& c, const std::vector<NoteNode>& nodes);

}  // namespace penmoor
