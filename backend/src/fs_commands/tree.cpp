#include "fs_commands/tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fs_commands/index_rows.h"
#include "fs_commands/item_fs.h"
#include "fs_commands/paths.h"
#include "fs_commands/sort_order.h"
#include "fs_commands/vault_walk.h"
#include "note_meta/note_header.h"

namespace penmoor {

namespace {

constexpr const char* kNoDirectory = "Directory doesn't exist";

// The stored state of a row, as far as a sync needs it to keep the row's
// colour, reuse its cached title, fall back on its times, or see that
// nothing changed.
struct StoredRow {
  std::string title;
  bool is_dir = false;
  std::optional<std::string> parent;
  std::optional<std::string> accent_color;
  std::optional<std::string> display_title;
  int64_t modified_at = 0;
  int64_t created_at = 0;
};

// Vanished: the note went away between the listing and its header read (a
// rename, move or delete running beside the walk); it is no longer there.
enum class SyncOutcome { Indexed, NoTimes, NotANote, Vanished };

// Writes the rows of the entries of one sync. The rows the sync can meet
// are read in one statement up front, so an entry costs one stat and, only
// when its row changed, one reused upsert.
class EntrySync {
 public:
  static Result<EntrySync> prepare(db::Connection& c, const std::string& prefix, WalkDepth depth) {
    std::string sql =
        "SELECT path, title, is_dir, parent, accent_color, display_title, modified_at, created_at\n"
        "FROM penmoornotes\n"
        "WHERE substr(path, 1, length(?1)) = ?1";
    if (depth == WalkDepth::OneLevel) sql += " AND instr(substr(path, length(?1) + 1), '/') = 0";
    std::unordered_map<std::string, StoredRow> rows;
    {
      TRY_ASSIGN(db::Statement s, c.prepare(sql));
      TRY(s.bind(1, prefix));
      while (true) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        StoredRow r;
        r.title = s.column_text(1);
        r.is_dir = s.column_int64(2) != 0;
        r.parent = s.column_opt_text(3);
        r.accent_color = s.column_opt_text(4);
        r.display_title = s.column_opt_text(5);
        r.modified_at = s.column_int64(6);
        r.created_at = s.column_int64(7);
        rows.emplace(s.column_text(0), std::move(r));
      }
    }
    TRY_ASSIGN(NodeUpserter up, NodeUpserter::prepare(c));
    return EntrySync(std::move(rows), std::move(up));
  }

  Result<SyncOutcome> sync(const WalkEntry& e, EntryClass kind, std::string norm) {
    unsigned type = 0;
    auto times = file_times_at(e.dir_fd, e.name.data(), &type);
    // Only a regular file is a note: a link to a device or a pipe named
    // like one would hang or flood the header read.
    if (times.ok() && kind == EntryClass::Note && type != S_IFREG) return SyncOutcome::NotANote;
    auto found = rows_.find(norm);
    const StoredRow* stored = found == rows_.end() ? nullptr : &found->second;

    NoteNode n;
    if (times.ok()) {
      n.modified_at = times->modified_at;
      n.created_at = times->created_at;
    } else if (stored) {
      n.modified_at = stored->modified_at;
      n.created_at = stored->created_at;
    } else {
      return SyncOutcome::NoTimes;
    }
    n.is_dir = kind == EntryClass::Folder;
    n.title = n.is_dir ? std::string(e.name) : std::string(e.name.substr(0, e.name.rfind('.')));
    if (n.is_dir) {
      n.display_title = n.title;
    } else if (stored && stored->display_title && stored->modified_at == n.modified_at) {
      // The cached header title holds while the file's time is unchanged.
      n.display_title = *stored->display_title;
    } else {
      auto header = read_header_title(e.path());
      if (!header.ok()) {
        if (is_not_found(header.error())) return SyncOutcome::Vanished;
        return std::move(header).error();
      }
      n.display_title = header.value() ? std::move(*header.value()) : n.title;
    }
    n.parent = parent_of(norm);
    if (stored) n.accent_color = stored->accent_color;
    n.path = std::move(norm);
    if (stored && stored->title == n.title && stored->is_dir == n.is_dir &&
        stored->parent == n.parent && stored->display_title == n.display_title &&
        stored->modified_at == n.modified_at)
      return SyncOutcome::Indexed;  // the upsert would write what is there
    TRY(upserter_.upsert(n));
    return SyncOutcome::Indexed;
  }

