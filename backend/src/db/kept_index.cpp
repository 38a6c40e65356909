#include "db/kept_index.h"

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/index_db.h"
#include "system/system.h"

namespace penmoor {

namespace {

// What a connection last saw of its database file.
struct Stamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_sec = 0;
  int64_t modified_nsec = 0;
  bool operator==(const Stamp&) const = default;
  bool same_file(const Stamp& o) const { return device == o.device && inode == o.inode; }
};

std::optional<Stamp> stamp_of(const std::filesystem::path& path) {
  auto info = sys::current().stat(path, sys::Links::Follow);
  if (!info.ok()) return std::nullopt;
  return Stamp{info->device, info->inode, info->size, info->modified_sec, info->modified_nsec};
}

enum class AtPath { Same, Other };

// Closes a connection. When its file is no longer the one at its path
// (removed or replaced), closing the last connection would remove the log
// and shared-memory files by name, which are then those of the file now
// there: they are kept, and the old file's log is only cut to nothing
// through the connection's own descriptor.
void close_kept(db::Connection c, AtPath at) {
  if (!c.is_open()) return;
  if (at == AtPath::Other) {
    int persist = 1;
    (void)sqlite3_file_control(c.handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  }
  (void)c.close();
}

AtPath where(const std::optional<Stamp>& now, const Stamp& opened) {
  return now && now->same_file(opened) ? AtPath::Same : AtPath::Other;
}

// Idle connections, all to one database file (the data folder's); a borrow
// for another file closes them.
class KeptPool {
 public:
  struct Idle {
    db::Connection conn;
    Stamp stamp;
  };

  std::optional<Idle> take(const std::string& path) {
    std::vector<Idle> stale;
    std::optional<Idle> out;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (path != path_) {
        stale = std::move(idle_);
        idle_.clear();
        path_ = path;
      } else if (!idle_.empty()) {
        out.emplace(std::move(idle_.back()));
        idle_.pop_back();
      }
    }
    for (Idle& i : stale) close_kept(std::move(i.conn), AtPath::Same);
    return out;
  }

  void give_back(const std::string& path, db::Connection conn, const Stamp& stamp) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!closed_ && path == path_ && idle_.size() < kMaxIdle) {
        idle_.push_back(Idle{std::move(conn), stamp});
        return;
      }
    }
    close_kept(std::move(conn), AtPath::Same);
  }

  void close_all(bool for_good) {
    std::vector<Idle> idle;
    std::string path;
    {
      std::lock_guard<std::mutex> lock(mu_);
      path = path_;
      idle = std::move(idle_);
      idle_.clear();
      if (for_good) closed_ = true;
    }
    for (Idle& i : idle) close_kept(std::move(i.conn), where(stamp_of(path), i.stamp));
  }

 private:
  // Saves run one after another; a few at once (several windows' saves,
  // the tests' workers) each keep theirs.
  static constexpr std::size_t kMaxIdle = 8;
  std::mutex mu_;
  std::string path_;
  std::vector<Idle> idle_;
  bool closed_ = false;
};

// Never destroyed: a save on a worker thread may still hand its
// connection back while the process ends.
KeptPool& pool() {
  static KeptPool* p = new KeptPool();
  return *p;
}

// At the process's end the idle connections close, the last of them
// checkpointing the log whole, as a command's own connection did.
struct CloseAtExit {
  ~CloseAtExit() { pool().close_all(true); }
} g_close_at_exit;

}  // namespace

struct KeptIndexLease::Slot {
  std::filesystem::path path;
  db::Connection conn;
  std::optional<Stamp> opened;  // the file it was opened on, when known
};

KeptIndexLease::KeptIndexLease(std::unique_ptr<Slot> slot)
    : slot_(std::move(slot)), conn_(&slot_->conn) {}

KeptIndexLease::KeptIndexLease(KeptIndexLease&& o) noexcept
    : slot_(std::move(o.slot_)), conn_(o.conn_), keep_(o.keep_) {
  o.conn_ = nullptr;
}

KeptIndexLease::~KeptIndexLease() {
  if (!slot_) return;
  // A transaction left open, or a file that changed during the use, is
  // not lent again.
  std::optional<Stamp> now = stamp_of(slot_->path);
  const bool same = now && slot_->opened && now->same_file(*slot_->opened);
  if (!keep_ || !same || !slot_->conn.autocommit()) {
    close_kept(std::move(slot_->conn), same ? AtPath::Same : AtPath::Other);
    return;
  }
  pool().give_back(slot_->path.native(), std::move(slot_->conn), *now);
}

Result<KeptIndexLease> borrow_kept_index(const std::filesystem::path& path, int busy_wait_ms) {
  auto slot = std::make_unique<KeptIndexLease::Slot>();
  slot->path = path;
  if (std::optional<KeptPool::Idle> idle = pool().take(path.native())) {
    std::optional<Stamp> now = stamp_of(path);
    if (now && *now == idle->stamp &&
        sqlite3_busy_timeout(idle->conn.handle(), busy_wait_ms) == SQLITE_OK) {
      slot->conn = std::move(idle->conn);
      slot->opened = idle->stamp;
      return KeptIndexLease(std::move(slot));
    }
    close_kept(std::move(idle->conn), where(now, idle->stamp));
  }
  TRY_ASSIGN(slot->conn, open_index_db(path, busy_wait_ms));
  slot->opened = stamp_of(path);
  // The log, which the connection's close no longer removes after each
  // use, is cut back when it starts over.
  (void)slot->conn.exec("PRAGMA journal_size_limit = " + std::to_string(kKeptLogLimitBytes) + ";");
  return KeptIndexLease(std::move(slot));
}

void close_kept_indexes() { pool().close_all(false); }

}  // namespace penmoor
