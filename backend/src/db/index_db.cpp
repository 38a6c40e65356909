#include "db/index_db.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/json.h"
#include "system/system.h"
#include "vault/atomic_write.h"
#include "vault/paths.h"

namespace penmoor {

namespace {

// SQLite keeps this text, comments and layout included, as the table's
// definition; it is written once and must not drift.
constexpr const char* kCreateTableSql =
    "\n"
    "        CREATE TABLE IF NOT EXISTS penmoornotes (\n"
    "            id           INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            path         TEXT    NOT NULL UNIQUE,     -- full path within the vault\n"
    "            title        TEXT    NOT NULL,\n"
    "            is_dir       INTEGER NOT NULL CHECK (is_dir IN (0,1)),\n"
    "            parent       TEXT,                        -- parent path (nullable)\n"
    "            accent_color TEXT,\n"
    "            modified_at  INTEGER NOT NULL DEFAULT (unixepoch()),\n"
    "            created_at   INTEGER NOT NULL DEFAULT (unixepoch())\n"
    "        );\n"
    "        ";

Result<int64_t> read_user_version(db::Connection& c) {
  TRY_ASSIGN(db::Statement st, c.prepare("PRAGMA user_version;"));
  return fetch_user_version(st);
}

// True when penmoornotes has a column of that exact name. A failure while
// stepping ends the probe as if the column were missing; the ALTER that
// follows then reports the real problem.
bool has_column(db::Connection& c, std::string_view name) {
  auto st = c.prepare("PRAGMA table_info(penmoornotes);");
  if (!st.ok()) return false;
  while (true) {
    auto row = st->step();
    if (!row.ok() || !*row) return false;
    auto col = st->get_text(1);
    if (col.ok() && *col == name) return true;
  }
}

// One schema step and the version raise, committed together. The
// transaction is IMMEDIATE: the steps read before they write, and a
// deferred read lock could not be upgraded while another connection
// writes, failing at once instead of waiting on the busy timeout.
Status run_migration_step(db::Connection& c, int64_t version) {
  TRY_ASSIGN(db::Transaction tx, db::Transaction::begin(c, db::TxMode::Immediate));
  // Another connection may have migrated between our read and our lock;
  // never run a step against (or write back) a version that moved on.
  TRY_ASSIGN(int64_t now, read_user_version(c));
  if (now != version) return tx.commit();
  TRY(MIGRATIONS[static_cast<size_t>(version)](c));
  TRY(c.exec("PRAGMA user_version = " + std::to_string(version + 1) + ";"));
  return tx.commit();
}

// Turning a rollback-journal file into WAL takes the write lock while this
// connection already reads the file, and SQLite then answers SQLITE_BUSY at
// once instead of calling the busy handler (waiting there could deadlock two
// such switches). Connections opening an old file together, as a command
// and the start-up maintenance do, therefore wait here, as long as the busy
// timeout would have let them.
Status set_connection_pragmas(db::Connection& c, int busy_wait_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_wait_ms);
  while (true) {
    Status set = c.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    if (set || (sqlite3_errcode(c.handle()) & 0xFF) != SQLITE_BUSY ||
        std::chrono::steady_clock::now() >= deadline)
      return set;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

Result<int64_t> fetch_user_version(db::Statement& stmt) {
  TRY_ASSIGN(bool row, stmt.step());
  if (!row) return no_rows_error();
  return stmt.get_int64(0);
}

Result<MigrationRow> map_migration_row(const db::Statement& row) {
  MigrationRow r;
  TRY_ASSIGN(r.id, row.get_int64(0));
  TRY_ASSIGN(r.path, row.get_text(1));
  TRY_ASSIGN(r.modified_at, row.get_int64(2));
  TRY_ASSIGN(r.created_at, row.get_int64(3));
  TRY_ASSIGN(r.accent_color, row.get_opt_text(4));
  return r;
}

Status migrate_create_table(db::Connection& c) { return c.exec(kCreateTableSql); }

Status migrate_normalize_paths(db::Connection& c) {
  std::vector<MigrationRow> rows;
  {
    TRY_ASSIGN(
        db::Statement st,
        c.prepare("SELECT id, path, modified_at, created_at, accent_color FROM penmoornotes"));
    while (true) {
      TRY_ASSIGN(bool more, st.step());
      if (!more) break;
      TRY_ASSIGN(MigrationRow r, map_migration_row(st));
      rows.push_back(std::move(r));
    }
  }

  // Groups keyed by the normalised path; members keep the scan's order.
  std::vector<std::pair<std::string, std::vector<size_t>>> groups;
  std::unordered_map<std::string, size_t> group_of;
  group_of.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string key = normalize_path(rows[i].path);
    auto [it, added] = group_of.try_emplace(key, groups.size());
    if (added) groups.emplace_back(std::move(key), std::vector<size_t>{});
    groups[it->second].second.push_back(i);
  }

  TRY_ASSIGN(db::Statement update_one,
             c.prepare("UPDATE penmoornotes SET path = ?1, parent = ?2 WHERE id = ?3"));
  TRY_ASSIGN(db::Statement delete_one, c.prepare("DELETE FROM penmoornotes WHERE id = ?1"));
  TRY_ASSIGN(db::Statement update_survivor,
             c.prepare("UPDATE penmoornotes\n"
                       "SET path = ?1, parent = ?2, accent_color = ?3, created_at = ?4\n"
                       "WHERE id = ?5"));

  for (const auto& [key, members] : groups) {
    std::optional<std::string> parent = parent_of(key);
    if (members.size() == 1) {
      TRY(update_one.reset());
      TRY(update_one.bind_all(key, parent, rows[members[0]].id));
      TRY(update_one.run());
      continue;
    }
    // The most recently modified row survives; on a tie the later one.
    size_t survivor = members[0];
    int64_t created = rows[members[0]].created_at;
    for (size_t m : members) {
      if (rows[m].modified_at >= rows[survivor].modified_at) survivor = m;
      created = std::min(created, rows[m].created_at);
    }
    std::optional<std::string> accent = rows[survivor].accent_color;
    if (!accent) {
      for (size_t m : members) {
        if (rows[m].accent_color) {
          accent = rows[m].accent_color;
          break;
        }
      }
    }
    // Deletions first, so the survivor's update never meets a row at key.
    for (size_t m : members) {
      if (m == survivor) continue;
      TRY(delete_one.reset());
      TRY(delete_one.bind(1, rows[m].id));
      TRY(delete_one.run());
    }
    TRY(update_survivor.reset());
    TRY(update_survivor.bind_all(key, parent, accent, created, rows[survivor].id));
    TRY(update_survivor.run());
  }
  return ok_status();
}

Status migrate_add_sort_index(db::Connection& c) {
  if (has_column(c, "sort_index")) return ok_status();
  return c.exec("ALTER TABLE penmoornotes ADD COLUMN sort_index INTEGER;");
}

Status migrate_add_display_title(db::Connection& c) {
  if (!has_column(c, "display_title")) {
    TRY(c.exec("ALTER TABLE penmoornotes ADD COLUMN display_title TEXT;"));
  }
  return c.exec("UPDATE penmoornotes SET display_title = title WHERE display_title IS NULL;");
}

namespace {

// Opens, sets up and migrates the database at a path known to be valid.
Result<db::Connection> open_and_migrate(const std::filesystem::path& path, int busy_wait_ms) {
  const std::string native = sys::utf8_path(path);
  TRY_ASSIGN(db::Connection c, db::Connection::open(native, kIndexOpenFlags));
  if (sqlite3_busy_timeout(c.handle(), busy_wait_ms) != SQLITE_OK) return make_error(c.errmsg());
  TRY(set_connection_pragmas(c, busy_wait_ms));

  // Each pass reads the version afresh; a version above 3, negative ones
  // included (as unsigned), needs nothing.
  while (true) {
    TRY_ASSIGN(int64_t version, read_user_version(c));
    if (static_cast<uint64_t>(version) >= static_cast<uint64_t>(kIndexSchemaVersion)) return c;
    TRY(run_migration_step(c, version));
  }
}

// SQLite loses the error number when it cannot create its log or
// shared-memory file (it retries read-only and keeps that error). One empty
// file made and removed beside the database tells whether the disk is out
// of space or inodes.
std::optional<int> out_of_room(const std::filesystem::path& folder) {
  sys::System& os = sys::current();
  const std::filesystem::path probe =
      folder / temp_file_name(kIndexDbName, os.process_id(), TEMP_FILE_COUNTER.fetch_add(1));
  auto made = os.create_new(probe);
  if (made.ok()) {
    (void)(*made)->close();
    (void)os.remove_file(probe);
    return std::nullopt;
  }
  if (made.code() == ENOSPC || made.code() == EDQUOT) return made.code();
  return std::nullopt;
}

}  // namespace

Result<db::Connection> open_index_db(const std::filesystem::path& path, int busy_wait_ms) {
  const std::string native = sys::utf8_path(path);
  if (!is_valid_utf8(native) || native.find('\0') != std::string::npos)
    return make_error("Invalid path: " + path_text(path));
  auto opened = open_and_migrate(path, busy_wait_ms);
  if (!opened && db::is_open_or_io_failure(opened.error())) {
    if (std::optional<int> full = out_of_room(path.parent_path()))
      return db::disk_full_error(*full, native);
  }
  return opened;
}

}  // namespace penmoor
