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

namespace penmoor {

Result<JsonText> read_tree_cmd(const std::filesystem::path& base, db::Connection& c,
                               const std::string& root);
Result<JsonText> read_directory_cmd(const std::filesystem::path& base, db::Connection& c,
                                    const std::string& dir);
// Answers null.
Result<Json> reconcile_tree_cmd(const std::filesystem::path& base, db::Connection& c,
                                const std::string& root);

}  // namespace penmoor