 private:
  EntrySync(std::unordered_map<std::string, StoredRow> rows, NodeUpserter up)
      : rows_(std::move(rows)), upserter_(std::move(up)) {}
  std::unordered_map<std::string, StoredRow> rows_;
  NodeUpserter upserter_;
};

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

// Runs a node listing with ?1 bound and builds the answer as rows arrive.
// The listing's rows written straight to compact JSON text, one node at a
// time, without a document of the whole tree in between.
Result<std::string> list_nodes(db::Connection& c, const std::string& sql,
                               const std::string& param) {
  TRY_ASSIGN(db::Statement s, c.prepare(sql));
  TRY(s.bind(1, param));
  std::string out = "[";
  bool first = true;
  while (true) {
    TRY_ASSIGN(bool row, s.step());
    if (!row) break;
    TRY_ASSIGN(NoteNode n, map_node_row(s));
    if (!first) out += ',';
    first = false;
    append_note_node_json(out, n);
  }
  out += ']';
  return out;
}

// Syncs every entry of the walk that a listing indexes, handing each one's
// path and outcome to `keep`.
template <class Keep>
Status sync_walk(VaultWalk& walk, EntrySync& sync, Keep&& keep) {
  while (true) {
    TRY_ASSIGN(const WalkEntry* e, next_walk_entry(walk));
    if (!e) return ok_status();
    EntryClass kind = classify_entry(e->name, e->is_dir);
    if (kind == EntryClass::Skip) {
      walk.skip_children();
      continue;
    }
    std::string norm = e->norm_path();
    TRY_ASSIGN(SyncOutcome out, sync.sync(*e, kind, norm));
    keep(std::move(norm), out);
  }
}

// Fills _reconcile_seen. The paths go in sorted and several to a
// statement: the walk yields them in the file system's hash order, and
// inserting that order into the table's key costs several times as much.
Status remember_seen(db::Connection& c, std::vector<std::string>& paths) {
  constexpr size_t kBatch = 32;
  std::sort(paths.begin(), paths.end());
  std::string batch_sql = "INSERT OR IGNORE INTO _reconcile_seen (path) VALUES (?1)";
  for (size_t i = 2; i <= kBatch; ++i) batch_sql += ", (?" + std::to_string(i) + ")";
  TRY_ASSIGN(db::Statement batch, c.prepare(batch_sql));
  TRY_ASSIGN(db::Statement one,
             c.prepare("INSERT OR IGNORE INTO _reconcile_seen (path) VALUES (?1)"));
  size_t i = 0;
  for (; i + kBatch <= paths.size(); i += kBatch) {
    for (size_t k = 0; k < kBatch; ++k) TRY(batch.bind(static_cast<int>(k) + 1, paths[i + k]));
    TRY(batch.run());
    TRY(batch.reset());
  }
  for (; i < paths.size(); ++i) {
    TRY(one.bind(1, paths[i]));
    TRY(one.run());
    TRY(one.reset());
  }
  return ok_status();
}

}  // namespace

bool has_note_extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "penm";
}

EntryClass classify_entry(std::string_view name, bool is_dir) {
  // A name the index cannot spell back is left alone: with invalid UTF-8
  // or a backslash (which the normalised form turns into a separator) its
  // row would name some other path.
  if (name.find('\\') != std::string_view::npos || !is_valid_utf8(name)) return EntryClass::Skip;
  if (is_dir)
    return name == ".trash" || name == ".snapshots" ? EntryClass::Skip : EntryClass::Folder;
  if (is_temp_file_name(name) || !has_note_extension(name)) return EntryClass::Skip;
  return EntryClass::Note;
}

std::string below_prefix(std::string_view root) {
  std::string p(root);
  if (p.empty() || p.back() != '/') p.push_back('/');
  return p;
}

