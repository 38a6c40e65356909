#include "main/command_bodies.h"

namespace penmoor {

Result<Json> read_tree_cmd(const fs::path&, db::Connection&, const std::string&) {
  return not_available("read_tree");
}
Result<Json> read_directory_cmd(const fs::path&, db::Connection&, const std::string&) {
  return not_available("read_directory");
}
Result<Json> reconcile_tree_cmd(const fs::path&, db::Connection&, const std::string&) {
  return not_available("reconcile_tree");
}

}  // namespace penmoor
