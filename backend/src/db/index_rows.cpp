/*
 * Reads and writes the rows of the penmoornotes table and turns them into JSON. Lookups bind one
 * value and read the first row through first_row, and writes go through prepared statements bound
 * in a fixed column order. Rows are read either as NoteNode, which owns its strings, or as
 * NoteNodeView, whose strings point into the statement's current row; both are serialised by the
 * same writer. NodeUpserter and DisplayTitleResolver each keep one prepared statement and reset
 * and rebind it on every call, so a batch prepares its SQL only once. No function opens a
 * transaction of its own.
 */
#include "db/index_rows.h"

#include <charconv>

#include "db/saved_note_sql.h"
#include "note_meta/note_header.h"

namespace penmoor {

namespace {

// Built once, on first use. map_node_row reads this SELECT's result by position 0 to 9, so
// kNodeColumns must list its columns in that order.
const std::string& fetch_node_sql() {
  static const std::string sql = std::string(kNodeColumns) + "\nFROM penmoornotes WHERE path = ?1";
  return sql;
}

// On conflict every column named here is replaced except created_at, so a row keeps its creation
// time; id and sort_index are untouched too. modified_at falls back to the current time only when
// NULL is bound for it.
constexpr const char* kUpsertNodeSql =
    "INSERT INTO penmoornotes (\n"
    "    path, title, is_dir, parent, accent_color, display_title, modified_at, created_at\n"
    ")\n"
    "VALUES (\n"
    "    :path, :title, :is_dir, :parent, :accent_color, :display_title, :modified_at, "
    ":created_at\n"
    ")\n"
    "ON CONFLICT(path) DO UPDATE SET\n"
    "    title         = excluded.title,\n"
    "    is_dir        = excluded.is_dir,\n"
    "    parent        = excluded.parent,\n"
    "    accent_color  = excluded.accent_color,\n"
    "    -- display_title is the reconcile's own header-derived value (carried\n"
    "    -- from the cache when the file is unchanged, re-read otherwise), so\n"
    "    -- overwriting it here refreshes the cache without a title ever being\n"
    "    -- clobbered back to the stem \xE2\x80\x94 the reconcile computed it correctly.\n"
    "    display_title = excluded.display_title,\n"
    "    modified_at   = COALESCE(excluded.modified_at, unixepoch());";

constexpr const char* kFetchCachedTitleSql =
    "SELECT modified_at, display_title FROM penmoornotes WHERE path = ?1";

constexpr const char* kParentAtPathSql = "SELECT parent FROM penmoornotes WHERE path = ?1 LIMIT 1";
constexpr const char* kParentByIdSql = "SELECT parent FROM penmoornotes WHERE id = ?1";

// On conflict only title, is_dir and parent are replaced. accent_color, display_title, created_at
// and sort_index keep their stored values, and modified_at never moves back: a stored 200 and a
// bound 150 leave 200.
constexpr const char* kIndexCreatedFolderSql =
    "INSERT INTO penmoornotes (path, title, is_dir, parent, accent_color, "
    "modified_at, created_at)\n"
    "VALUES (?1, ?2, 1, ?3, NULL, ?4,\n"
    "        COALESCE((SELECT created_at FROM penmoornotes WHERE path = ?1), "
    "?4))\n"
    "ON CONFLICT(path) DO UPDATE SET\n"
    "    title       = excluded.title,\n"
    "    is_dir      = excluded.is_dir,\n"
    "    parent      = excluded.parent,\n"
    "    modified_at = MAX(penmoornotes.modified_at, excluded.modified_at)";

// Parameters follow bind_stored_columns without the display title, so ?6 and ?7 are modified_at
// and created_at. A row already at the path gets only its accent replaced.
constexpr const char* kInsertWithAccentSql =
    "INSERT INTO penmoornotes (path, title, is_dir, parent, accent_color, "
    "modified_at, created_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)\n"
    "ON CONFLICT(path) DO UPDATE SET accent_color = excluded.accent_color";

// OR IGNORE makes a row that conflicts with an existing path, or breaks any other constraint, a
// silent no-op, so stored rows are never overwritten here.
constexpr const char* kInsertMissingRowSql = R"(
            INSERT OR IGNORE INTO penmoornotes
                (path, title, is_dir, parent, accent_color, modified_at, created_at)
            VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)
            )";

