// What the trash commands do: list the items newest first, restore one to
// where it came from (under a free name when that place is taken) with its
// index rows, delete one, empty the trash, and the retention sweep (30
// days, then the oldest items until at most 250 MiB remain).
//
// Removals and restores of items run under one in-process lock, so the
// sweep on the maintenance thread never deletes an item a restore is
// moving out. Every operation tolerates item folders that vanish under it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/sqlite.h"
#include "trash/trash_records.h"

namespace penmoor {

inline constexpr int64_t kTrashMaxAgeSecs = 2'592'000;   // 30 days
inline constexpr uint64_t kTrashMaxBytes = 262'144'000;  // 250 MiB

std::mutex& trash_lock();

// Newest first (deleted_at, then id, both descending). Never fails.
std::vector<TrashItem> list_trash_impl(const fs::path& base);

// The normalised path the item went back to, or an error text. A restore
// either completes or leaves the item in the trash as it was (its payload,
// its manifest, the index and the folders around the target untouched).
Result<std::string> restore_trash_item_impl(db::Connection& c, const fs::path& base,
                                            std::string_view id);

// Writes saved rows back, re-based from old_path to new_path. When the
// item itself comes back under another name its own row takes that name.
// Rows written before a failure stay.
Status restore_rows(db::Connection& c, const std::vector<NoteNode>& rows, std::string_view old_path,
                    std::string_view new_path);

// An item already gone counts as deleted.
Status delete_trash_item_impl(const fs::path& base, std::string_view id);

// Removes every item folder; the first failure ends it. Plain files in
// .trash stay.
Status purge_all_trash(const fs::path& base);

// The retention sweep against the given clock (whole seconds).
void purge_expired_trash_at(const fs::path& base, int64_t now);

// Bytes below the item folder, its own manifest, folders and links aside.
uint64_t trash_item_size(const fs::path& item_dir);

// The manifest's deleted_at, else the folder's modification time, else 0.
int64_t trash_item_time(const fs::path& item_dir);

}  // namespace penmoor
