#include "fs_commands/tree.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/index_rows.h"
#include "db/sort_order.h"
#include "db/tree_listing.h"
#include "note_meta/note_header.h"
#include "vault/item_fs.h"
#include "vault/note_names.h"
#include "vault/paths.h"
#include "vault/vault_walk.h"

namespace penmoor {

namespace {

constexpr const char* kNoDirectory = "Directory doesn't exist";

// Vanished: the note went away between the listing and its header read (a
// rename, move or delete running beside the walk); it is no longer there.
enum class SyncOutcome { Indexed, NoTimes, NotANote, Vanished };

// A text in a sync's buffer of stored rows.
struct Span {
  uint32_t off = 0;
  uint32_t len = 0;
};

// The stored state of a row, as far as a sync needs it to keep the row's
// colour, reuse its cached title, fall back on its times, see that nothing
// changed, and know at the end whether the walk met it.
struct StoredRow {
  Span path, title, parent, accent, display;
  bool has_parent = false;
  bool has_accent = false;
  bool has_display = false;
  bool is_dir = false;
  // Every column of the kind the table declares: only then may "equal"
  // stand for "the upsert would write what is there".
  bool well_formed = true;
  bool matchable = true;  // only a text path can equal the path of an entry
  bool seen = false;
  int64_t modified_at = 0;
  int64_t created_at = 0;
  uint64_t hash = 0;
};

uint64_t hash_text(std::string_view s) { return std::hash<std::string_view>{}(s); }

// parent_of without a copy.
std::optional<std::string_view> parent_view(std::string_view p) {
  if (p.empty() || p == "/") return std::nullopt;
  auto pos = p.rfind('/');
  if (pos == std::string_view::npos) return std::nullopt;
  if (pos == 0) return std::string_view("/");
  return p.substr(0, pos);
}

// Writes the rows of the entries of one sync. The rows the sync can meet
// are read in one statement up front into one buffer, so an entry whose row
// is unchanged costs one stat and one lookup, and only a changed one
// builds a node and runs the (reused) upsert. Each stored row the walk
// indexed is marked; the rows left unmarked are the ones that are gone.
class EntrySync {
 public:
  static Result<EntrySync> prepare(db::Connection& c, const std::string& prefix, WalkDepth depth) {
    // The rows below the root are those whose first length(prefix)
    // characters are the prefix. For the whole tree that test is made here:
    // the prefix is valid UTF-8 without NUL and ends with "/", so for a text
    // path it holds exactly when the path's bytes begin with the prefix, and
    // a path of another kind never passes it. SQLite would spend more on the
    // test than on reading the rows.
    std::string sql = "SELECT " + std::string(kIndexRowColumns) + "\nFROM penmoornotes";
    if (depth == WalkDepth::OneLevel)
      sql +=
          "\nWHERE substr(path, 1, length(?1)) = ?1"
          " AND instr(substr(path, length(?1) + 1), '/') = 0";
    EntrySync sync;
    {
      TRY_ASSIGN(db::Statement s, c.prepare(sql));
      if (depth == WalkDepth::OneLevel) TRY(s.bind(1, prefix));
      while (true) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        sqlite3_stmt* h = s.handle();
        if (depth == WalkDepth::Recursive) {
          if (sqlite3_column_type(h, 0) != SQLITE_TEXT) continue;
          const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(h, 0));
          const auto n = static_cast<std::size_t>(sqlite3_column_bytes(h, 0));
          if (n < prefix.size() || std::memcmp(p, prefix.data(), prefix.size()) != 0) continue;
        }
        if (!sync.add_row(s)) return make_error("the index holds too much text");
      }
    }
    sync.index_rows();
    TRY_ASSIGN(NodeUpserter up, NodeUpserter::prepare(c));
    sync.upserter_.emplace(std::move(up));
    sync.c_ = &c;
    return sync;
  }

