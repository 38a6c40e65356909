#include "main/dispatcher.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "db/index_db.h"
#include "fs_commands/paths.h"
#include "main/command_bodies.h"

namespace penmoor {

namespace {

// Reads the arguments of one call, in table order, without coercion: a
// missing key, null, a number for a string, digits for an integer or a
// fraction are all rejected before the body runs.
class ArgReader {
 public:
  ArgReader(std::string_view command, const Json& args) : command_(command), args_(args) {}

  Result<std::string> str(const char* key) const {
    TRY_ASSIGN(const Json* v, lookup(key));
    if (!v->is_string()) return mistyped(key, *v, "a string");
    return v->get<std::string>();
  }

  // A path that the file system will see: a NUL would cut it short, so the
  // disk work would land on another path than the one the index records.
  Result<std::string> path(const char* key) const {
    TRY_ASSIGN(std::string p, str(key));
    if (p.find('\0') != std::string::npos) return os_error(EINVAL);
    return p;
  }

  Result<int64_t> integer(const char* key) const {
    TRY_ASSIGN(const Json* v, lookup(key));
    auto n = as_i64(*v);
    if (!n) return mistyped(key, *v, "an integer (i64)");
    return *n;
  }

  Result<bool> boolean(const char* key) const {
    TRY_ASSIGN(const Json* v, lookup(key));
    if (!v->is_boolean()) return mistyped(key, *v, "a boolean");
    return v->get<bool>();
  }

  Result<std::vector<int64_t>> int_array(const char* key) const {
    TRY_ASSIGN(const Json* v, lookup(key));
    if (!v->is_array()) return mistyped(key, *v, "a sequence of integers");
    std::vector<int64_t> out;
    out.reserve(v->size());
    for (const auto& item : *v) {
      auto n = as_i64(item);
      if (!n) return mistyped(key, item, "an integer (i64)");
      out.push_back(*n);
    }
    return out;
  }

 private:
  static std::optional<int64_t> as_i64(const Json& v) {
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
    if (v.is_number_unsigned()) {
      auto u = v.get<uint64_t>();
      if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return static_cast<int64_t>(u);
    }
    return std::nullopt;
  }

  Result<const Json*> lookup(const char* key) const {
    if (args_.is_object()) {
      auto it = args_.find(key);
      if (it != args_.end()) return &*it;
    }
    return frame(key, std::string("missing required key ") + key);
  }

  static std::string describe(const Json& v) {
    switch (v.type()) {
      case Json::value_t::null:
        return "null";
      case Json::value_t::boolean:
        return "boolean `" + to_json_text(v) + "`";
      case Json::value_t::string:
        return "string " + to_json_text(v);
      case Json::value_t::number_integer:
      case Json::value_t::number_unsigned:
        return "integer `" + to_json_text(v) + "`";
      case Json::value_t::number_float:
        return "floating point `" + to_json_text(v) + "`";
      case Json::value_t::array:
        return "a sequence";
      case Json::value_t::object:
        return "a map";
      default:
        return "a value";
    }
  }

  ErrorText mistyped(const char* key, const Json& v, const char* expected) const {
    return frame(key, "invalid type: " + describe(v) + ", expected " + expected);
  }

  ErrorText frame(const char* key, const std::string& message) const {
    return make_error("invalid args `" + std::string(key) + "` for command `" +
                      std::string(command_) + "`: " + message);
  }

