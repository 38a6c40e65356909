/*
 * Issues each write to the index table as one SQL text, prepared on the caller's connection and
 * bound positionally, or by name for the node upsert. bind_stored_columns gives three statements
 * one shared binding order, so their parameters must keep kStoredColumns order. The loops over a
 * list reuse one prepared statement, reset it before each rebinding and stop at the first failure,
 * leaving earlier writes in place.
 */
#include "db/row_writes.h"

#include "db/display_title.h"
#include "db/saved_note_sql.h"
#include "vault/paths.h"

namespace penmoor {

namespace {

// Bound by name in NodeUpserter::upsert, so its parameter order need not match kStoredColumns.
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

// On conflict, the colour, display title and created_at are left alone, and MAX keeps modified_at
// from moving back. A new row gets no colour, and created_at falls back to ?4 when no row is at
// ?1.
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

// Parameters follow bind_stored_columns without the display title, which this insert leaves out.
constexpr const char* kInsertWithAccentSql =
    "INSERT INTO penmoornotes (path, title, is_dir, parent, accent_color, "
    "modified_at, created_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)\n"
    "ON CONFLICT(path) DO UPDATE SET accent_color = excluded.accent_color";

// OR IGNORE drops a row that conflicts, such as one whose path already exists, without failing the
// statement.
constexpr const char* kInsertMissingRowSql = R"(
            INSERT OR IGNORE INTO penmoornotes
                (path, title, is_dir, parent, accent_color, modified_at, created_at)
            VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)
            )";

// On conflict every stored column, created_at included, takes the saved value; id and sort_index
// of the existing row are not in the SET list.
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

// Binds the node's stored columns in kStoredColumns order to ?1, ?2 ...,
// the display title left out unless `with_display_title`.
Status bind_stored_columns(db::Statement& st, const NoteNode& n, bool with_display_title) {
  // With the display title there are eight values for ?1..?8, matching the restore statement;
  // without it there are seven for ?1..?7, matching the two inserts that leave it out.
  if (with_display_title)
    return st.bind_all(n.path, n.title, n.is_dir, n.parent, n.accent_color, n.display_title,
                       n.modified_at, n.created_at);
  return st.bind_all(n.path, n.title, n.is_dir, n.parent, n.accent_color, n.modified_at,
                     n.created_at);
}

// Runs `sql` once for each node, bound by bind_stored_columns, in order.
Status write_each(db::Connection& c, const char* sql, const std::vector<NoteNode>& nodes,
                  bool with_display_title) {
  // An empty list skips even the prepare.
  if (nodes.empty()) return ok_status();
  TRY_ASSIGN(db::Statement st, c.prepare(sql));
  for (const NoteNode& n : nodes) {
    TRY(st.reset());
    TRY(bind_stored_columns(st, n, with_display_title));
    TRY(st.run());
  }
  return ok_status();
}

// Prepares `sql`, binds `args` in order and runs it to its end.
template <class... Args>
Status run(db::Connection& c, std::string_view sql, const Args&... args) {
  TRY_ASSIGN(db::Statement st, db::query(c, sql, args...));
  return st.run();
}

// As run, answering the rows changed.
template <class... Args>
Result<int64_t> run_counted(db::Connection& c, std::string_view sql, const Args&... args) {
  TRY_ASSIGN(db::Statement st, db::query(c, sql, args...));
  return db::run_changes(c, st);
}

}  // namespace

Result<NodeUpserter> NodeUpserter::prepare(db::Connection& c) {
  TRY_ASSIGN(db::Statement st, c.prepare(kUpsertNodeSql));
  return NodeUpserter(c, std::move(st));
}

Result<int64_t> NodeUpserter::upsert(const NoteNode& node) {
  // The statement is reused across calls, so it is reset before its parameters are bound again.
  TRY(stmt_.reset());
  TRY(stmt_.bind(":path", node.path));
  TRY(stmt_.bind(":title", node.title));
  TRY(stmt_.bind(":is_dir", static_cast<int64_t>(node.is_dir ? 1 : 0)));
  TRY(stmt_.bind(":parent", node.parent));
  TRY(stmt_.bind(":accent_color", node.accent_color));
  TRY(stmt_.bind(":display_title", node.display_title));
  TRY(stmt_.bind(":modified_at", node.modified_at));
  TRY(stmt_.bind(":created_at", node.created_at));
  // Counts through the stored connection, which must outlive the upserter.
  return db::run_changes(*c_, stmt_);
}