Result<std::string> read_tree_impl(db::Connection& c, const std::string& root) {
  static const std::string kTreeCte =
      "\nWITH RECURSIVE tree AS (\n"
      "  SELECT id, path, title, is_dir, parent, accent_color, display_title, modified_at, "
      "created_at, sort_index\n"
      "  FROM penmoornotes\n"
      "  WHERE parent = ?1\n"
      "    AND NOT (is_dir = 1 AND title IN ('.trash', '.snapshots'))\n"
      "  UNION ALL\n"
      "  SELECT n.id, n.path, n.title, n.is_dir, n.parent, n.accent_color, n.display_title, "
      "n.modified_at, n.created_at, n.sort_index\n"
      "  FROM penmoornotes n\n"
      "  JOIN tree t ON n.parent = t.path\n"
      "  WHERE NOT (n.is_dir = 1 AND n.title IN ('.trash', '.snapshots'))\n"
      ")\n";
  std::string sql = kTreeCte + std::string(kNodeColumns) + "\nFROM tree\n" + listing_order_by();
  return list_nodes(c, sql, normalize_path(root));
}

Status reconcile_tree_impl(db::Connection& c, const std::string& root) {
  if (has_nul(root) || !path_exists(root)) return make_error(kNoDirectory);
  const std::string prefix = below_prefix(normalize_path(lossy_utf8(root)));

  // Immediate: the sync reads before it writes, and a deferred read lock
  // could not be upgraded once another connection has written.
  TRY_ASSIGN(db::Transaction tx, db::Transaction::begin(c, db::TxMode::Immediate));
  TRY(c.exec("CREATE TEMP TABLE _reconcile_seen (path TEXT PRIMARY KEY);"));
  {
    TRY_ASSIGN(EntrySync sync, EntrySync::prepare(c, prefix, WalkDepth::Recursive));
    std::vector<std::string> seen;
    VaultWalk walk(root, WalkDepth::Recursive);
    TRY(sync_walk(walk, sync, [&](std::string norm, SyncOutcome out) {
      if (out == SyncOutcome::Indexed) seen.push_back(std::move(norm));
    }));
    TRY(remember_seen(c, seen));
    TRY_ASSIGN(db::Statement stale,
               c.prepare("DELETE FROM penmoornotes\n"
                         "WHERE substr(path, 1, length(?1)) = ?1\n"
                         "  AND path NOT IN (SELECT path FROM _reconcile_seen)"));
    TRY(stale.bind(1, prefix));
    TRY(stale.run());
  }
  TRY(c.exec("DROP TABLE _reconcile_seen;"));
  return tx.commit();
}

Result<std::string> read_directory_impl(db::Connection& c, const std::string& dir) {
  if (has_nul(dir) || !path_exists(dir)) return make_error(kNoDirectory);
  const std::string d = normalize_path(dir);

  TRY_ASSIGN(db::Transaction tx, db::Transaction::begin(c, db::TxMode::Immediate));
  {
    TRY_ASSIGN(EntrySync sync, EntrySync::prepare(c, below_prefix(d), WalkDepth::OneLevel));
    std::vector<std::string> seen;
    std::unordered_set<std::string> seen_set;
    VaultWalk walk(dir, WalkDepth::OneLevel);
    TRY(sync_walk(walk, sync, [&](std::string norm, SyncOutcome out) {
      // An entry without times still counts as present.
      if (out != SyncOutcome::NotANote && out != SyncOutcome::Vanished &&
          seen_set.insert(norm).second)
        seen.push_back(std::move(norm));
    }));
    std::string sql = "DELETE FROM penmoornotes WHERE parent = ?1";
    if (!seen.empty()) {
      sql += " AND path NOT IN (";
      for (size_t i = 0; i < seen.size(); ++i) sql += i ? ", ?" : "?";
      sql += ")";
    }
    TRY_ASSIGN(db::Statement gone, c.prepare(sql));
    TRY(gone.bind(1, d));
    for (size_t i = 0; i < seen.size(); ++i) TRY(gone.bind(static_cast<int>(i) + 2, seen[i]));
    TRY(gone.run());
  }
  TRY(tx.commit());

  std::string sql = std::string("\n") + std::string(kNodeColumns) +
                    "\nFROM penmoornotes\nWHERE parent = ?1\n" + listing_order_by();
  return list_nodes(c, sql, d);
}

}  // namespace penmoor
