// The structure commands: moving an item to another folder and renaming a
// folder (index rows and the disk rename in one transaction, the rename
// undone when the transaction fails), the manual order among siblings,
// accent colours, and deleting into the trash. The commands add the
// snapshot re-keying and the trash to the bodies below.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "db/sqlite.h"
#include "vault/vault_path.h"

namespace penmoor {

// The commands as the dispatcher calls them.
Result<Json> move_node_cmd(const std::filesystem::path& base, db::Connection& c,
                           const VaultPath& path, const VaultPath& new_parent);
Result<Json> rename_folder_cmd(const std::filesystem::path& base, db::Connection& c,
                               const VaultPath& path, const std::string& new_name);
Result<Json> reorder_children_cmd(const std::filesystem::path& base, db::Connection& c,
                                  const VaultPath& parent, const std::vector<int64_t>& ordered_ids);
Result<Json> set_accent_cmd(const std::filesystem::path& base, db::Connection& c,
                            const VaultPath& path, const std::string& accent_color);
Result<Json> get_accent_cmd(const std::filesystem::path& base, db::Connection& c,
                            const VaultPath& path);
Result<Json> delete_file_cmd(const std::filesystem::path& base, db::Connection& c,
                             const VaultPath& path);
Result<Json> delete_folder_cmd(const std::filesystem::path& base, db::Connection& c,
                               const VaultPath& path);

// The item's new normalised path. `base` is the data folder, as the paths
// of the index spell it. The data folder, and a folder holding it, are
// neither moved ("The data folder cannot be moved") nor renamed ("The data
// folder cannot be renamed"): the whole vault would go with them.
Result<VaultPath> move_node_impl(db::Connection& c, const std::filesystem::path& base,
                                 const VaultPath& path, const VaultPath& new_parent);

// The folder's new normalised path.
Result<VaultPath> rename_folder_impl(db::Connection& c, const std::filesystem::path& base,
                                     const VaultPath& path, std::string_view new_name);

// Positions 0, 1, 2 ... in list order; every id must be a child of parent.
Status reorder_children_impl(db::Connection& c, const VaultPath& parent,
                             const std::vector<int64_t>& ordered_ids);

// Stores the text as the item's colour, creating its row when it has none.
Status set_accent_impl(db::Connection& c, const VaultPath& path, std::string_view accent);

}  // namespace penmoor
