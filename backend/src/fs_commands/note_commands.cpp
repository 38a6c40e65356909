#include "main/command_bodies.h"

namespace penmoor {

Result<Json> read_file_cmd(const std::string&) { return not_available("read_file"); }
Result<Json> save_file_cmd(const std::string&, const std::string&) {
  return not_available("save_file");
}
Result<Json> create_note_cmd(const fs::path&, db::Connection&, const std::string&,
                             const std::string&) {
  return not_available("create_note");
}
Result<Json> create_directory_cmd(const std::string&) { return not_available("create_directory"); }
Result<Json> get_title_cmd(const fs::path&, db::Connection&, const std::string&) {
  return not_available("get_title");
}
Result<Json> set_title_cmd(const fs::path&, db::Connection&, const std::string&,
                           const std::string&) {
  return not_available("set_title");
}
Result<Json> get_parent_cmd(const fs::path&, db::Connection&, const std::string&) {
  return not_available("get_parent");
}

}  // namespace penmoor
