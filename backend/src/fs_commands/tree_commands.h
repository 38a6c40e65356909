// The tree commands: read_tree, read_directory and reconcile_tree over the
// index connection the dispatcher opened (see fs_commands/tree.h for what
// each does). The listings write their answer straight to text: at 100,000
// notes a JSON document of the whole tree would cost several times the
// answer's size.
#pragma once

#include <filesystem>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "db/sqlite.h"
#include "db/tree_columns.h"
#include "vault/vault_path.h"

namespace penmoor {

Result<JsonText> read_tree_cmd(const std::filesystem::path& base, db::Connection& c,
                               const VaultPath& root);
// read_tree's listing in the page's compact form (db/tree_columns.h); the
// page's bridge asks for it in place of the JSON.
Result<TreeColumnsForm> read_tree_columns_cmd(const std::filesystem::path& base, db::Connection& c,
                                              const VaultPath& root);
Result<JsonText> read_directory_cmd(const std::filesystem::path& base, db::Connection& c,
                                    const VaultPath& dir);
// Answers null.
Result<Json> reconcile_tree_cmd(const std::filesystem::path& base, db::Connection& c,
                                const VaultPath& root);

}  // namespace penmoor