  // `times` and `type` are the entry's stat (none when it failed).
  Result<SyncOutcome> sync(const WalkEntry& e, EntryClass kind,
                           const std::optional<FileTimes>& times, sys::FileKind type) {
    // Only a regular file is a note: a link to a device or a pipe named
    // like one would hang or flood the header read.
    if (times && kind == EntryClass::Note && type != sys::FileKind::Regular)
      return SyncOutcome::NotANote;
    // child_norm_path without a copy: a name that reaches here is valid
    // UTF-8 without a backslash (classify_entry), so joining is normalising.
    const std::string& dir = *e.dir_norm;
    norm_ = dir;
    if (dir != "/") norm_.push_back('/');
    norm_.append(e.name);
    StoredRow* stored = find(norm_);

    const bool is_dir = kind == EntryClass::Folder;
    const std::string_view title = is_dir ? e.name : e.name.substr(0, e.name.rfind('.'));
    const std::optional<std::string_view> parent = parent_view(norm_);
    if (stored && times && stored->well_formed && stored->is_dir == is_dir &&
        stored->modified_at == times->modified_at && text(stored->title) == title &&
        opt_text(stored->has_parent, stored->parent) == parent && stored->has_display &&
        (!is_dir || text(stored->display) == title)) {
      // The upsert would write what is there: the same name, place and time,
      // and for a note the title cached at that time.
      stored->seen = true;
      TRY(skip_upsert());
      return SyncOutcome::Indexed;
    }

    NoteNode n;
    if (times) {
      n.modified_at = times->modified_at;
      n.created_at = times->created_at;
    } else if (stored) {
      n.modified_at = stored->modified_at;
      n.created_at = stored->created_at;
    } else {
      return SyncOutcome::NoTimes;
    }
    n.is_dir = is_dir;
    n.title = std::string(title);
    if (n.is_dir) {
      n.display_title = n.title;
    } else if (stored && stored->has_display && stored->modified_at == n.modified_at) {
      // The cached header title holds while the file's time is unchanged.
      n.display_title = std::string(text(stored->display));
    } else {
      auto header = read_header_title(e.path());
      if (!header.ok()) {
        if (is_not_found(header.error())) return SyncOutcome::Vanished;
        return std::move(header).error();
      }
      n.display_title = header.value() ? std::move(*header.value()) : n.title;
    }
    if (parent) n.parent = std::string(*parent);
    if (stored && stored->has_accent) n.accent_color = std::string(text(stored->accent));
    n.path = norm_;
    if (stored) stored->seen = true;
    if (stored && stored->well_formed && text(stored->title) == n.title &&
        stored->is_dir == n.is_dir && opt_text(stored->has_parent, stored->parent) == parent &&
        stored->has_display && text(stored->display) == n.display_title &&
        stored->modified_at == n.modified_at) {
      TRY(skip_upsert());  // the upsert would write what is there
      return SyncOutcome::Indexed;
    }
    TRY(flush_sequence());
    TRY(upserter_->upsert(n));
    sequence_known_ = false;
    return SyncOutcome::Indexed;
  }

  // Writes down what the skipped upserts would have left in
  // sqlite_sequence; call once after the last entry.
  Status finish() { return flush_sequence(); }

  // The normalised path of the entry last synced.
  const std::string& last_path() const { return norm_; }

  // Marks as met the stored rows at or below the entries the walk skipped
  // as unreachable: what it could not see is left as it was.
  void keep_below(const std::vector<std::string>& skipped) {
    if (skipped.empty()) return;
    const std::unordered_set<std::string_view> at(skipped.begin(), skipped.end());
    for (StoredRow& r : rows_) {
      if (r.seen || !r.matchable) continue;
      for (std::optional<std::string_view> p = text(r.path); p; p = parent_view(*p)) {
        if (at.count(*p)) {
          r.seen = true;
          break;
        }
      }
    }
  }

  // Deletes, one by one, the stored rows the walk did not index.
  Status delete_unseen(db::Connection& c) {
    std::optional<db::Statement> gone;
    for (const StoredRow& r : rows_) {
      if (r.seen) continue;
      if (!gone) {
        TRY_ASSIGN(db::Statement s, c.prepare("DELETE FROM penmoornotes WHERE path = ?1"));
        gone = std::move(s);
      }
      TRY(gone->reset());
      TRY(gone->bind(1, text(r.path)));
      TRY(gone->run());
    }
    return ok_status();
  }

 private:
  EntrySync() = default;

  // An upsert that finds its path takes the update branch, but its insert
  // has already drawn a new id from AUTOINCREMENT: sqlite_sequence becomes
  // max(seq, largest id) + 1 even though no row changed. A skipped upsert
  // advances the same counter here, and the counter is written to
  // sqlite_sequence before the next real upsert and at the end, so that
  // ids and the sequence come out as if every upsert had run.
  Status skip_upsert() {
    if (!sequence_known_) {
      TRY_ASSIGN(
          db::Statement q,
          c_->prepare("SELECT (SELECT seq FROM sqlite_sequence WHERE name = 'penmoornotes'), "
                      "(SELECT max(rowid) FROM penmoornotes)"));
      TRY_ASSIGN(bool row, q.step());
      sequence_ = row ? q.column_int64(0) : 0;
      largest_id_ = row ? q.column_int64(1) : 0;
      sequence_known_ = true;
    }
    sequence_ = std::max(sequence_, largest_id_) + 1;
    sequence_dirty_ = true;
    return ok_status();
  }

