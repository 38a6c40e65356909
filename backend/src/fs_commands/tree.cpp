#include "fs_commands/tree.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/index_rows.h"
#include "db/index_sync.h"
#include "db/sort_order.h"
#include "db/tree_listing.h"
#include "note_meta/note_header.h"
#include "vault/item_fs.h"
#include "vault/note_names.h"
#include "vault/paths.h"
#include "vault/vault_walk.h"
#include "vault/walk_log.h"

namespace penmoor {

namespace {

constexpr const char* kNoDirectory = "Directory doesn't exist";

// Vanished: the note went away between the listing and its header read (a
// rename, move or delete running beside the walk); it is no longer there.
enum class SyncOutcome { Indexed, NoTimes, NotANote, Vanished };

// Writes the rows of the entries of one sync. The rows the sync can meet
// are read in one statement up front (IndexSync), so an entry whose row is
// unchanged costs one stat and one lookup, and only a changed one builds a
// node and runs the (reused) upsert. Each stored row the walk indexed is
// kept; the rows left over are the ones that are gone.
class EntrySync {
 public:
  static Result<EntrySync> prepare(db::Connection& c, const std::string& prefix, WalkDepth depth) {
    TRY_ASSIGN(IndexSync rows,
               IndexSync::load(
                   c, prefix,
                   depth == WalkDepth::OneLevel ? IndexSync::Levels::One : IndexSync::Levels::All));
    return EntrySync(std::move(rows));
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
    const bool is_dir = kind == EntryClass::Folder;
    const std::optional<uint32_t> at = rows_.find(norm_, is_dir);
    if (at && times && rows_.writes_same(*at, is_dir, times->modified_at)) {
      // The upsert would write what is there: the same name, place and time,
      // and for a note the title cached at that time.
      rows_.keep(*at);
      TRY(rows_.skip_upsert());
      return SyncOutcome::Indexed;
    }
    std::optional<NoteNodeView> stored;
    if (at) stored = rows_.row(*at);
    const std::string_view title = entry_title(e.name, is_dir);
    const std::optional<std::string_view> parent = parent_view(norm_);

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
    } else if (stored && stored->display_title && stored->modified_at == n.modified_at) {
      // The cached header title holds while the file's time is unchanged.
      n.display_title = std::string(*stored->display_title);
    } else {
      auto header = read_header_title(sys::os_path(e.path()));
      if (!header.ok()) {
        if (is_not_found(header.error())) return SyncOutcome::Vanished;
        return std::move(header).error();
      }
      n.display_title = header.value() ? std::move(*header.value()) : n.title;
    }
    if (parent) n.parent = std::string(*parent);
    if (stored && stored->accent_color) n.accent_color = std::string(*stored->accent_color);
    n.path = norm_;
    if (at) rows_.keep(*at);
    if (stored && rows_.well_formed(*at) && stored->title == n.title &&
        stored->is_dir == n.is_dir && stored->parent == parent && stored->display_title &&
        *stored->display_title == *n.display_title && stored->modified_at == n.modified_at) {
      TRY(rows_.skip_upsert());  // the upsert would write what is there
      return SyncOutcome::Indexed;
    }
    TRY(rows_.upsert(n));
    return SyncOutcome::Indexed;
  }

  // Call once after the last entry.
  Status finish() { return rows_.finish(); }

  // The normalised path of the entry last synced.
  const std::string& last_path() const { return norm_; }

  // What the walk skipped as unreachable is left as it was.
  void keep_below(const std::vector<std::string>& skipped) { rows_.keep_below(skipped); }

  // Deletes the stored rows the walk did not index.
  Status delete_unseen() { return rows_.delete_unkept(); }

 private:
  explicit EntrySync(IndexSync rows) : rows_(std::move(rows)) {}

  IndexSync rows_;
  std::string norm_;
};

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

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

namespace {

Status list_tree(db::Connection& c, const VaultPath& root, ListingSink& sink) {
  const std::size_t order = CURRENT_ORDER().get();
  TRY_ASSIGN(bool listed, list_tree_flat(c, root.text(), order, sink));
  if (listed) return ok_status();
  return read_tree_statement(c, root.text(), order, sink);
}

}  // namespace

Result<std::string> read_tree_impl(db::Connection& c, const VaultPath& root) {
  JsonListing json;
  TRY(list_tree(c, root, json));
  return json.finish();
}

Result<TreeColumnsForm> read_tree_columns_impl(db::Connection& c, const VaultPath& root) {
  TreeColumnsWriter columns;
  TRY(list_tree(c, root, columns));
  return columns.finish();
}

Status reconcile_tree_impl(db::Connection& c, const VaultPath& root_path) {
  const std::string& root = root_path.text();
  if (has_nul(root) || !path_exists(root_path.os())) return make_error(kNoDirectory);
  const std::string prefix = root_path.below_prefix();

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
    if (const unsigned threads = walk_threads(); threads > 1) {
      // The folders are listed and stat'ed on a pool meanwhile, which this
      // thread joins once the rows are read.
      ParallelWalk walk(root, threads - 1);
      load();
      log = walk.finish();
    } else {
      try {
        std::thread reader(load);
        log = log_walk(root);
        reader.join();
      } catch (const std::system_error&) {  // no thread to be had: one after the other
        if (!loaded) load();
        log = log_walk(root);
      }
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
    TRY(sync.delete_unseen());
  }
  return tx.commit();
}

Result<std::string> read_directory_impl(db::Connection& c, const VaultPath& dir_path) {
  const std::string& dir = dir_path.text();
  if (has_nul(dir) || !path_exists(dir_path.os())) return make_error(kNoDirectory);
  const std::string& d = dir;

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
    TRY(delete_children_except(c, d, seen));
  }
  TRY(tx.commit());
  return list_children(c, d);
}

}  // namespace penmoor
