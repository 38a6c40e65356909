// The bodies of the commands, as the dispatcher calls them after reading
// their arguments and running their prologue. Each answers its JSON result
// (null for commands that answer nothing) or an ErrorText.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "db/sqlite.h"

namespace penmoor {

namespace fs = std::filesystem;

// An answer already written as compact JSON text.
struct JsonText {
  std::string text;
};

// Tree listing and reconcile (fs_commands/tree_commands.cpp). The listings
// write their answer straight to text: at 100,000 notes a JSON document of
// the whole tree would cost several times the answer's size.
Result<JsonText> read_tree_cmd(const fs::path& base, db::Connection& c, const std::string& root);
Result<JsonText> read_directory_cmd(const fs::path& base, db::Connection& c,
                                    const std::string& dir);
Result<Json> reconcile_tree_cmd(const fs::path& base, db::Connection& c, const std::string& root);

// Note commands (fs_commands/note_commands.cpp). save_file and
// create_directory do their file work first and open the index afterwards.
Result<Json> read_file_cmd(const std::string& path);
Result<Json> save_file_cmd(const std::string& path, const std::string& content);
Result<Json> create_note_cmd(const fs::path& base, db::Connection& c, const std::string& parent,
                             const std::string& title);
Result<Json> create_directory_cmd(const std::string& path);
Result<Json> get_title_cmd(const fs::path& base, db::Connection& c, const std::string& path);
Result<Json> set_title_cmd(const fs::path& base, db::Connection& c, const std::string& path,
                           const std::string& new_title);
Result<Json> get_parent_cmd(const fs::path& base, db::Connection& c, const std::string& path);

// Structure commands (fs_commands/structure_commands.cpp).
Result<Json> move_node_cmd(const fs::path& base, db::Connection& c, const std::string& path,
                           const std::string& new_parent);
Result<Json> rename_folder_cmd(const fs::path& base, db::Connection& c, const std::string& path,
                               const std::string& new_name);
Result<Json> reorder_children_cmd(const fs::path& base, db::Connection& c,
                                  const std::string& parent,
                                  const std::vector<int64_t>& ordered_ids);
Result<Json> set_accent_cmd(const fs::path& base, db::Connection& c, const std::string& path,
                            const std::string& accent_color);
Result<Json> get_accent_cmd(const fs::path& base, db::Connection& c, const std::string& path);
Result<Json> delete_file_cmd(const fs::path& base, db::Connection& c, const std::string& path);
Result<Json> delete_folder_cmd(const fs::path& base, db::Connection& c, const std::string& path);

// Trash commands (trash/trash_commands.cpp).
Result<Json> list_trash_cmd(const fs::path& base);
Result<Json> restore_trash_item_cmd(const fs::path& base, db::Connection& c, const std::string& id);
Result<Json> delete_trash_item_cmd(const fs::path& base, const std::string& id);
Result<Json> purge_trash_cmd(const fs::path& base, bool all);

// Snapshot commands (snapshots/snapshot_commands.cpp).
Result<Json> list_snapshots_cmd(const fs::path& base, const std::string& path);
Result<Json> restore_snapshot_cmd(const fs::path& base, db::Connection& c, const std::string& path,
                                  int64_t ts_millis);

// Sort option (fs_commands/sort_order.cpp).
Status set_order_impl(const std::string& order);

// Maintenance at start-up; neither reports a failure.
void purge_expired_trash(const fs::path& base);
void gc_snapshots(const fs::path& base);

// The answer of a command whose body has not landed yet.
inline ErrorText not_available(const char* name) {
  return make_error(std::string("command ") + name + " is not available yet");
}

}  // namespace penmoor
