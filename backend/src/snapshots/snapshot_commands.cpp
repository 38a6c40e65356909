#include "main/command_bodies.h"

namespace penmoor {

Result<Json> list_snapshots_cmd(const fs::path&, const std::string&) {
  return not_available("list_snapshots");
}
Result<Json> restore_snapshot_cmd(const fs::path&, db::Connection&, const std::string&, int64_t) {
  return not_available("restore_snapshot");
}

// The snapshot clean-up lands with the snapshot store.
void gc_snapshots(const fs::path&) {}

}  // namespace penmoor