  Status flush_sequence() {
    if (!sequence_dirty_) return ok_status();
    sequence_dirty_ = false;
    TRY_ASSIGN(db::Statement up,
               c_->prepare("UPDATE sqlite_sequence SET seq = ?1 WHERE name = 'penmoornotes'"));
    TRY(up.bind(1, sequence_));
    TRY(up.run());
    if (c_->changes() > 0) return ok_status();
    TRY_ASSIGN(db::Statement add,
               c_->prepare("INSERT INTO sqlite_sequence (name, seq) VALUES ('penmoornotes', ?1)"));
    TRY(add.bind(1, sequence_));
    return add.run();
  }

  std::string_view text(Span s) const { return std::string_view(text_).substr(s.off, s.len); }
  std::optional<std::string_view> opt_text(bool has, Span s) const {
    return has ? std::optional<std::string_view>(text(s)) : std::nullopt;
  }

  // Copies a text of the current row into the buffer.
  bool take(std::string_view t, Span& out) {
    if (text_.size() + t.size() > std::numeric_limits<uint32_t>::max()) return false;
    out.off = static_cast<uint32_t>(text_.size());
    out.len = static_cast<uint32_t>(t.size());
    text_.append(t);
    return true;
  }

  bool take(const std::optional<std::string_view>& t, Span& out, bool& has) {
    has = t.has_value();
    return !has || take(*t, out);
  }

  // A value of another kind than the table declares is kept as the text
  // SQLite gives for it and marks the row.
  bool add_row(const db::Statement& s) {
    const IndexRowView v = read_index_row(s);
    StoredRow r;
    if (!take(v.path, r.path) || !take(v.title, r.title) ||
        !take(v.parent, r.parent, r.has_parent) || !take(v.accent_color, r.accent, r.has_accent) ||
        !take(v.display_title, r.display, r.has_display))
      return false;
    r.is_dir = v.is_dir;
    r.modified_at = v.modified_at;
    r.created_at = v.created_at;
    r.well_formed = v.bad_column < 0;
    r.matchable = v.bad_column != 0;  // only a text path can equal the path of an entry
    rows_.push_back(r);
    return true;
  }

  // An open-addressing table of row positions by path.
  void index_rows() {
    std::size_t size = 16;
    while (size < rows_.size() * 2) size *= 2;
    slots_.assign(size, 0);
    for (uint32_t i = 0; i < rows_.size(); ++i) {
      StoredRow& r = rows_[i];
      if (!r.matchable) continue;
      r.hash = hash_text(text(r.path));
      std::size_t at = r.hash & (size - 1);
      while (slots_[at] != 0) at = (at + 1) & (size - 1);
      slots_[at] = i + 1;
    }
  }

  StoredRow* find(std::string_view path) {
    const uint64_t h = hash_text(path);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = h & mask; slots_[at] != 0; at = (at + 1) & mask) {
      StoredRow& r = rows_[slots_[at] - 1];
      if (r.hash == h && text(r.path) == path) return &r;
    }
    return nullptr;
  }

  std::string text_;
  std::vector<StoredRow> rows_;
  std::vector<uint32_t> slots_;
  std::string norm_;
  std::optional<NodeUpserter> upserter_;
  db::Connection* c_ = nullptr;
  bool sequence_known_ = false;
  bool sequence_dirty_ = false;
  int64_t sequence_ = 0;
  int64_t largest_id_ = 0;
};

// A recursive walk written down as it went: every entry a listing indexes,
// with its stat, and the walk's failure, if any, after the entries met
// before it. It lets the stored rows be read while the disk is walked.
struct WalkLog {
  struct Folder {
    std::string path;
    std::string norm;
  };
  struct Met {
    uint32_t folder = 0;
    Span name;
    EntryClass kind = EntryClass::Skip;
    bool is_dir = false;
    bool has_times = false;
    sys::FileKind type = sys::FileKind::Other;
    FileTimes times;
  };
  std::vector<Folder> folders;
  std::string names;
  std::vector<Met> entries;
  std::vector<std::string> skipped;  // as VaultWalk::skipped()
  std::optional<ErrorText> error;

  std::string_view name(const Met& m) const {
    return std::string_view(names).substr(m.name.off, m.name.len);
  }
};

