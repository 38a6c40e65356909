// A row of the index table penmoornotes: the NoteNode record (a row and a
// tree node at once) and its view, the column lists the queries select,
// the readers of a result row and the wrapping of database errors into
// texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "db/sqlite.h"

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

// What a path of the index names: one note, or a folder and every row
// below it.
enum class ItemKind { Note, Folder };

}  // namespace penmoor