// Eight parameters, the display title at ?6. Unlike the upsert this also overwrites both
// timestamps, so a restored row gets back its saved created_at; id and sort_index stay as stored.
constexpr const char* kRestoreSavedRowSql = R"(
            INSERT INTO penmoornotes (path, title, is_dir, parent, accent_color, display_title, modified_at, created_at)
            VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)
            ON CONFLICT(path) DO UPDATE SET
                title         = excluded.title,
                is_dir        = excluded.is_dir,
                parent        = excluded.parent,
                accent_color  = excluded.accent_color,
                display_title = excluded.display_title,
                modified_at   = excluded.modified_at,
                created_at    = excluded.created_at
            )";

// Prepares `sql`, binds ?1 and steps to the first row; no row is kNoRowsText.
template <class V>
Result<db::Statement> first_row(db::Connection& c, std::string_view sql, const V& param) {
  TRY_ASSIGN(db::Statement st, c.prepare(sql));
  TRY(st.bind(1, param));
  TRY_ASSIGN(bool row, st.step());
  if (!row) return no_rows_error();
  // The statement is returned stepped onto its first row, so the caller reads that row's columns
  // directly; any further rows are ignored.
  return st;
}

// Runs a bound statement to its end and answers the rows it changed.
Result<int64_t> run_changes(db::Connection& c, db::Statement& st) {
  TRY(st.run());
  // changes() reports only the last statement this connection completed, so it must be read right
  // after run and before anything else runs on c. An INSERT OR IGNORE that skipped its row counts
  // 0.
  return c.changes();
}

// Binds the node's stored columns in kStoredColumns order to ?1, ?2 ...,
// the display title left out unless `with_display_title`.
Status bind_stored_columns(db::Statement& st, const NoteNode& n, bool with_display_title) {
  // Positions with the display title: path 1, title 2, is_dir 3, parent 4, accent 5, display title
  // 6, modified_at 7, created_at 8. Without it, modified_at and created_at move down to 6 and 7.
  int at = 1;
  TRY(st.bind(at++, n.path));
  TRY(st.bind(at++, n.title));
  TRY(st.bind(at++, n.is_dir));
  TRY(st.bind(at++, n.parent));
  TRY(st.bind(at++, n.accent_color));
  if (with_display_title) TRY(st.bind(at++, n.display_title));
  TRY(st.bind(at++, n.modified_at));
  return st.bind(at, n.created_at);
}

// Runs `sql` once for each node, bound by bind_stored_columns, in order.
Status write_each(db::Connection& c, const char* sql, const std::vector<NoteNode>& nodes,
                  bool with_display_title) {
  // An empty list returns before anything is prepared.
  if (nodes.empty()) return ok_status();
  TRY_ASSIGN(db::Statement st, c.prepare(sql));
  for (const NoteNode& n : nodes) {
    // Each node rebinds the same statement after a reset. A failure stops the loop, and the rows
    // already run stay written unless the caller's transaction rolls them back.
    TRY(st.reset());
    TRY(bind_stored_columns(st, n, with_display_title));
    TRY(st.run());
  }
  return ok_status();
}

}  // namespace

