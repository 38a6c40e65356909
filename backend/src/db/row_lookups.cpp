/*
 * Reads the index table one statement at a time. first_row prepares, binds ?1 and steps once,
 * turning an empty result into the no-rows error. Each fetch_ passes that error on, while
 * get_times and the query_ lookups turn it into none. The remaining functions scan ranges or lists
 * of rows, each with its own statement.
 */
#include "db/row_lookups.h"

#include "db/index_db.h"
#include "vault/paths.h"

namespace penmoor {

namespace {

// Built once on first use, since kNodeColumns is a string_view that has to be joined with the FROM
// clause.
const std::string& fetch_node_sql() {
  static const std::string sql = std::string(kNodeColumns) + "\nFROM penmoornotes WHERE path = ?1";
  return sql;
}

constexpr const char* kParentAtPathSql = "SELECT parent FROM penmoornotes WHERE path = ?1 LIMIT 1";
constexpr const char* kParentByIdSql = "SELECT parent FROM penmoornotes WHERE id = ?1";

// Prepares `sql`, binds ?1 and steps to the first row; no row is kNoRowsText.
template <class V>
Result<db::Statement> first_row(db::Connection& c, std::string_view sql, const V& param) {
  TRY_ASSIGN(db::Statement st, db::query(c, sql, param));
  TRY_ASSIGN(bool row, st.step());
  if (!row) return no_rows_error();
  return st;
}

// Runs a single-column lookup of the path; none without a row.
Result<std::optional<std::string>> query_text(db::Connection& c, const char* sql,
                                              const VaultPath& path) {
  auto st = first_row(c, sql, path.text());
  if (!st.ok()) {
    // Only the no-rows error becomes none; any other failure is passed on.
    if (is_no_rows(st.error())) return std::optional<std::string>();
    return std::move(st).error();
  }
  return st->get_opt_text(0);
}

}  // namespace

Result<NoteNode> fetch_node(db::Connection& c, std::string_view path) {
  TRY_ASSIGN(db::Statement st, first_row(c, fetch_node_sql(), path));
  return map_node_row(st);
}

Result<std::optional<std::string>> fetch_title(db::Connection& c, std::string_view path) {
  TRY_ASSIGN(
      db::Statement st,
      first_row(c,
                "SELECT COALESCE(display_title, title) FROM penmoornotes WHERE path = ?1 LIMIT 1",
                path));
  // None only when both display_title and title are NULL, since COALESCE falls back to title.
  return st.get_opt_text(0);
}

Result<std::string> fetch_parent(db::Connection& c, std::string_view path) {
  TRY_ASSIGN(db::Statement st, first_row(c, kParentAtPathSql, path));
  return st.get_text(0);
}

Result<std::optional<std::string>> fetch_parent_by_id(db::Connection& c, int64_t id) {
  TRY_ASSIGN(db::Statement st, first_row(c, kParentByIdSql, id));
  return st.get_opt_text(0);
}

Result<std::optional<StoredTimes>> get_times(db::Connection& c, const VaultPath& path) {
  auto st =
      first_row(c, "SELECT modified_at, created_at FROM penmoornotes WHERE path = ?1", path.text());
  if (!st.ok()) {
    if (is_no_rows(st.error())) return std::optional<StoredTimes>();
    return std::move(st).error();
  }
  StoredTimes t;
  TRY_ASSIGN(t.modified_at, st->get_int64(0));
  TRY_ASSIGN(t.created_at, st->get_int64(1));
  return std::optional<StoredTimes>(t);
}

Result<std::optional<std::string>> query_accent(db::Connection& c, const VaultPath& path) {
  return query_text(c, "SELECT accent_color FROM penmoornotes WHERE path = ?1", path);
}

Result<std::optional<std::string>> query_parent(db::Connection& c, const VaultPath& path) {
  return query_text(c, kParentAtPathSql, path);
}

Result<bool> path_spelled_in_index(db::Connection& c, std::string_view normalized) {
  // The rows below P are those from "P/" up to "P0" ('0' follows '/').
  std::string below(normalized);
  // A path already ending in '/' keeps it. Example: "notes/a" gives ?2 "notes/a/" and ?3
  // "notes/a0".
  if (below.empty() || below.back() != '/') below.push_back('/');
  std::string after = below;
  after.back() = '0';
  // The second branch also requires parent = ?1, so only direct children count, and LIMIT 1 stops
  // at the first match of either branch.
  TRY_ASSIGN(auto stmt, db::query(c,
                                  "SELECT 1 FROM penmoornotes WHERE path = ?1\n"
                                  "UNION ALL\n"
                                  "SELECT 1 FROM penmoornotes\n"
                                  "WHERE path >= ?2 AND path < ?3 AND parent = ?1\n"
                                  "LIMIT 1",
                                  normalized, below, after));
  return stmt.step();
}

Result<std::vector<NoteNode>> read_item_rows(db::Connection& c, std::string_view path,
                                             ItemKind kind) {
  std::string sql = "SELECT " + std::string(kStoredColumns) + " FROM penmoornotes";
  // The trailing '/' in ?2 keeps a sibling such as "ab" out of folder "a".
  if (kind == ItemKind::Folder)
    sql += "\nWHERE path = ?1 OR substr(path, 1, length(?2)) = ?2";
  else
    sql += " WHERE path = ?1";
  TRY_ASSIGN(auto stmt, db::query(c, sql, path));
  // db::query binds only ?1 here; the folder prefix is bound to ?2 afterwards.
  if (kind == ItemKind::Folder) TRY(stmt.bind(2, std::string(path) + "/"));
  std::vector<NoteNode> rows;
  while (true) {
    TRY_ASSIGN(bool has_row, stmt.step());
    if (!has_row) break;
    // The first row with a column of the wrong kind fails the whole read, and the rows gathered so
    // far are dropped.
    TRY_ASSIGN(auto row, map_stored_row(stmt));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> parents_without_rows(db::Connection& c) {
  std::vector<std::string> parents;
  // typeof(parent) = 'text' leaves out NULL parents, so rows without a parent add nothing to the
  // list.
  auto s = c.prepare(
      "SELECT DISTINCT parent FROM penmoornotes AS n WHERE typeof(parent) = 'text' "
      "AND NOT EXISTS (SELECT 1 FROM penmoornotes WHERE path = n.parent)");
  // A failed prepare gives an empty list; a failed step ends the loop with what was read.
  while (s.ok()) {
    auto row = s->step();
    if (!row.ok() || !*row) break;
    parents.push_back(s->column_text(0));
  }
  return parents;
}

Result<std::optional<int64_t>> first_id_not_below(db::Connection& c, std::string_view parent,
                                                  const std::vector<int64_t>& ids) {
  TRY_ASSIGN(auto check, c.prepare(kParentByIdSql));
  for (int64_t id : ids) {
    // One prepared statement serves every id; it is reset before each new bind.
    TRY(check.reset());
    TRY(check.bind(1, id));
    TRY_ASSIGN(bool found, check.step());
    std::optional<std::string> p;
    if (found) p = check.column_opt_text(0);
    // An id without a row, or whose parent is NULL or differs, is the answer. Example: ids {4, 7}
    // with parents "a" and "b", checked against parent "a", give 7; an empty list gives none.
    if (!p || *p != parent) return std::optional<int64_t>(id);
  }
  return std::optional<int64_t>();
}

}  // namespace penmoor
