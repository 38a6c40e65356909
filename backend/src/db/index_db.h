// Opening the index database penmoor_data.db and bringing its schema to
// the current version. Every connection to the index is made here; there
// is no shared connection, each caller owns the one it opens.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "db/sqlite.h"

namespace penmoor {

inline constexpr const char* kIndexDbName = "penmoor_data.db";

// The schema version that open_index_db brings a database to.
inline constexpr int64_t kIndexSchemaVersion = 4;

// read-write | create | URI names | no internal mutex (0x8046).
inline constexpr int kIndexOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

inline constexpr int kIndexBusyTimeoutMs = 5000;

// How long a save waits for the index's write lock. The note file is
// written before, and the page gives its last save 2 s at exit, possibly
// behind an earlier one: a row that cannot wait is left to the reconcile.
inline constexpr int kSaveIndexWaitMs = 250;

// The display text of a single-row read that found no row, and its error.
inline constexpr const char* kNoRowsText = "Query returned no rows";
inline ErrorText no_rows_error() { return make_error(kNoRowsText, ErrorKind::NoRows); }

// Opens (creating) the database at `path`, sets the busy timeout and the
// WAL/synchronous pragmas, and runs the pending migrations, each in its own
// transaction. A version above 3 (or negative) is left alone. On failure the
// connection is closed and SQLite's message (or "Invalid path: {}") returned.
// `busy_wait_ms` bounds every wait for a lock held elsewhere, on the
// connection and while opening it.
Result<db::Connection> open_index_db(const std::filesystem::path& path,
                                     int busy_wait_ms = kIndexBusyTimeoutMs);

// Runs a prepared "PRAGMA user_version;" and answers its value.
Result<int64_t> fetch_user_version(db::Statement& stmt);

// One row as migrate_normalize_paths reads it.
struct MigrationRow {
  int64_t id = 0;
  std::string path;
  int64_t modified_at = 0;
  int64_t created_at = 0;
  std::optional<std::string> accent_color;
};

// Columns id, path, modified_at, created_at, accent_color; a wrong type fails.
Result<MigrationRow> map_migration_row(const db::Statement& row);

// The schema steps; step i takes the schema from version i to i + 1. Each
// runs inside the transaction open_index_db opened and is harmless when
// repeated.
using MigrationStep = Status (*)(db::Connection&);
Status migrate_create_table(db::Connection& c);
Status migrate_normalize_paths(db::Connection& c);
Status migrate_add_sort_index(db::Connection& c);
Status migrate_add_display_title(db::Connection& c);

inline constexpr std::array<MigrationStep, 4> MIGRATIONS = {
    migrate_create_table, migrate_normalize_paths, migrate_add_sort_index,
    migrate_add_display_title};

}  // namespace penmoor