void to_json(Json& j, const NoteNode& n) {
  // Built in place with the keys appended in order: operator[] would search
  // the keys already there and grow the storage step by step, which for a
  // listing of 100k nodes costs about a fifth of its memory and time.
  j = Json::object();
  auto& o = j.get_ref<Json::object_t&>();
  // Reserves room for the ten keys appended below. emplace_back does no duplicate check, so each
  // key must be written exactly once.
  o.reserve(10);
  auto opt = [](const auto& v) { return v ? Json(*v) : Json(nullptr); };
  o.emplace_back("id", n.id);
  o.emplace_back("path", n.path);
  o.emplace_back("title", n.title);
  o.emplace_back("is_dir", n.is_dir);
  o.emplace_back("parent", opt(n.parent));
  o.emplace_back("accent_color", opt(n.accent_color));
  // A missing display title falls back to title, so the JSON never holds null here;
  // append_note_node_json does the same.
  o.emplace_back("display_title", n.display_title.value_or(n.title));
  o.emplace_back("modified_at", n.modified_at);
  o.emplace_back("created_at", n.created_at);
  o.emplace_back("sort_index", opt(n.sort_index));
}

// Writes the same ten keys, in the same order and with the same fallbacks, as to_json, appending
// straight to out without building a Json value.
void append_note_node_json(std::string& out, const NoteNodeView& n) {
  // 24 bytes cover any int64: the longest, -9223372036854775808, is 20 characters, so to_chars
  // cannot run out of room.
  auto number = [&out](int64_t v) {
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    out.append(buf, static_cast<std::size_t>(end - buf));
  };
  auto opt_text = [&out](const std::optional<std::string_view>& v) {
    if (v)
      append_json_string(out, *v);
    else
      out += "null";
  };
  out += "{\"id\":";
  number(n.id);
  out += ",\"path\":";
  append_json_string(out, n.path);
  out += ",\"title\":";
  append_json_string(out, n.title);
  // The boolean literal and the next key are appended together, which saves one append per node.
  out += n.is_dir ? ",\"is_dir\":true,\"parent\":" : ",\"is_dir\":false,\"parent\":";
  opt_text(n.parent);
  out += ",\"accent_color\":";
  opt_text(n.accent_color);
  out += ",\"display_title\":";
  append_json_string(out, n.display_title.value_or(n.title));
  out += ",\"modified_at\":";
  number(n.modified_at);
  out += ",\"created_at\":";
  number(n.created_at);
  out += ",\"sort_index\":";
  if (n.sort_index)
    number(*n.sort_index);
  else
    out += "null";
  out += '}';
}

// The view points into n's strings, so it is valid only while n lives and its strings are
// unchanged.
NoteNodeView view_of(const NoteNode& n) {
  auto view = [](const std::optional<std::string>& v) {
    return v ? std::optional<std::string_view>(*v) : std::nullopt;
  };
  return NoteNodeView{n.id,
                      n.path,
                      n.title,
                      n.is_dir,
                      view(n.parent),
                      view(n.accent_color),
                      view(n.display_title),
                      n.modified_at,
                      n.created_at,
                      n.sort_index};
}

void append_note_node_json(std::string& out, const NoteNode& n) {
  append_note_node_json(out, view_of(n));
}

std::string serialize_note_node(const NoteNode& node) {
  std::string out;
  append_note_node_json(out, node);
  return out;
}

std::string serialize_note_nodes(const std::vector<NoteNode>& nodes) {
  // A comma goes before every element but the first; an empty vector gives "[]".
  std::string out = "[";
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (i) out += ',';
    append_note_node_json(out, nodes[i]);
  }
  out += ']';
  return out;
}

// Reads the ten node columns by position. Any nonzero is_dir counts as true, and only parent,
// accent_color and sort_index are read as nullable.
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

// Calls sqlite3_column_text before sqlite3_column_bytes so the length is taken from the text form.
// A null pointer, as for a NULL value, gives an empty view. The view lasts only until the
// statement steps or resets.
std::string_view column_view(sqlite3_stmt* s, int col) {
  const unsigned char* p = sqlite3_column_text(s, col);
  const auto n = static_cast<std::size_t>(sqlite3_column_bytes(s, col));
  return p ? std::string_view(reinterpret_cast<const char*>(p), n) : std::string_view();
}

std::optional<std::string> owned(std::optional<std::string_view> t) {
  return t ? std::optional<std::string>(std::string(*t)) : std::nullopt;
}

}  // namespace

