// The row-level vocabulary of the index table penmoornotes: the NoteNode
// record (a row and a tree node at once) and its view, the column lists
// the queries select, single-row lookups, the writes of the commands, the
// display-title cache and the wrapping of database errors into texts.
// Every SQL text of the table's rows lives in db/.
//
// Every operation takes a connection the caller opened with open_index_db;
// none opens, closes or shares one, and none begins a transaction: callers
// that need several statements to hold together wrap them in their own.
// Paths are normalised paths unless a function says it normalises itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "db/index_db.h"
#include "db/sqlite.h"
#include "vault/paths.h"

namespace penmoor {

// One row of the index, one node of the vault. Field order is the order of
// the JSON keys. Read through kNodeColumns a node always has its display
// title (the title when no header title is cached); read as stored
// (kStoredColumns), none is a row without a cached title, whose title is
// then what a listing shows, and id and sort_index are not read.
struct NoteNode {
  int64_t id = 0;
  std::string path;
  std::string title;
  bool is_dir = false;
  std::optional<std::string> parent;
  std::optional<std::string> accent_color;
  std::optional<std::string> display_title;
  int64_t modified_at = 0;
  int64_t created_at = 0;
  std::optional<int64_t> sort_index;
};

// A node whose texts live elsewhere (a statement's current row, a scan's
// buffer), for reading and writing it without building a NoteNode.
struct NoteNodeView {
  int64_t id = 0;
  std::string_view path;
  std::string_view title;
  bool is_dir = false;
  std::optional<std::string_view> parent;
  std::optional<std::string_view> accent_color;
  std::optional<std::string_view> display_title;
  int64_t modified_at = 0;
  int64_t created_at = 0;
  std::optional<int64_t> sort_index;
};

// The node's texts as a view; it lasts as long as the node.
NoteNodeView view_of(const NoteNode& node);

// The ten keys in order; absent optionals are null, and display_title is
// the title a listing shows (never null). Found by nlohmann ADL, so
// `Json j = node;` and `Json j = std::vector<NoteNode>{...};` work too.
void to_json(Json& j, const NoteNode& node);
// Compact JSON text of one node / of a list of nodes in the given order.
std::string serialize_note_node(const NoteNode& node);
// Appends the node's compact JSON, byte for byte what the JSON writer gives.
void append_note_node_json(std::string& out, const NoteNode& node);
void append_note_node_json(std::string& out, const NoteNodeView& node);
std::string serialize_note_nodes(const std::vector<NoteNode>& nodes);

// The ten columns every node query selects, in map_node_row's order. A
// query appends its FROM/WHERE/ORDER BY lines after a line feed.
inline constexpr std::string_view kNodeColumns =
    "SELECT id, path, title, is_dir, parent, accent_color,\n"
    "       COALESCE(display_title, title) AS display_title,\n"
    "       modified_at, created_at, sort_index";

// Every column of a row but id and sort_index, as stored: as the trash
// saves an item's rows and as a sync compares the index with the disk.
inline constexpr std::string_view kStoredColumns =
    "path, title, is_dir, parent, accent_color, display_title, modified_at, created_at";

// One result row (columns as kNodeColumns) to a NoteNode; a value of the
// wrong type fails with the database layer's text.
Result<NoteNode> map_node_row(const db::Statement& row);

// The statement's current row (columns as kStoredColumns, or kNodeColumns
// for read_node_row) without a copy: the texts point into the statement
// and last until it steps again. A value of another kind than the table
// declares reads as SQLite converts it, and `bad_column` receives the
// first such column (-1 when there is none).
NoteNodeView read_stored_row(const db::Statement& row, int* bad_column);
NoteNodeView read_node_row(const db::Statement& row, int* bad_column);

// read_stored_row as an owned record; a column of the wrong kind fails with
// the database layer's text.
Result<NoteNode> map_stored_row(const db::Statement& row);

// A lookup without a row (its text is kNoRowsText, db/index_db.h).
inline bool is_no_rows(const ErrorText& e) { return e.kind == ErrorKind::NoRows; }

// Errors of this layer carry SQLite's message as their text; these give the
// forms the commands answer.
ErrorText db_update_failed(const ErrorText& e);  // "DB update failed: {}"
ErrorText db_insert_failed(const ErrorText& e);  // "DB insert failed: {}"

// --- Single-row lookups; rows after the first are ignored.

// fetch_*: the path (or id) bound as given; no row fails with kNoRowsText.
Result<NoteNode> fetch_node(db::Connection& c, std::string_view path);
// COALESCE(display_title, title); for the command get_title.
Result<std::optional<std::string>> fetch_title(db::Connection& c, std::string_view path);
// A NULL parent fails with a column-type error.
Result<std::string> fetch_parent(db::Connection& c, std::string_view path);
Result<std::optional<std::string>> fetch_parent_by_id(db::Connection& c, int64_t id);

// These normalise `path` themselves and answer none when there is no row
// (or, for the texts, when the column is NULL). For the accent, "" is a
// cleared colour, not none.
struct StoredTimes {
  int64_t modified_at = 0;
  int64_t created_at = 0;
};
Result<std::optional<StoredTimes>> get_times(db::Connection& c, std::string_view path);
Result<std::optional<std::string>> query_accent(db::Connection& c, std::string_view path);
// For the command get_parent.
Result<std::optional<std::string>> query_parent(db::Connection& c, std::string_view path);

// True when the index holds a row at the normalised path or a row whose
// parent it is (a root the index was built with has no row of its own).
// Only rows below the path are looked at, through the index on `path`.
Result<bool> path_spelled_in_index(db::Connection& c, std::string_view normalized);

// The rows of an item as stored (kStoredColumns): the row at `path` and,
// for a folder, every row below it ("{path}/" prefix), in the order the
// table gives them.
enum class ItemKind { Note, Folder };
Result<std::vector<NoteNode>> read_item_rows(db::Connection& c, std::string_view path,
                                             ItemKind kind);

// The distinct text parents that have no row of their own, as the table
// gives them. A failure ends the list where it happened.
std::vector<std::string> parents_without_rows(db::Connection& c);

// --- Writes.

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

// Records that the note at `path` (normalised here) was just written: a new
// row (stem as title, no colour or display title, created = modified = now)
// or title and modified_at of the existing one. Rows changed.
Result<int64_t> index_saved_note(db::Connection& c, std::string_view path);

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

// The first of `ids` without a row whose parent is `parent` (a parent of
// another kind reads as SQLite converts it), or none.
Result<std::optional<int64_t>> first_id_not_below(db::Connection& c, std::string_view parent,
                                                  const std::vector<int64_t>& ids);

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

// --- Display-title cache.

// The display title to store for a note indexed from disk: the cached one
// when the row's modified_at equals file_modified_at, else the file's
// header title, else `stem`. Database and file errors as display texts.
Result<std::string> resolve_display_title(db::Connection& c, std::string_view path,
                                          const std::filesystem::path& file_path,
                                          std::string_view stem, int64_t file_modified_at);

// resolve_display_title with its lookup prepared once, for listings.
class DisplayTitleResolver {
 public:
  static Result<DisplayTitleResolver> prepare(db::Connection& c);
  Result<std::string> resolve(std::string_view path, const std::filesystem::path& file_path,
                              std::string_view stem, int64_t file_modified_at);

 private:
  explicit DisplayTitleResolver(db::Statement s) : stmt_(std::move(s)) {}
  db::Statement stmt_;
};

// Re-reads the header title of the note at `path` (normalised here; a
// missing file or no header gives the stem) into display_title. Answers
// the rows changed (0 without a row) or an error text.
Result<int64_t> refresh_display_title(db::Connection& c, std::string_view path);

// The stem of the last component of a normalised path ("a/b.penm" -> "b",
// ".penm" -> ".penm"); "" when the path has no file name.
std::string file_stem_text(std::string_view normalized_path);

}  // namespace penmoor
