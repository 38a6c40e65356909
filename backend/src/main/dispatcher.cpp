#include "main/dispatcher.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/arg_reader.h"
#include "db/index_db.h"
#include "db/index_rows.h"
#include "db/sort_order.h"
#include "fs_commands/note_commands.h"
#include "fs_commands/structure_commands.h"
#include "fs_commands/tree_commands.h"
#include "snapshots/snapshot_commands.h"
#include "system/system.h"
#include "trash/trash_commands.h"
#include "vault/item_fs.h"
#include "vault/paths.h"
#include "vault/vault_path.h"

namespace penmoor {

namespace {

// The answer of a command as compact JSON text: null for a Status, a
// listing's text as written.
Result<std::string> answer(Result<Json> r) {
  if (!r.ok()) return std::move(r).error();
  return to_json_text(r.value());
}

Result<std::string> answer(Result<JsonText> r) {
  if (!r.ok()) return std::move(r).error();
  return std::move(std::move(r).value().text);
}

Result<std::string> answer(Result<TreeColumnsForm> r) {
  if (!r.ok()) return std::move(r).error();
  return std::move(std::move(r).value().bytes);
}

Result<std::string> answer(Status st) {
  if (!st.ok()) return std::move(st).error();
  return std::string("null");
}

// One argument of a command as its table entry names it. A path (a
// VaultPath parameter) is read as a string the file system will see
// (ArgReader::path), normalised once, and then brought to the one spelling
// the index uses (index_spelling): an item's own last component stays as
// it is (it may be a link), a folder's is followed. The other kinds follow
// the body's parameter type.
enum class ArgKind { Plain, Item, Folder };

struct Key {
  const char* name = nullptr;
  ArgKind kind = ArgKind::Plain;
};

constexpr Key arg(const char* name) { return Key{name, ArgKind::Plain}; }
constexpr Key item_arg(const char* name) { return Key{name, ArgKind::Item}; }
constexpr Key folder_arg(const char* name) { return Key{name, ArgKind::Folder}; }

constexpr std::size_t kMaxArgs = 2;
using Keys = std::array<Key, kMaxArgs>;

template <class T>
Result<T> read_arg(const ArgReader& a, const Key& key) {
  if constexpr (std::is_same_v<T, std::string>) {
    return a.str(key.name);
  } else if constexpr (std::is_same_v<T, VaultPath>) {
    // The one place a path from the page is normalised.
    TRY_ASSIGN(std::string sent, a.path(key.name));
    return VaultPath::from_sent(sys::with_slashes(std::move(sent)));
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return a.integer(key.name);
  } else if constexpr (std::is_same_v<T, bool>) {
    return a.boolean(key.name);
  } else {
    static_assert(std::is_same_v<T, std::vector<int64_t>>, "no reader for this argument type");
    return a.int_array(key.name);
  }
}

// Reads the arguments in table order (the first failure ends the call) and
// runs the body with them.
template <class... A, class Run, std::size_t... I>
Result<std::string> with_args(const ArgReader& a, const Keys& keys, Run&& run,
                              std::index_sequence<I...>) {
  std::tuple<std::optional<A>...> values;
  std::optional<ErrorText> failed;
  (
      [&] {
        if (failed) return;
        auto v = read_arg<A>(a, keys[I]);
        if (v.ok())
          std::get<I>(values).emplace(std::move(v).value());
        else
          failed = std::move(v).error();
      }(),
      ...);
  if (failed) return std::move(*failed);
  return run(*std::get<I>(values)...);
}

// Rewrites the path arguments, in table order, in the index's spelling.
template <class... V>
void respell_paths(const Keys& keys, const fs::path& base, const IndexedSpelling& indexed,
                   V&... values) {
  [[maybe_unused]] std::size_t i = 0;
  (
      [&] {
        if constexpr (std::is_same_v<V, VaultPath>) {
          if (keys[i].kind != ArgKind::Plain)
            values = index_spelling(
                base, values, keys[i].kind == ArgKind::Item ? LastLink::Keep : LastLink::Follow,
                indexed);
        }
        ++i;
      }(),
      ...);
}

// For the bodies that open no connection before their work: the index is
// opened only when a path's spelling depends on it (a link on the way),
// and only when it exists already.
template <class... V>
void respell_paths_without_connection(const Keys& keys, const fs::path& base, V&... values) {
  std::optional<db::Connection> conn;
  bool opened = false;
  IndexedSpelling indexed = [&](const std::string& p) {
    if (!opened) {
      opened = true;
      if (sys::current().stat(base / kIndexDbName, sys::Links::Follow).ok())
        if (auto c = open_index_db(base / kIndexDbName); c.ok()) conn.emplace(std::move(c).value());
    }
    if (!conn) return false;
    auto found = path_spelled_in_index(*conn, p);
    return found.ok() && *found;
  };
  respell_paths(keys, base, indexed, values...);
  if (conn) (void)conn->close();
}

// The body's leading parameters choose its prologue:
//   (base, connection, args...)  resolves the data folder, then opens a
//                                connection of the call's own, closed
//                                before the answer;
//   (base, args...)              resolves the data folder;
//   (AppHandle&, args...)        reaches the application;
//   (args...)                    nothing.
// Each names the arguments read from the call, brings their paths to the
// index's spelling and runs the body with them.
template <auto Body, class Signature = decltype(Body)>
struct Prologue;

template <auto Body, class R, class... A>
struct Prologue<Body, R (*)(A...)> {
  using Args = std::tuple<std::decay_t<A>...>;
  static Result<std::string> call(AppHandle&, const Keys& keys, auto&... v) {
    respell_paths_without_connection(keys, data_folder_path().value_or(fs::path()), v...);
    return answer(Body(v...));
  }
};

template <auto Body, class R, class... A>
struct Prologue<Body, R (*)(AppHandle&, A...)> {
  using Args = std::tuple<std::decay_t<A>...>;
  static Result<std::string> call(AppHandle& app, const Keys&, auto&... v) {
    return answer(Body(app, v...));
  }
};

template <auto Body, class R, class... A>
struct Prologue<Body, R (*)(const fs::path&, A...)> {
  using Args = std::tuple<std::decay_t<A>...>;
  static Result<std::string> call(AppHandle&, const Keys& keys, auto&... v) {
    TRY_ASSIGN(fs::path base, resolve_base_dir());
    respell_paths_without_connection(keys, base, v...);
    return answer(Body(base, v...));
  }
};

template <auto Body, class R, class... A>
struct Prologue<Body, R (*)(const fs::path&, db::Connection&, A...)> {
  using Args = std::tuple<std::decay_t<A>...>;
  static Result<std::string> call(AppHandle&, const Keys& keys, auto&... v) {
    TRY_ASSIGN(fs::path base, resolve_base_dir());
    TRY_ASSIGN(db::Connection conn, open_index_db(base / kIndexDbName));
    respell_paths(
        keys, base,
        [&conn](const std::string& p) {
          auto found = path_spelled_in_index(conn, p);
          return found.ok() && *found;
        },
        v...);
    Result<std::string> result = answer(Body(base, conn, v...));
    (void)conn.close();
    return result;
  }
};

// The one wrapper between the table and the bodies.
template <auto Body, class Args = typename Prologue<Body>::Args>
struct Adapter;

template <auto Body, class... A>
struct Adapter<Body, std::tuple<A...>> {
  static constexpr std::size_t kArity = sizeof...(A);
  static Result<std::string> run(AppHandle& app, const ArgReader& a, const Keys& keys) {
    return with_args<A...>(
        a, keys, [&app, &keys](auto&... v) { return Prologue<Body>::call(app, keys, v...); },
        std::index_sequence_for<A...>{});
  }
};

enum class Runs { Inline, AsTask };

using Run = Result<std::string> (*)(AppHandle&, const ArgReader&, const Keys&);

struct Command {
  std::string_view name;
  Runs runs;
  Keys keys;
  Run run;
  Run run_columns = nullptr;  // the body answering AnswerForm::TreeColumns
};

template <auto Body, class... K>
constexpr Command command(std::string_view name, Runs runs, K... keys) {
  static_assert(sizeof...(K) == Adapter<Body>::kArity, "one key for each argument of the body");
  return Command{name, runs, Keys{keys...}, &Adapter<Body>::run};
}

// A command that also answers in the page's tree columns, through a body
// taking the same arguments.
template <auto Body, auto ColumnsBody, class... K>
constexpr Command command_with_columns(std::string_view name, Runs runs, K... keys) {
  static_assert(std::is_same_v<typename Prologue<Body>::Args, typename Prologue<ColumnsBody>::Args>,
                "the columns body takes the command's own arguments");
  Command c = command<Body>(name, runs, keys...);
  c.run_columns = &Adapter<ColumnsBody>::run;
  return c;
}

// The application's own commands.
Result<Json> exit_app_cmd(AppHandle& app) {
  app.exit(0);
  return Json(nullptr);
}

Result<Json> get_base_dir_path_cmd(const fs::path& base) { return Json(path_text(base)); }

// Opening the index creates it and runs its migrations.
Result<Json> ensure_notes_db_cmd(const fs::path& base, db::Connection&) {
  return Json(path_text(base / kIndexDbName));
}

const std::array<Command, 27> kCommands = {{
    command_with_columns<read_tree_cmd, read_tree_columns_cmd>("read_tree", Runs::AsTask,
                                                               folder_arg("root")),
    command<read_directory_cmd>("read_directory", Runs::AsTask, folder_arg("dir")),
    command<reconcile_tree_cmd>("reconcile_tree", Runs::AsTask, folder_arg("root")),
    command<read_file_cmd>("read_file", Runs::AsTask, item_arg("path")),
    command<save_file_cmd>("save_file", Runs::AsTask, item_arg("path"), arg("content")),
    command<create_note_cmd>("create_note", Runs::AsTask, folder_arg("parent"), arg("title")),
    command<create_directory_cmd>("create_directory", Runs::AsTask, folder_arg("path")),
    command<get_title_cmd>("get_title", Runs::AsTask, item_arg("path")),
    command<set_title_cmd>("set_title", Runs::AsTask, item_arg("path"), arg("newTitle")),
    command<get_parent_cmd>("get_parent", Runs::AsTask, item_arg("path")),
    command<move_node_cmd>("move_node", Runs::AsTask, item_arg("path"), folder_arg("newParent")),
    command<rename_folder_cmd>("rename_folder", Runs::AsTask, item_arg("path"), arg("newName")),
    command<reorder_children_cmd>("reorder_children", Runs::AsTask, folder_arg("parent"),
                                  arg("orderedIds")),
    command<set_accent_cmd>("set_accent", Runs::AsTask, item_arg("path"), arg("accentColor")),
    command<get_accent_cmd>("get_accent", Runs::AsTask, item_arg("path")),
    command<delete_file_cmd>("delete_file", Runs::AsTask, item_arg("path")),
    command<delete_folder_cmd>("delete_folder", Runs::AsTask, item_arg("path")),
    command<list_trash_cmd>("list_trash", Runs::AsTask),
    command<restore_trash_item_cmd>("restore_trash_item", Runs::AsTask, arg("id")),
    command<delete_trash_item_cmd>("delete_trash_item", Runs::AsTask, arg("id")),
    command<purge_trash_cmd>("purge_trash", Runs::AsTask, arg("all")),
    command<list_snapshots_cmd>("list_snapshots", Runs::AsTask, item_arg("path")),
    command<restore_snapshot_cmd>("restore_snapshot", Runs::AsTask, item_arg("path"),
                                  arg("tsMillis")),
    command<set_order_impl>("set_order", Runs::Inline, arg("order")),
    command<ensure_notes_db_cmd>("ensure_notes_db", Runs::Inline),
    command<get_base_dir_path_cmd>("get_base_dir_path", Runs::Inline),
    command<exit_app_cmd>("exit_app", Runs::Inline),
}};

// Exact match, whatever the name's length.
const Command* find_command(std::string_view name) {
  for (const auto& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

Result<std::string> run_command(AppHandle& app, const Command& cmd, const Json& args,
                                AnswerForm form) {
  ArgReader reader(cmd.name, args);
  const Run run = form == AnswerForm::TreeColumns && cmd.run_columns ? cmd.run_columns : cmd.run;
  return run(app, reader, cmd.keys);
}

}  // namespace

std::string command_not_found_text(const std::string& name) {
  return "Command " + lossy_utf8(name) + " not found";
}

AnswerForm answer_form(std::string_view name, AnswerForm form) {
  const Command* cmd = find_command(name);
  return form == AnswerForm::TreeColumns && cmd && cmd->run_columns ? form : AnswerForm::Json;
}

bool invoke_handler(AppHandle& app, CommandCall call) {
  const Command* cmd = find_command(call.name);
  if (!cmd) return false;
  if (cmd->runs == Runs::Inline) {
    call.respond(run_command(app, *cmd, call.args, call.form));
    return true;
  }
  app.spawn([&app, cmd, call = std::move(call)]() mutable {
    call.respond(run_command(app, *cmd, call.args, call.form));
  });
  return true;
}

}  // namespace penmoor