namespace {

// The columns of a row read without a copy: kNodeColumns when
// `node_columns`, else kStoredColumns (the same less id and sort_index).
NoteNodeView read_row_view(const db::Statement& row, bool node_columns, int* bad_column) {
  // Reading never stops on a bad type. The first column whose storage type differs from the
  // expected one is recorded and the rest are still read with SQLite's coercion, so the caller
  // decides whether to fail. Columns shift by one when id leads: in stored mode modified_at is
  // column 6, in node mode column 7.
  sqlite3_stmt* s = row.handle();
  NoteNodeView v;
  int bad = -1;
  auto expect = [&](int col, int type) {
    if (bad < 0 && sqlite3_column_type(s, col) != type) bad = col;
  };
  auto text = [&](int col) {
    expect(col, SQLITE_TEXT);
    return column_view(s, col);
  };
  auto opt_text = [&](int col) -> std::optional<std::string_view> {
    // A NULL in a nullable column returns before the type check, so it is never flagged; a NULL
    // path or title is flagged, because NULL is not TEXT.
    if (sqlite3_column_type(s, col) == SQLITE_NULL) return std::nullopt;
    return text(col);
  };
  auto integer = [&](int col) {
    expect(col, SQLITE_INTEGER);
    return sqlite3_column_int64(s, col);
  };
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
  // sort_index exists only in node mode, at column 9; a NULL there leaves it unset.
  if (node_columns && sqlite3_column_type(s, 9) != SQLITE_NULL) v.sort_index = integer(9);
  *bad_column = bad;
  return v;
}

}  // namespace

// The view's text lives in the statement's current row, so it must be copied before the statement
// steps or resets.
NoteNodeView read_node_row(const db::Statement& row, int* bad_column) {
  return read_row_view(row, true, bad_column);
}

NoteNodeView read_stored_row(const db::Statement& row, int* bad_column) {
  return read_row_view(row, false, bad_column);
}

