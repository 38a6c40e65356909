// Index connections kept open between calls, for the command that runs
// most often: a save while the user types. Opening a connection costs a
// pragma batch and the version read, and closing the last one checkpoints
// the log (four syncs); a kept connection spares both, so a save costs its
// file's write and sync plus one small transaction.
//
// Only the saves keep theirs: every other command opens its own with
// open_index_db, which first closes the idle kept connections, so that it
// finds the index's files as they were without one (a full disk then
// fails its open as before), and the next save opens anew.
//
// A connection is made by open_index_db and keeps its settings (WAL,
// synchronous=NORMAL, the caller's busy limit, set anew on each borrow).
// It is borrowed by one thread at a time and handed back when the lease
// ends; several threads saving at once each get their own. Before it is
// lent again the database file is looked at: when it was removed, replaced
// (another file at the path) or written by anything but the kept
// connections themselves since (its size or time changed), the connection
// is closed and a new one opened, with open_index_db's errors. A lease
// marked failed closes its connection instead of keeping it.
//
// The log: a commit does not sync it (synchronous=NORMAL, as on a fresh
// connection). SQLite checkpoints it once a commit leaves it over 1,000
// pages (about 4 MiB, some 300 saves), and a kept connection cuts the file
// back to 4 MiB when it starts the log over; the last connection to close
// (another command's open, or the process's end) checkpoints it whole and
// removes it.
#pragma once

#include <filesystem>
#include <memory>

#include "common/result.h"
#include "db/sqlite.h"

namespace penmoor {

// The largest the log file stays once it has been started over.
inline constexpr long long kKeptLogLimitBytes = 4ll << 20;

class KeptIndexLease {
 public:
  KeptIndexLease(KeptIndexLease&&) noexcept;
  KeptIndexLease& operator=(KeptIndexLease&&) = delete;
  KeptIndexLease(const KeptIndexLease&) = delete;
  KeptIndexLease& operator=(const KeptIndexLease&) = delete;
  ~KeptIndexLease();

  db::Connection& connection() { return *conn_; }
  // The use failed: the connection is closed, not kept.
  void failed() { keep_ = false; }

 private:
  friend Result<KeptIndexLease> borrow_kept_index(const std::filesystem::path&, int);
  struct Slot;
  explicit KeptIndexLease(std::unique_ptr<Slot> slot);
  std::unique_ptr<Slot> slot_;
  db::Connection* conn_ = nullptr;
  bool keep_ = true;
};

// A kept connection to the index database at `path` (opened with
// open_index_db when none is idle or the file changed), waiting at most
// `busy_wait_ms` for a lock held elsewhere.
Result<KeptIndexLease> borrow_kept_index(const std::filesystem::path& path, int busy_wait_ms);

// Closes every idle kept connection (before any other connection is
// opened, and at the process's end).
void close_kept_indexes();

}  // namespace penmoor