  std::string_view command_;
  const Json& args_;
};

// A body's answer as compact JSON text.
using Body = Result<std::string> (*)(AppHandle&, const ArgReader&);

Result<std::string> answer(Result<Json> r) {
  if (!r.ok()) return std::move(r).error();
  return to_json_text(r.value());
}

// Large listings are written straight to text by their bodies.
Result<std::string> answer(Result<JsonText> r) {
  if (!r.ok()) return std::move(r).error();
  return std::move(std::move(r).value().text);
}

struct Command {
  std::string_view name;
  bool inline_command;
  Body body;
};

// Prologue "index": the data folder, then a fresh connection of the
// call's own, closed before the answer.
template <class F>
Result<std::string> with_index(F&& body) {
  TRY_ASSIGN(fs::path base, resolve_base_dir());
  TRY_ASSIGN(db::Connection conn, open_index_db(base / kIndexDbName));
  Result<std::string> result = answer(body(base, conn));
  (void)conn.close();
  return result;
}

template <class F>
Result<std::string> with_folder(F&& body) {
  TRY_ASSIGN(fs::path base, resolve_base_dir());
  return answer(body(base));
}

Result<Json> null_on_success(Status st) {
  if (!st.ok()) return std::move(st).error();
  return Json(nullptr);
}

const std::array<Command, 27> kCommands = {{
    {"read_tree", false,
     [](AppHandle&, const ArgReader& a) -> Result<std::string> {
       TRY_ASSIGN(auto root, a.path("root"));
       return with_index(
           [&](const fs::path& b, db::Connection& c) { return read_tree_cmd(b, c, root); });
     }},
    {"read_directory", false,
     [](AppHandle&, const ArgReader& a) -> Result<std::string> {
       TRY_ASSIGN(auto dir, a.path("dir"));
       return with_index(
           [&](const fs::path& b, db::Connection& c) { return read_directory_cmd(b, c, dir); });
     }},
    {"reconcile_tree", false,
     [](AppHandle&, const ArgReader& a) -> Result<std::string> {
       TRY_ASSIGN(auto root, a.path("root"));
       return with_index(
           [&](const fs::path& b, db::Connection& c) { return reconcile_tree_cmd(b, c, root); });
     }},
    {"read_file", false,
     [](AppHandle&, const ArgReader& a) -> Result<std::string> {
       TRY_ASSIGN(auto path, a.path("path"));
       return answer(read_file_cmd(path));
     }},
    {"save_file", false,
     [](AppHandle&, const ArgReader& a) -> Result<std::string> {
       TRY_ASSIGN(auto path, a.path("path"));
       TRY_ASSIGN(auto content, a.str("content"));
       return answer(save_file_cmd(path, content));
     }},
    {"create_note", false,
     [](AppHandle&, const ArgReader& a) -> Result<std::string> {
       TRY_ASSIGN(auto parent, a.path("parent"));
       TRY_ASSIGN(auto title, a.str("title"));
       return with_index([&](const fs::path& b, db::Connection& c) {
         return create_note_cmd(b, c, parent, title);
       });
     }},
    {"create_directory", false,
     [](AppHandle&, const ArgReader& a) -> Result<std::string> {
       TRY_ASSIGN(auto path, a.path("path"));
       return answer(create_directory_cmd(path));
     }},
    {"get_title", false,
     [](AppHandle&, const ArgReader& a) -> Result<std::string> {
       TRY_ASSIGN(auto path, a.path("path"));
       return with_index(
           [&](const fs::path& b, db::Connection& c) { return get_title_cmd(b, c, path); });
     }},
    {"set_title", false,
     [](AppHandle&, const ArgReader& a) -> Result<std::string> {
       TRY_ASSIGN(auto path, a.path("path"));
       TRY_ASSIGN(auto new_title, a.str("newTitle"));
       return with_index([&](const fs::path& b, db::Connection& c) {
         return set_title_cmd(b, c, path, new_title);
       });
     }},
    {"get_parent", false,
     [](AppHandle&, const ArgReader& a) -> Result<std::string> {
       TRY_ASSIGN(auto path, a.path("path"));
       return with_index(
           [&](const fs::path& b, db::Connection& c) { return get_parent_cmd(b, c, path); });
     }},
    {"move_node", false,
     [](AppHandle&, const ArgReader& a) -> Result<std::string> {
       TRY_ASSIGN(auto path, a.path("path"));
       TRY_ASSIGN(auto new_parent, a.path("newParent"));
       return with_index([&](const fs::path& b, db::Connection& c) {
         return move_node_cmd(b, c, path, new_parent);
       });
     }},
    {"rename_folder", false,
     [](AppHandle&, const ArgReader& a) -> Result<std::string> {
       TRY_ASSIGN(auto path, a.path("path"));
       TRY_ASSIGN(auto new_name, a.str("newName"));
       return with_index([&](const fs::path& b, db::Connection& c) {
         return rename_folder_cmd(b, c, path, new_name);
       });
     }},
    {"reorder_children", false,
     [](AppHandle&, const ArgReader& a) -> Result<std::string> {
       TRY_ASSIGN(auto parent, a.path("parent"));
       TRY_ASSIGN(auto ids, a.int_array("orderedIds"));
       return with_index([&](const fs::path& b, db::Connection& c) {
         return reorder_children_cmd(b, c, parent, ids);
       });
     }},
    {"set_accent", false,
     [](AppHandle&, const ArgReader& a) -> Result<std::string> {
       TRY_ASSIGN(auto path, a.path("path"));
       TRY_ASSIGN(auto color, a.str("accentColor"));
       return with_index(
           [&](const fs::path& b, db::Connection& c) { return set_accent_cmd(b, c, path, color); });
     }},
    {"get_accent", false,
     [](AppHandle&, const ArgReader& a) -> Result<std::string> {
       TRY_ASSIGN(auto path, a.path("path"));
       return with_index(
           [&](const fs::path& b, db::Connection& c) { return get_accent_cmd(b, c, path); });
     }},
    {"delete_file", false,
     [](AppHandle&, const ArgReader& a) -> Result<std::string> {
       TRY_ASSIGN(auto path, a.path("path"));
       return with_index(
           [&](const fs::path& b, db::Connection& c) { return delete_file_cmd(b, c, path); });
     }},
    {"delete_folder", false,
     [](AppHandle&, const ArgReader& a) -> Result<std::string> {
       TRY_ASSIGN(auto path, a.path("path"));
       return with_index(
           [&](const fs::path& b, db::Connection& c) { return delete_folder_cmd(b, c, path); });
     }},
    {"list_trash", false,
     [](AppHandle&, const ArgReader&) -> Result<std::string> {
       return with_folder([&](const fs::path& b) { return list_trash_cmd(b); });
     }},
    {"restore_trash_item", false,
     [](AppHandle&, const ArgReader& a) -> Result<std::string> {
       TRY_ASSIGN(auto id, a.str("id"));
       return with_index(
           [&](const fs::path& b, db::Connection& c) { return restore_trash_item_cmd(b, c, id); });
     }},
    {"delete_trash_item", false,
     [](AppHandle&, const ArgReader& a) -> Result<std::string> {
       TRY_ASSIGN(auto id, a.str("id"));
       return with_folder([&](const fs::path& b) { return delete_trash_item_cmd(b, id); });
     }},
    {"purge_trash", false,
     [](AppHandle&, const ArgReader& a) -> Result<std::string> {
       TRY_ASSIGN(bool all, a.boolean("all"));
       return with_folder([&](const fs::path& b) { return purge_trash_cmd(b, all); });
     }},
    {"list_snapshots", false,
     [](AppHandle&, const ArgReader& a) -> Result<std::string> {
       TRY_ASSIGN(auto path, a.path("path"));
       return with_folder([&](const fs::path& b) { return list_snapshots_cmd(b, path); });
     }},
    {"restore_snapshot", false,
     [](AppHandle&, const ArgReader& a) -> Result<std::string> {
       TRY_ASSIGN(auto path, a.path("path"));
       TRY_ASSIGN(int64_t ts, a.integer("tsMillis"));
       return with_index([&](const fs::path& b, db::Connection& c) {
         return restore_snapshot_cmd(b, c, path, ts);
       });
     }},
    {"set_order", true,
     [](AppHandle&, const ArgReader& a) -> Result<std::string> {
       TRY_ASSIGN(auto order, a.str("order"));
       return answer(null_on_success(set_order_impl(order)));
     }},
    {"ensure_notes_db", true,
     [](AppHandle&, const ArgReader&) -> Result<std::string> {
       TRY_ASSIGN(fs::path base, resolve_base_dir());
       fs::path db_path = base / kIndexDbName;
       TRY_ASSIGN(db::Connection conn, open_index_db(db_path));
       (void)conn.close();
       return answer(Json(path_text(db_path)));
     }},
    {"get_base_dir_path", true,
     [](AppHandle&, const ArgReader&) -> Result<std::string> {
       TRY_ASSIGN(fs::path base, resolve_base_dir());
       return answer(Json(path_text(base)));
     }},
    {"exit_app", true,
     [](AppHandle& app, const ArgReader&) -> Result<std::string> {
       app.exit(0);
       return answer(Json(nullptr));
     }},
}};

const Command* find_command(std::string_view name) {
  // Only names of 8 to 18 bytes can match; the match is exact.
  if (name.size() < 8 || name.size() > 18) return nullptr;
  for (const auto& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

Result<std::string> run_command(AppHandle& app, const Command& cmd, const Json& args) {
  ArgReader reader(cmd.name, args);
  return cmd.body(app, reader);
}

}  // namespace

std::string command_not_found_text(const std::string& name) {
  return "Command " + lossy_utf8(name) + " not found";
}

bool invoke_handler(AppHandle& app, CommandCall call) {
  const Command* cmd = find_command(call.name);
  if (!cmd) return false;
  if (cmd->inline_command) {
    call.respond(run_command(app, *cmd, call.args));
    return true;
  }
  app.spawn([&app, cmd, call = std::move(call)]() mutable {
    call.respond(run_command(app, *cmd, call.args));
  });
  return true;
}

}  // namespace penmoor
