// The snapshot commands: listing a note's earlier versions and restoring
// one. The current content is captured first (outside the save throttle),
// so a restore can itself be undone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "db/sqlite.h"
#include "vault/vault_path.h"

namespace penmoor {

// The commands as the dispatcher calls them: the times newest first as
// {"ts_millis": t} records; null once restored.
Result<Json> list_snapshots_cmd(const std::filesystem::path& base, const VaultPath& path);
Result<Json> restore_snapshot_cmd(const std::filesystem::path& base, db::Connection& c,
                                  const VaultPath& path, int64_t ts_millis);

// Writes the snapshot "<ts_millis>.penm" of the note back over it, then
// brings its index row and display title up to date. Fails, changing
// nothing, for a note inside the recovery folders or a snapshot that cannot
// be read as text ("Snapshot {} not found for this note: {}").
Status restore_snapshot_impl(db::Connection& c, const std::filesystem::path& base,
                             const VaultPath& note_path, int64_t ts_millis);

}  // namespace penmoor