Result<NoteNode> map_stored_row(const db::Statement& row) {
  int bad = -1;
  NoteNodeView v = read_stored_row(row, &bad);
  // In stored order, columns 2, 6 and 7 are integers and the others text. The bad column is read
  // again with the checking getter so its error is returned; a modified_at held as text, for
  // example, fails at get_int64(6).
  if (bad == 2 || bad >= 6) {
    TRY(row.get_int64(bad));
  } else if (bad >= 0) {
    TRY(row.get_text(bad));
  }
  // Stored columns carry neither id nor sort_index, so both keep NoteNode's defaults.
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

Result<NoteNode> fetch_node(db::Connection& c, std::string_view path) {
  // The path is bound as given, not normalised, so it must match the stored spelling exactly.
  TRY_ASSIGN(db::Statement st, first_row(c, fetch_node_sql(), path));
  return map_node_row(st);
}

Result<std::optional<std::string>> fetch_title(db::Connection& c, std::string_view path) {
  // COALESCE falls back to title when display_title is NULL. Without a row the result is the
  // no-rows error, not an empty value.
  TRY_ASSIGN(
      db::Statement st,
      first_row(c,
                "SELECT COALESCE(display_title, title) FROM penmoornotes WHERE path = ?1 LIMIT 1",
                path));
  return st.get_opt_text(0);
}

Result<std::string> fetch_parent(db::Connection& c, std::string_view path) {
  // A missing row is the no-rows error here, while query_parent answers an empty value for the
  // same case.
  TRY_ASSIGN(db::Statement st, first_row(c, kParentAtPathSql, path));
  return st.get_text(0);
}

Result<std::optional<std::string>> fetch_parent_by_id(db::Connection& c, int64_t id) {
  TRY_ASSIGN(db::Statement st, first_row(c, kParentByIdSql, id));
  return st.get_opt_text(0);
}

namespace {

// Runs a single-column lookup of the normalised path; none without a row.
Result<std::optional<std::string>> query_text(db::Connection& c, const char* sql,
                                              std::string_view path) {
  // The path is normalised before lookup. No row and a NULL column both yield an empty value, so
  // the caller cannot tell them apart; any other error is passed on.
  auto st = first_row(c, sql, normalize_path(path));
  if (!st.ok()) {
    if (is_no_rows(st.error())) return std::optional<std::string>();
    return std::move(st).error();
  }
  return st->get_opt_text(0);
}

}  // namespace

Result<std::optional<StoredTimes>> get_times(db::Connection& c, std::string_view path) {
  // Same rule as query_text: a missing row gives an empty value instead of an error.
  auto st = first_row(c, "SELECT modified_at, created_at FROM penmoornotes WHERE path = ?1",
                      normalize_path(path));
  if (!st.ok()) {
    if (is_no_rows(st.error())) return std::optional<StoredTimes>();
    return std::move(st).error();
  }
  StoredTimes t;
  TRY_ASSIGN(t.modified_at, st->get_int64(0));
  TRY_ASSIGN(t.created_at, st->get_int64(1));
  return std::optional<StoredTimes>(t);
}

Result<std::optional<std::string>> query_accent(db::Connection& c, std::string_view path) {
  return query_text(c, "SELECT accent_color FROM penmoornotes WHERE path = ?1", path);
}

Result<std::optional<std::string>> query_parent(db::Connection& c, std::string_view path) {
  return query_text(c, kParentAtPathSql, path);
}

Result<bool> path_spelled_in_index(db::Connection& c, std::string_view normalized) {
  // The rows below P are those from "P/" up to "P0" ('0' follows '/').
  std::string below(normalized);
  // Example: "a/b" gives the range "a/b/" up to "a/b0". "a/b/c" falls inside, while "a/bc" does
  // not, because 'c' sorts after '0'. The range form lets the unique index on path bound the scan.
  if (below.empty() || below.back() != '/') below.push_back('/');
  std::string after = below;
  after.back() = '0';
  TRY_ASSIGN(auto stmt, c.prepare("SELECT 1 FROM penmoornotes WHERE path = ?1\n"
                                  "UNION ALL\n"
                                  "SELECT 1 FROM penmoornotes\n"
                                  "WHERE path >= ?2 AND path < ?3 AND parent = ?1\n"
                                  "LIMIT 1"));
  TRY(stmt.bind(1, normalized));
  TRY(stmt.bind(2, below));
  TRY(stmt.bind(3, after));
  return stmt.step();
}

Result<std::vector<NoteNode>> read_item_rows(db::Connection& c, std::string_view path,
                                             ItemKind kind) {
  std::string sql = "SELECT " + std::string(kStoredColumns) + " FROM penmoornotes";
  if (kind == ItemKind::Folder)
    sql += "\nWHERE path = ?1 OR substr(path, 1, length(?2)) = ?2";
  else
    sql += " WHERE path = ?1";
  TRY_ASSIGN(auto stmt, c.prepare(sql));
  TRY(stmt.bind(1, path));
  if (kind == ItemKind::Folder) TRY(stmt.bind(2, std::string(path) + "/"));
  std::vector<NoteNode> rows;
  while (true) {
    TRY_ASSIGN(bool has_row, stmt.step());
    if (!has_row) break;
    TRY_ASSIGN(auto row, map_stored_row(stmt));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Lists parent paths that no row holds as its own path. A failure to prepare or step ends the scan
// quietly, returning the parents found so far, possibly none.
std::vector<std::string> parents_without_rows(db::Connection& c) {
  std::vector<std::string> parents;
  auto s = c.prepare(
      "SELECT DISTINCT parent FROM penmoornotes AS n WHERE typeof(parent) = 'text' "
      "AND NOT EXISTS (SELECT 1 FROM penmoornotes WHERE path = n.parent)");
  while (s.ok()) {
    auto row = s->step();
    if (!row.ok() || !*row) break;
    parents.push_back(s->column_text(0));
  }
  return parents;
}

// The upserter keeps the connection for reading change counts, so the connection must outlive it.
Result<NodeUpserter> NodeUpserter::prepare(db::Connection& c) {
  TRY_ASSIGN(db::Statement st, c.prepare(kUpsertNodeSql));
  return NodeUpserter(c, std::move(st));
}

Result<int64_t> NodeUpserter::upsert(const NoteNode& node) {
  TRY(stmt_.reset());
  TRY(stmt_.bind(":path", node.path));
  TRY(stmt_.bind(":title", node.title));
  // is_dir is bound as 0 or 1, the only values the table's CHECK accepts.
  TRY(stmt_.bind(":is_dir", static_cast<int64_t>(node.is_dir ? 1 : 0)));
  TRY(stmt_.bind(":parent", node.parent));
  TRY(stmt_.bind(":accent_color", node.accent_color));
  TRY(stmt_.bind(":display_title", node.display_title));
  TRY(stmt_.bind(":modified_at", node.modified_at));
  TRY(stmt_.bind(":created_at", node.created_at));
  // Answers the change count: 1 whether the row was inserted or updated.
  return run_changes(*c_, stmt_);
}

// Prepares the statement for a single node; batches should reuse one NodeUpserter instead.
Result<int64_t> upsert_node(db::Connection& c, const NoteNode& node) {
  TRY_ASSIGN(NodeUpserter up, NodeUpserter::prepare(c));
  return up.upsert(node);
}

std::string file_stem_text(std::string_view normalized_path) {
  std::size_t slash = normalized_path.rfind('/');
  std::string_view name =
      slash == std::string_view::npos ? normalized_path : normalized_path.substr(slash + 1);
  // Examples: "a/b.c.penm" gives "b.c", "a/b" gives "b", and "a/" or ".." gives an empty string.
  if (name.empty() || name == "." || name == "..") return {};
  // A leading dot starts a hidden name, not an extension (".penm" -> ".penm").
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

Result<int64_t> index_saved_note(db::Connection& c, std::string_view path) {
  // The stem of the normalised path is bound as the title and the current time as ?4; the answer
  // is the number of rows the statement changed.
  std::string p = normalize_path(path);
  TRY_ASSIGN(db::Statement st, c.prepare(kIndexSavedNoteSql));
  TRY(st.bind(1, p));
  TRY(st.bind(2, file_stem_text(p)));
  TRY(st.bind(3, parent_of(p)));
  TRY(st.bind(4, now_secs()));
  return run_changes(c, st);
}

Status index_created_folder(db::Connection& c, std::string_view path, std::string_view title) {
  TRY_ASSIGN(db::Statement s, c.prepare(kIndexCreatedFolderSql));
  // The path is bound as given, and the parent is derived from that same spelling.
  TRY(s.bind(1, path));
  TRY(s.bind(2, title));
  TRY(s.bind(3, parent_of(path)));
  TRY(s.bind(4, now_secs()));
  return s.run();
}

Status delete_from_index(db::Connection& c, std::string_view path, ItemKind kind) {
  if (kind == ItemKind::Note) {
    TRY_ASSIGN(db::Statement st, c.prepare(kDeleteRowSql));
    TRY(st.bind(1, path));
    return st.run();
  }
  // A folder's delete removes its own row and every row under "path/": for "a" that is "a" and
  // "a/x/y", never "ab".
  std::string below = std::string(path) + "/";
  TRY_ASSIGN(db::Statement st, c.prepare("DELETE FROM penmoornotes\n"
                                         "WHERE path = ?1\n"
                                         "OR substr(path, 1, length(?2)) = ?2"));
  TRY(st.bind(1, path));
  TRY(st.bind(2, below));
  return st.run();
}

// Renames a row and everything under it in four steps, each run before the next is prepared. A
// failure midway leaves the earlier steps applied unless the caller's transaction rolls back. If a
// row already sits at new_path, the first update fails on the unique path.
Status rename_in_index(db::Connection& c, std::string_view old_path, std::string_view new_path) {
  {
    TRY_ASSIGN(db::Statement st,
               c.prepare("UPDATE penmoornotes SET path = ?1, parent = ?2 WHERE path = ?3"));
    TRY(st.bind(1, new_path));
    TRY(st.bind(2, parent_of(new_path)));
    TRY(st.bind(3, old_path));
    TRY(st.run());
  }
  std::string old_below = std::string(old_path) + "/";
  std::string new_below = std::string(new_path) + "/";
  {
    // For "a" renamed to "b", the path "a/x/y" becomes "b/x/y". length and substr both count
    // characters, so the cut lands on the prefix boundary.
    TRY_ASSIGN(db::Statement st, c.prepare("UPDATE penmoornotes\n"
                                           "SET path = ?2 || substr(path, length(?1) + 1)\n"
                                           "WHERE substr(path, 1, length(?1)) = ?1"));
    TRY(st.bind(1, old_below));
    TRY(st.bind(2, new_below));
    TRY(st.run());
  }
  {
    // Rewrites deeper parents, so a parent "a/x" becomes "b/x". A parent equal to "a" has no
    // trailing slash and is left to the last step.
    TRY_ASSIGN(db::Statement st, c.prepare("UPDATE penmoornotes\n"
                                           "SET parent = ?2 || substr(parent, length(?1) + 1)\n"
                                           "WHERE substr(parent, 1, length(?1)) = ?1"));
    TRY(st.bind(1, old_below));
    TRY(st.bind(2, new_below));
    TRY(st.run());
  }
  // Moves direct children of the renamed row, whose parent is exactly the old path.
  TRY_ASSIGN(db::Statement st, c.prepare("UPDATE penmoornotes SET parent = ?1 WHERE parent = ?2"));
  TRY(st.bind(1, new_path));
  TRY(st.bind(2, old_path));
  return st.run();
}

Result<int64_t> retitle_row(db::Connection& c, std::string_view old_path, std::string_view new_path,
                            std::string_view title, std::string_view display_title,
                            int64_t modified_at) {
  // Moves one row only: its parent and any rows below it stay unchanged. Answers 0 when no row is
  // at old_path.
  TRY_ASSIGN(db::Statement s,
             c.prepare("UPDATE penmoornotes\n"
                       "SET path = ?1, title = ?2, display_title = ?3, modified_at = ?4\n"
                       "WHERE path = ?5"));
  TRY(s.bind(1, new_path));
  TRY(s.bind(2, title));
  TRY(s.bind(3, display_title));
  TRY(s.bind(4, modified_at));
  TRY(s.bind(5, old_path));
  return run_changes(c, s);
}

Status set_folder_title(db::Connection& c, std::string_view path, std::string_view title) {
  TRY_ASSIGN(auto stmt,
             c.prepare("UPDATE penmoornotes SET title = ?1, display_title = ?1 WHERE path = ?2"));
  TRY(stmt.bind(1, title));
  TRY(stmt.bind(2, path));
  return stmt.run();
}

Status clear_sort_index(db::Connection& c, std::string_view path) {
  TRY_ASSIGN(auto stmt, c.prepare("UPDATE penmoornotes SET sort_index = NULL WHERE path = ?1"));
  TRY(stmt.bind(1, path));
  return stmt.run();
}

// Answers the first id whose row is missing, has a NULL parent or has any other parent; an empty
// list, or one where every row matches, answers none.
Result<std::optional<int64_t>> first_id_not_below(db::Connection& c, std::string_view parent,
                                                  const std::vector<int64_t>& ids) {
  TRY_ASSIGN(auto check, c.prepare(kParentByIdSql));
  for (int64_t id : ids) {
    TRY(check.reset());
    TRY(check.bind(1, id));
    TRY_ASSIGN(bool found, check.step());
    std::optional<std::string> p;
    if (found) p = check.column_opt_text(0);
    if (!p || *p != parent) return std::optional<int64_t>(id);
  }
  return std::optional<int64_t>();
}

Status set_sort_positions(db::Connection& c, const std::vector<int64_t>& ids) {
  TRY_ASSIGN(auto update, c.prepare("UPDATE penmoornotes SET sort_index = ?1 WHERE id = ?2"));
  // Positions count from 0 in list order: [7, 3, 9] gives 7 position 0, 3 position 1 and 9
  // position 2. An id without a row changes nothing and still uses up its position.
  int64_t position = 0;
  for (int64_t id : ids) {
    TRY(update.reset());
    TRY(update.bind(1, position++));
    TRY(update.bind(2, id));
    TRY(update.run());
  }
  return ok_status();
}

Result<int64_t> update_accent(db::Connection& c, std::string_view path, std::string_view accent) {
  TRY_ASSIGN(auto stmt, c.prepare("UPDATE penmoornotes\n"
                                  "SET accent_color = ?1\n"
                                  "WHERE path = ?2"));
  TRY(stmt.bind(1, accent));
  TRY(stmt.bind(2, path));
  // Answers 0 when no row is at the path, so the caller can tell that nothing was updated.
  return run_changes(c, stmt);
}

Status insert_with_accent(db::Connection& c, const NoteNode& node) {
  TRY_ASSIGN(db::Statement st, c.prepare(kInsertWithAccentSql));
  TRY(bind_stored_columns(st, node, false));
  return st.run();
}

Status restore_saved_rows(db::Connection& c, const std::vector<NoteNode>& rows) {
  return write_each(c, kRestoreSavedRowSql, rows, true);
}

Status insert_missing_rows(db::Connection& c, const std::vector<NoteNode>& nodes) {
  return write_each(c, kInsertMissingRowSql, nodes, false);
}

Result<DisplayTitleResolver> DisplayTitleResolver::prepare(db::Connection& c) {
  TRY_ASSIGN(db::Statement st, c.prepare(kFetchCachedTitleSql));
  return DisplayTitleResolver(std::move(st));
}

// Example: with a stored modified_at of 100, a cached "Plan" and a file time of 100, the answer is
// "Plan". A file time of 120 reads the header instead, and the stem is used when the header has no
// title. Errors from reading the header are returned.
Result<std::string> DisplayTitleResolver::resolve(std::string_view path,
                                                  const std::filesystem::path& file_path,
                                                  std::string_view stem, int64_t file_modified_at) {
  TRY(stmt_.reset());
  TRY(stmt_.bind(1, normalize_path(path)));
  TRY_ASSIGN(bool row, stmt_.step());
  if (row) {
    TRY_ASSIGN(int64_t modified_at, stmt_.get_int64(0));
    TRY_ASSIGN(std::optional<std::string> cached, stmt_.get_opt_text(1));
    // The cache holds only while the file is unchanged since it was filled.
    if (cached && modified_at == file_modified_at) return std::move(*cached);
  }
  // Resets so the statement is not left active on its row while the file is read, and is ready for
  // the next call.
  TRY(stmt_.reset());
  TRY_ASSIGN(std::optional<std::string> title, read_header_title(file_path));
  if (title) return std::move(*title);
  return std::string(stem);
}

Result<std::string> resolve_display_title(db::Connection& c, std::string_view path,
                                          const std::filesystem::path& file_path,
                                          std::string_view stem, int64_t file_modified_at) {
  TRY_ASSIGN(DisplayTitleResolver r, DisplayTitleResolver::prepare(c));
  return r.resolve(path, file_path, stem, file_modified_at);
}

Result<int64_t> refresh_display_title(db::Connection& c, std::string_view path) {
  std::string p = normalize_path(path);
  std::string title = file_stem_text(p);
  // A missing file is not an error and keeps the stem; any other read failure is returned before
  // anything is written. A header without a title also keeps the stem.
  auto header = read_header_title(sys::os_path(p));
  if (!header.ok()) {
    if (!is_not_found(header.error())) return std::move(header).error();
  } else if (*header) {
    title = std::move(**header);
  }
  TRY_ASSIGN(db::Statement st,
             c.prepare("UPDATE penmoornotes SET display_title = ?1 WHERE path = ?2"));
  TRY(st.bind(1, title));
  TRY(st.bind(2, p));
  // Answers 0 when no row is at the normalised path.
  return run_changes(c, st);
}

}  // namespace penmoor
