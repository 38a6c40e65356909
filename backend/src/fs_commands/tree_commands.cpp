/*
 * Thin wrappers handing the tree commands to their bodies in fs_commands/tree.cpp; none uses the
 * data folder, and the text listings are wrapped as JsonText so the dispatcher sends them as
 * written.
 */
#include "fs_commands/tree_commands.h"

#include "fs_commands/tree.h"

namespace penmoor {

namespace fs = std::filesystem;

Result<JsonText> read_tree_cmd(const fs::path&, db::Connection& c, const VaultPath& root) {
  TRY_ASSIGN(std::string text, read_tree_impl(c, root));
  return JsonText{std::move(text)};
}

Result<TreeColumnsForm> read_tree_columns_cmd(const fs::path&, db::Connection& c,
                                              const VaultPath& root) {
  return read_tree_columns_impl(c, root);
}

Result<JsonText> read_directory_cmd(const fs::path&, db::Connection& c, const VaultPath& dir) {
  TRY_ASSIGN(std::string text, read_directory_impl(c, dir));
  return JsonText{std::move(text)};
}

Result<Json> reconcile_tree_cmd(const fs::path&, db::Connection& c, const VaultPath& root) {
  TRY(reconcile_tree_impl(c, root));
  // Null is answered only once the sync's transaction has committed.
  return Json(nullptr);
}

}  // namespace penmoor
