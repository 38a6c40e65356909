// The trash commands as the dispatcher calls them: the listing, restoring
// one item with its index rows, deleting one, emptying the trash (or only
// sweeping it), and the start-up retention sweep. What each does, and the
// lock they share, is in trash/trash_ops.h.
#pragma once

#include <filesystem>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "db/sqlite.h"

namespace penmoor {

// The items newest first, each as its JSON record.
Result<Json> list_trash_cmd(const std::filesystem::path& base);
// The path the item went back to.
Result<Json> restore_trash_item_cmd(const std::filesystem::path& base, db::Connection& c,
                                    const std::string& id);
// Null; an item already gone counts as deleted.
Result<Json> delete_trash_item_cmd(const std::filesystem::path& base, const std::string& id);
// Null; `all` empties the trash, otherwise only the retention sweep runs.
Result<Json> purge_trash_cmd(const std::filesystem::path& base, bool all);

// The retention sweep against the clock, at start-up. Never fails.
void purge_expired_trash(const std::filesystem::path& base);

}  // namespace penmoor
