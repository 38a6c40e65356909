#include "fs_commands/tree.h"
#include "main/command_bodies.h"

namespace penmoor {

Result<Json> read_tree_cmd(const fs::path&, db::Connection& c, const std::string& root) {
  return read_tree_impl(c, root);
}

Result<Json> read_directory_cmd(const fs::path&, db::Connection& c, const std::string& dir) {
  return read_directory_impl(c, dir);
}

Result<Json> reconcile_tree_cmd(const fs::path&, db::Connection& c, const std::string& root) {
  TRY(reconcile_tree_impl(c, root));
  return Json(nullptr);
}

}  // namespace penmoor