WalkLog log_walk(const std::string& root) {
  WalkLog log;
  VaultWalk walk(root, WalkDepth::Recursive);
  std::vector<uint32_t> folder_of;  // walk folder serial -> log folder
  while (true) {
    auto next = next_walk_entry(walk);
    if (!next.ok()) {
      log.error = std::move(next).error();
      return log;
    }
    const WalkEntry* e = *next;
    if (!e) {
      log.skipped = walk.skipped();
      return log;
    }
    EntryClass kind = classify_entry(e->name, e->is_dir);
    if (kind == EntryClass::Skip) {
      walk.skip_children();
      continue;
    }
    if (e->dir_serial >= folder_of.size()) folder_of.resize(e->dir_serial + 1, UINT32_MAX);
    if (folder_of[e->dir_serial] == UINT32_MAX) {
      folder_of[e->dir_serial] = static_cast<uint32_t>(log.folders.size());
      log.folders.push_back({*e->dir_path, *e->dir_norm});
    }
    if (log.names.size() + e->name.size() > std::numeric_limits<uint32_t>::max()) {
      log.error = make_error("the vault has too many entries");
      return log;
    }
    WalkLog::Met m;
    m.folder = folder_of[e->dir_serial];
    m.name = {static_cast<uint32_t>(log.names.size()), static_cast<uint32_t>(e->name.size())};
    log.names.append(e->name);
    m.kind = kind;
    m.is_dir = e->is_dir;
    auto times = file_times_at(*e->dir, e->name, &m.type);
    m.has_times = times.ok();
    if (m.has_times) m.times = *times;
    log.entries.push_back(m);
  }
}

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
// outcome to `keep` (its path is the sync's last_path()).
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
    sys::FileKind type = sys::FileKind::Other;
    auto times = file_times_at(*e->dir, e->name, &type);
    TRY_ASSIGN(SyncOutcome out,
               sync.sync(*e, kind, times.ok() ? std::optional(*times) : std::nullopt, type));
    keep(out);
  }
}

}  // namespace

Result<std::string> read_tree_statement(db::Connection& c, const std::string& root,
                                        std::size_t order_position) {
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
  std::string sql =
      kTreeCte + std::string(kNodeColumns) + "\nFROM tree\n" + listing_order_by(order_position);
  return list_nodes(c, sql, normalize_path(root));
}

Result<std::string> read_tree_impl(db::Connection& c, const std::string& root) {
  const std::size_t order = CURRENT_ORDER().get();
  TRY_ASSIGN(std::optional<std::string> flat, list_tree_flat(c, normalize_path(root), order));
  if (flat) return std::move(*flat);
  return read_tree_statement(c, root, order);
}

Status reconcile_tree_impl(db::Connection& c, const std::string& root) {
  if (has_nul(root) || !path_exists(root)) return make_error(kNoDirectory);
  const std::string prefix = below_prefix(normalize_path(lossy_utf8(root)));

  // Immediate: the sync reads before it writes, and a deferred read lock
  // could not be upgraded once another connection has written. It also
  // keeps every other writer out until the commit, so the rows read up
  // front are all the rows below the root there are, besides those the
  // sync itself inserts (which the walk met): the stored rows the walk did
  // not mark are exactly the rows to delete.
  TRY_ASSIGN(db::Transaction tx, db::Transaction::begin(c, db::TxMode::Immediate));
  {
    // Reading the stored rows costs about half as much as walking the
    // disk, and neither needs the other: the rows are read on a thread of
    // their own (the only one using the connection meanwhile) while this
    // one walks. The entries are then synced in walk order, and a walk
    // failure is answered where the walk met it.
    std::optional<Result<EntrySync>> loaded;
    auto load = [&] { loaded.emplace(EntrySync::prepare(c, prefix, WalkDepth::Recursive)); };
    WalkLog log;
    try {
      std::thread reader(load);
      log = log_walk(root);
      reader.join();
    } catch (const std::system_error&) {  // no thread to be had: one after the other
      if (!loaded) load();
      log = log_walk(root);
    }
    TRY_ASSIGN(EntrySync sync, std::move(*loaded));
    for (const WalkLog::Met& m : log.entries) {
      const WalkLog::Folder& f = log.folders[m.folder];
      const std::string_view name = log.name(m);
      WalkEntry e{&f.path, &f.norm, name, m.is_dir, nullptr, m.folder};
      TRY(sync.sync(e, m.kind, m.has_times ? std::optional(m.times) : std::nullopt, m.type));
    }
    if (log.error) return std::move(*log.error);
    TRY(sync.finish());
    sync.keep_below(log.skipped);
    TRY(sync.delete_unseen(c));
  }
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
    TRY(sync_walk(walk, sync, [&](SyncOutcome out) {
      // An entry without times still counts as present.
      if (out != SyncOutcome::NotANote && out != SyncOutcome::Vanished &&
          seen_set.insert(sync.last_path()).second)
        seen.push_back(sync.last_path());
    }));
    // An entry the walk could not reach is not known to be gone.
    for (const std::string& p : walk.skipped())
      if (seen_set.insert(p).second) seen.push_back(p);
    TRY(sync.finish());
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
