#include "main/command_bodies.h"

namespace penmoor {

Result<Json> move_node_cmd(const fs::path&, db::Connection&, const std::string&,
                           const std::string&) {
  return not_available("move_node");
}
Result<Json> rename_folder_cmd(const fs::path&, db::Connection&, const std::string&,
                               const std::string&) {
  return not_available("rename_folder");
}
Result<Json> reorder_children_cmd(const fs::path&, db::Connection&, const std::string&,
                                  const std::vector<int64_t>&) {
  return not_available("reorder_children");
}
Result<Json> set_accent_cmd(const fs::path&, db::Connection&, const std::string&,
                            const std::string&) {
  return not_available("set_accent");
}
Result<Json> get_accent_cmd(const fs::path&, db::Connection&, const std::string&) {
  return not_available("get_accent");
}
Result<Json> delete_file_cmd(const fs::path&, db::Connection&, const std::string&) {
  return not_available("delete_file");
}
Result<Json> delete_folder_cmd(const fs::path&, db::Connection&, const std::string&) {
  return not_available("delete_folder");
}

}  // namespace penmoor
