/*
 * Maps a result row of the index table to a NoteNode, either through the statement's typed getters
 * or through raw column views that only note the first column of an unexpected type.
 * map_stored_row copies such a view into owned strings. When a column was off, it re-reads that
 * column with a typed getter so the error carries the database layer's text.
 */
#include "db/note_node.h"

namespace penmoor {

Result<NoteNode> map_node_row(const db::Statement& row) {
  NoteNode n;
  TRY_ASSIGN(n.id, row.get_int64(0));
  TRY_ASSIGN(n.path, row.get_text(1));
  TRY_ASSIGN(n.title, row.get_text(2));
  TRY_ASSIGN(int64_t is_dir, row.get_int64(3));
  n.is_dir = is_dir != 0;
  TRY_ASSIGN(n.parent, row.get_opt_text(4));
  TRY_ASSIGN(n.accent_color, row.get_opt_text(5));
  TRY_ASSIGN(n.display_title, row.get_text(6));
  TRY_ASSIGN(n.modified_at, row.get_int64(7));
  TRY_ASSIGN(n.created_at, row.get_int64(8));
  TRY_ASSIGN(n.sort_index, row.get_opt_int64(9));
  return n;
}

ErrorText db_update_failed(const ErrorText& e) { return make_error("DB update failed: " + e.text); }

ErrorText db_insert_failed(const ErrorText& e) { return make_error("DB insert failed: " + e.text); }

namespace {

// Calls sqlite3_column_text before sqlite3_column_bytes so the length is that of the text SQLite
// converted the value to; a null pointer, as for a NULL column, gives an empty view.
std::string_view column_view(sqlite3_stmt* s, int col) {
  const unsigned char* p = sqlite3_column_text(s, col);
  const auto n = static_cast<std::size_t>(sqlite3_column_bytes(s, col));
  return p ? std::string_view(reinterpret_cast<const char*>(p), n) : std::string_view();
}

std::optional<std::string> owned(std::optional<std::string_view> t) {
  return t ? std::optional<std::string>(std::string(*t)) : std::nullopt;
}

// The columns of a row read without a copy: kNodeColumns when
// `node_columns`, else kStoredColumns (the same less id and sort_index).
NoteNodeView read_row_view(const db::Statement& row, bool node_columns, int* bad_column) {
  sqlite3_stmt* s = row.handle();
  NoteNodeView v;
  int bad = -1;
  // Only the first mismatching column is kept, so bad_column names where the row first went wrong.
  auto expect = [&](int col, int type) {
    if (bad < 0 && sqlite3_column_type(s, col) != type) bad = col;
  };
  auto text = [&](int col) {
    expect(col, SQLITE_TEXT);
    return column_view(s, col);
  };
  auto opt_text = [&](int col) -> std::optional<std::string_view> {
    const int type = sqlite3_column_type(s, col);
    if (type == SQLITE_NULL) return std::nullopt;
    if (bad < 0 && type != SQLITE_TEXT) bad = col;
    return column_view(s, col);
  };
  auto integer = [&](int col) {
    expect(col, SQLITE_INTEGER);
    return sqlite3_column_int64(s, col);
  };
  // Stored columns start at 0 without id and node columns at 1 after it, so one reader serves both
  // lists.
  const int at = node_columns ? 1 : 0;
  if (node_columns) v.id = integer(0);
  v.path = text(at);
  v.title = text(at + 1);
  v.is_dir = integer(at + 2) != 0;
  v.parent = opt_text(at + 3);
  v.accent_color = opt_text(at + 4);
  v.display_title = opt_text(at + 5);
  v.modified_at = integer(at + 6);
  v.created_at = integer(at + 7);
  // sort_index exists only in kNodeColumns and stays none when NULL, so integer() never flags a
  // NULL there.
  if (node_columns && sqlite3_column_type(s, 9) != SQLITE_NULL) v.sort_index = integer(9);
  *bad_column = bad;
  return v;
}

}  // namespace

NoteNodeView read_node_row(const db::Statement& row, int* bad_column) {
  return read_row_view(row, true, bad_column);
}

NoteNodeView read_stored_row(const db::Statement& row, int* bad_column) {
  return read_row_view(row, false, bad_column);
}

Result<NoteNode> map_stored_row(const db::Statement& row) {
  int bad = -1;
  NoteNodeView v = read_stored_row(row, &bad);
  // Indexes 2, 6 and 7 are is_dir and the two times in kStoredColumns order, the integer columns;
  // the rest are texts. Example: is_dir stored as text makes bad 2, and get_int64(2) fails with
  // the layer's message.
  if (bad == 2 || bad >= 6) {
    TRY(row.get_int64(bad));
  } else if (bad >= 0) {
    TRY(row.get_text(bad));
  }
  NoteNode n;
  n.path = std::string(v.path);
  n.title = std::string(v.title);
  n.is_dir = v.is_dir;
  n.parent = owned(v.parent);
  n.accent_color = owned(v.accent_color);
  n.display_title = owned(v.display_title);
  n.modified_at = v.modified_at;
  n.created_at = v.created_at;
  return n;
}

}  // namespace penmoor
