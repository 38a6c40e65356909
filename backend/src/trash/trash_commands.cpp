#include "main/command_bodies.h"

namespace penmoor {

Result<Json> list_trash_cmd(const fs::path&) { return not_available("list_trash"); }
Result<Json> restore_trash_item_cmd(const fs::path&, db::Connection&, const std::string&) {
  return not_available("restore_trash_item");
}
Result<Json> delete_trash_item_cmd(const fs::path&, const std::string&) {
  return not_available("delete_trash_item");
}
Result<Json> purge_trash_cmd(const fs::path&, bool) { return not_available("purge_trash"); }

// The retention sweep lands with the trash commands.
void purge_expired_trash(const fs::path&) {}

}  // namespace penmoor