Result<int64_t> upsert_node(db::Connection& c, const NoteNode& node) {
  TRY_ASSIGN(NodeUpserter up, NodeUpserter::prepare(c));
  return up.upsert(node);
}

Result<int64_t> index_saved_note(db::Connection& c, const VaultPath& path) {
  // Parameters in order: the path, its file stem as title, its parent and the current time.
  return run_counted(c, kIndexSavedNoteSql, path.text(), file_stem_text(path.text()),
                     path.parent_text(), now_secs());
}

Status index_created_folder(db::Connection& c, std::string_view path, std::string_view title) {
  // parent_of(path) fills ?3, and the current time is both modified_at and the created_at fallback
  // in ?4.
  return run(c, kIndexCreatedFolderSql, path, title, parent_of(path), now_secs());
}

Status delete_from_index(db::Connection& c, std::string_view path, ItemKind kind) {
  if (kind == ItemKind::Note) return run(c, kDeleteRowSql, path);
  // The trailing '/' keeps siblings out: deleting folder "a" removes "a" and "a/b.md" but not
  // "ab.md".
  return run(c,
             "DELETE FROM penmoornotes\n"
             "WHERE path = ?1\n"
             "OR substr(path, 1, length(?2)) = ?2",
             path, std::string(path) + "/");
}

Status rename_in_index(db::Connection& c, std::string_view old_path, std::string_view new_path) {
  // The item's own row comes first, its parent set to the new path's parent. Its path has no
  // trailing '/', so the prefix updates below do not touch it.
  TRY(run(c, "UPDATE penmoornotes SET path = ?1, parent = ?2 WHERE path = ?3", new_path,
          parent_of(new_path), old_path));
  std::string old_below = std::string(old_path) + "/";
  std::string new_below = std::string(new_path) + "/";
  // Swaps the "{old}/" prefix of every row below. With old "a" and new "b/c", "a/x/y.md" becomes
  // "b/c/" followed by "x/y.md"; substr is 1-based, so length + 1 starts right after the prefix.
  TRY(run(c,
          "UPDATE penmoornotes\n"
          "SET path = ?2 || substr(path, length(?1) + 1)\n"
          "WHERE substr(path, 1, length(?1)) = ?1",
          old_below, new_below));
  // The same prefix swap on parent, for rows whose parent is a folder below the item: for example,
  // parent "a/x" becomes "b/c/x".
  TRY(run(c,
          "UPDATE penmoornotes\n"
          "SET parent = ?2 || substr(parent, length(?1) + 1)\n"
          "WHERE substr(parent, 1, length(?1)) = ?1",
          old_below, new_below));
  // Direct children have parent exactly old_path, which the prefix with '/' misses, so they need
  // this separate update.
  return run(c, "UPDATE penmoornotes SET parent = ?1 WHERE parent = ?2", new_path, old_path);
}

Result<int64_t> retitle_row(db::Connection& c, std::string_view old_path, std::string_view new_path,
                            std::string_view title, std::string_view display_title,
                            int64_t modified_at) {
  return run_counted(c,
                     "UPDATE penmoornotes\n"
                     "SET path = ?1, title = ?2, display_title = ?3, modified_at = ?4\n"
                     "WHERE path = ?5",
                     new_path, title, display_title, modified_at, old_path);
}

Status set_folder_title(db::Connection& c, std::string_view path, std::string_view title) {
  // ?1 is used twice, so title and display title always end up equal.
  return run(c, "UPDATE penmoornotes SET title = ?1, display_title = ?1 WHERE path = ?2", title,
             path);
}

Status clear_sort_index(db::Connection& c, std::string_view path) {
  return run(c, "UPDATE penmoornotes SET sort_index = NULL WHERE path = ?1", path);
}

Status set_sort_positions(db::Connection& c, const std::vector<int64_t>& ids) {
  TRY_ASSIGN(auto update, c.prepare("UPDATE penmoornotes SET sort_index = ?1 WHERE id = ?2"));
  int64_t position = 0;
  for (int64_t id : ids) {
    TRY(update.reset());
    // Positions count from 0 in list order: ids {12, 5} give 12 position 0 and 5 position 1. An id
    // without a row changes nothing, and the count still moves on.
    TRY(update.bind_all(position++, id));
    TRY(update.run());
  }
  return ok_status();
}

Result<int64_t> update_accent(db::Connection& c, std::string_view path, std::string_view accent) {
  return run_counted(c,
                     "UPDATE penmoornotes\n"
                     "SET accent_color = ?1\n"
                     "WHERE path = ?2",
                     accent, path);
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

}  // namespace penmoor
