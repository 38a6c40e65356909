/*
 * Keeps key-value stores, each one JSON object held in memory and backed by a file under a base
 * folder, and offers them to the page as plugin commands. StoreRegistry::load checks the relative
 * path with store_file, returns the existing rid when that path is already open, and otherwise
 * reads the file over the defaults; a file that cannot be read is moved aside by keep_aside, and
 * the store starts from the defaults. Every public method takes mu_ and resolves the rid through
 * open_store. Changes go through mutate, which edits a copy and, with automatic saving on, writes
 * it before keeping it.
 */
#include "plugins/store.h"

#include <cstdio>

#include "plugins/plugin_host.h"
#include "vault/atomic_write.h"
#include "vault/item_fs.h"
#include "vault/paths.h"
#include "vault/text_file.h"

namespace penmoor::shell {

namespace fs = std::filesystem;

namespace {

// The page names a store by a relative path; anything that could leave the
// data folder is refused.
Result<fs::path> store_file(const fs::path& base, const std::string& path) {
  auto refuse = [&](const char* why) {
    return make_error("invalid store path \"" + path + "\": " + why);
  };
  // An empty path is refused before any conversion. A NUL would cut the name short in OS calls, so
  // the file reached could differ from the one checked here.
  if (path.empty()) return refuse("empty");
  if (path.find('\0') != std::string::npos) return refuse("contains a NUL character");
  const fs::path p = sys::os_path(path);
  // On Windows "/etc/x" and "C:x" are not absolute, yet joined to the data
  // folder they leave it (for the drive's root, or the drive's own folder).
  if (p.is_absolute() || p.has_root_name() || p.has_root_directory())
    return refuse("must be relative to the application data folder");
  // Walks the path element by element: ".." could climb out of base, and "." is refused with it. A
  // trailing separator yields an empty last element, so "sub/" is refused as naming no file.
  for (const auto& part : p) {
    if (part == ".." || part == ".") return refuse("must not contain . or .. components");
    if (part.empty()) return refuse("must name a file");
  }
  if (!p.has_filename()) return refuse("must name a file");
  // The path has no root and no dot elements, so joining it keeps the result under base by its
  // text.
  return base / p;
}

// The file's object over the defaults; a missing file is the defaults.
Result<Json> read_store_file(const fs::path& file, const Json& defaults) {
  // A non-object defaults value counts as an empty object. The merge is shallow: with defaults
  // {"theme":"light","size":12} and a file holding {"theme":"dark"}, the result is
  // {"theme":"dark","size":12}. A nested object in the file replaces the nested default whole.
  Json data = defaults.is_object() ? defaults : Json::object();
  auto text = read_utf8_file(file.string());
  if (!text.ok()) {
    // A missing file is not an error, and nothing is written until the first change or save.
    if (is_not_found(text.error())) return data;
    return make_error("failed to read store " + path_text(file) + ": " + text.error().text);
  }
  auto parsed = parse_json(*text);
  if (!parsed.ok())
    return make_error("failed to read store " + path_text(file) + ": " + parsed.error().text);
  if (!parsed->is_object())
    return make_error("failed to read store " + path_text(file) + ": not a JSON object");
  for (auto it = parsed->begin(); it != parsed->end(); ++it) data[it.key()] = *it;
  return data;
}

// How many names beside the file are tried for keeping an unreadable one.
constexpr int kAsideNames = 100;

// Moves an unreadable store file (or whatever else sits at its name) out of
// the way under a name beside it, "NAME.unreadable" or "NAME.unreadable-N",
// never over an earlier one, so that the store can start afresh without
// losing what the user may still want to recover by hand. The kept name, or
// none when nothing was there any more.
Result<std::optional<fs::path>> keep_aside(const fs::path& file) {
  // The first name is "NAME.unreadable", and later tries are "NAME.unreadable-2" up to
  // "NAME.unreadable-100"; no "-1" is made.
  for (int n = 1; n <= kAsideNames; ++n) {
    fs::path aside = file;
    aside += n == 1 ? ".unreadable" : ".unreadable-" + std::to_string(n);
    auto moved = rename_no_replace(file, aside);
    if (!moved.ok()) {
      // The file vanished before it could be moved, so there is nothing to keep. The caller then
      // starts from the defaults without a message.
      if (is_not_found(moved.error())) return std::optional<fs::path>();
      return moved.error();
    }
    // Any other outcome moves on to the next name.
    if (*moved == RenameOutcome::Done) return std::optional<fs::path>(aside);
  }
  return make_error("no free name to keep it beside");
}

// Creates any missing parent folders first, so a path such as "sub/settings.json" can be saved.
// The text is written through atomic_write as pretty JSON.
Status write_store_file(const fs::path& file, const Json& data) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return make_error("failed to save store " + path_text(file) + ": " + os_error(ec).text);
  auto st = atomic_write(file, to_pretty_json_text(data));
  if (!st.ok())
    return make_error("failed to save store " + path_text(file) + ": " + st.error().text);
  return ok_status();
}

ErrorText unknown_rid(int64_t rid) {
  return make_error("no store is open with resource id " + std::to_string(rid));
}

}  // namespace

Result<fs::path> app_data_dir(const std::string& identifier) {
  auto root = user_data_home();
  if (!root) return make_error("Could not determine application data directory");
  return *root / identifier;
}

// Both overloads return a pointer into stores_. Callers hold mu_ for as long as they use it,
// because close can erase the entry.
Result<StoreRegistry::Store*> StoreRegistry::open_store(int64_t rid) {
  auto it = stores_.find(rid);
  if (it == stores_.end()) return unknown_rid(rid);
  return &it->second;
}

Result<const StoreRegistry::Store*> StoreRegistry::open_store(int64_t rid) const {
  auto it = stores_.find(rid);
  if (it == stores_.end()) return unknown_rid(rid);
  return &it->second;
}

template <class F>
Status StoreRegistry::mutate(int64_t rid, F&& change) {
  // The change runs under the lock. With auto_save off, the edited copy is kept without touching
  // the file until save.
  std::lock_guard lock(mu_);
  TRY_ASSIGN(Store * s, open_store(rid));
  Json next = s->data;
  change(next);
  if (s->auto_save) {
    // The write comes before the assignment, so a failed write leaves s->data as it was and the
    // error goes back to the caller.
    TRY(write_store_file(s->file, next));
  }
  s->data = std::move(next);
  return ok_status();
}

Result<int64_t> StoreRegistry::load(const std::string& path, const Json& defaults, bool auto_save) {
  // The path is checked before locking, since this needs no shared state.
  TRY_ASSIGN(fs::path file, store_file(base_, path));
  std::lock_guard lock(mu_);
  // The match is on the path text as the page gave it. For an open path, this call's defaults and
  // auto_save are ignored.
  for (const auto& [rid, s] : stores_)
    if (s.path == path) return rid;
  auto read = read_store_file(file, defaults);
  if (!read.ok()) {
    // A file that cannot be read as a store (not JSON, empty, not an object,
    // a folder) must not stop the page from starting: it is kept aside and
    // the store starts from the defaults, to be written at the next change.
    auto kept = keep_aside(file);
    // Any read failure, not only bad content, leads here. When the file cannot even be moved, load
    // fails with both reasons.
    if (!kept.ok())
      return make_error(read.error().text + "; it could not be kept aside: " + kept.error().text);
    if (*kept)
      std::fprintf(stderr, "%s; kept as %s, starting from the defaults\n",
                   read.error().text.c_str(), path_text(**kept).c_str());
    read = defaults.is_object() ? defaults : Json::object();
  }
  Json data = std::move(*read);
  // Rids start at 1 and only grow, so a closed rid is never handed out again.
  int64_t rid = next_rid_++;
  // The normalised defaults are kept for reset and reload.
  stores_[rid] = Store{path, file, defaults.is_object() ? defaults : Json::object(),
                       std::move(data), auto_save};
  return rid;
}

std::optional<int64_t> StoreRegistry::find(const std::string& path) const {
  std::lock_guard lock(mu_);
  for (const auto& [rid, s] : stores_)
    if (s.path == path) return rid;
  return std::nullopt;
}

Result<Json> StoreRegistry::get(int64_t rid, const std::string& key) const {
  std::lock_guard lock(mu_);
  TRY_ASSIGN(const Store* s, open_store(rid));
  auto it = s->data.find(key);
  // A missing key and a key stored as null both answer null; has tells them apart.
  return it == s->data.end() ? Json(nullptr) : *it;
}

Result<bool> StoreRegistry::has(int64_t rid, const std::string& key) const {
  std::lock_guard lock(mu_);
  TRY_ASSIGN(const Store* s, open_store(rid));
  return s->data.contains(key);
}

Status StoreRegistry::set(int64_t rid, const std::string& key, Json value) {
  return mutate(rid, [&](Json& data) { data[key] = std::move(value); });
}

Result<bool> StoreRegistry::remove(int64_t rid, const std::string& key) {
  bool had = false;
  // had is set inside the change, so it reports the key even when the write then fails and the
  // removal is undone.
  TRY(mutate(rid, [&](Json& data) { had = data.erase(key) > 0; }));
  return had;
}

Status StoreRegistry::clear(int64_t rid) {
  // Empties the store rather than restoring the defaults; reset does that.
  return mutate(rid, [](Json& data) { data = Json::object(); });
}

Status StoreRegistry::reset(int64_t rid) {
  Json defaults;
  {
    // The defaults are copied under a lock that is released before mutate, because mu_ is not
    // recursive. If the rid is closed in between, mutate reports it unknown.
    std::lock_guard lock(mu_);
    TRY_ASSIGN(const Store* s, open_store(rid));
    defaults = s->defaults;
  }
  return mutate(rid, [&](Json& data) { data = std::move(defaults); });
}

Result<Json> StoreRegistry::keys(int64_t rid) const {
  std::lock_guard lock(mu_);
  TRY_ASSIGN(const Store* s, open_store(rid));
  Json out = Json::array();
  // Keys come in the Json object's own iteration order, and values and entries follow the same
  // order.
  for (auto it = s->data.begin(); it != s->data.end(); ++it) out.push_back(it.key());
  return out;
}

Result<Json> StoreRegistry::values(int64_t rid) const {
  std::lock_guard lock(mu_);
  TRY_ASSIGN(const Store* s, open_store(rid));
  Json out = Json::array();
  for (const auto& v : s->data) out.push_back(v);
  return out;
}

Result<Json> StoreRegistry::entries(int64_t rid) const {
  std::lock_guard lock(mu_);
  TRY_ASSIGN(const Store* s, open_store(rid));
  Json out = Json::array();
  for (auto it = s->data.begin(); it != s->data.end(); ++it)
    out.push_back(Json::array({it.key(), *it}));
  return out;
}

Result<int64_t> StoreRegistry::length(int64_t rid) const {
  std::lock_guard lock(mu_);
  TRY_ASSIGN(const Store* s, open_store(rid));
  // Counts top-level keys only.
  return static_cast<int64_t>(s->data.size());
}

Status StoreRegistry::reload(int64_t rid) {
  std::lock_guard lock(mu_);
  TRY_ASSIGN(Store * s, open_store(rid));
  // A read error here leaves the data untouched and moves nothing aside, unlike load. A missing
  // file resets the store to its defaults.
  TRY_ASSIGN(Json data, read_store_file(s->file, s->defaults));
  s->data = std::move(data);
  return ok_status();
}

Status StoreRegistry::save(int64_t rid) {
  std::lock_guard lock(mu_);
  TRY_ASSIGN(Store * s, open_store(rid));
  // Writes whether or not auto_save is on.
  return write_store_file(s->file, s->data);
}

Status StoreRegistry::close(int64_t rid) {
  std::lock_guard lock(mu_);
  if (stores_.erase(rid) == 0) return unknown_rid(rid);
  return ok_status();
}

// Each handler captures stores by reference, so the registry must outlive the host's use of these
// commands.
void add_store_plugin(PluginHost& host, StoreRegistry& stores) {
  using Handler = Result<Json> (*)(StoreRegistry&, const PluginArgs&);
  auto add = [&](const char* command, Handler body) {
    // The full command name, such as "plugin:store|load", is given to PluginArgs with the
    // arguments.
    std::string name = std::string("plugin:store|") + command;
    host.add("store", command, [&stores, body, name](const Json& args, const CallContext&) {
      return body(stores, PluginArgs(name, args));
    });
  };
  add("load", [](StoreRegistry& s, const PluginArgs& a) -> Result<Json> {
    TRY_ASSIGN(std::string path, a.str("path"));
    Json defaults = Json::object();
    bool auto_save = true;
    if (a.has("defaults")) {
      TRY_ASSIGN(const Json* d, a.any("defaults"));
      // A null defaults counts as absent; any other non-object is refused.
      if (!d->is_null() && !d->is_object()) return a.fail("defaults", "expected a map");
      if (d->is_object()) defaults = *d;
    }
    if (a.has("autoSave")) {
      TRY_ASSIGN(auto_save, a.boolean("autoSave"));
    }
    TRY_ASSIGN(int64_t rid, s.load(path, defaults, auto_save));
    return Json(rid);
  });
  add("get_store", [](StoreRegistry& s, const PluginArgs& a) -> Result<Json> {
    TRY_ASSIGN(std::string path, a.str("path"));
    auto rid = s.find(path);
    // Looks up an open store only and never opens one.
    return rid ? Json(*rid) : Json(nullptr);
  });
  add("get", [](StoreRegistry& s, const PluginArgs& a) -> Result<Json> {
    TRY_ASSIGN(int64_t rid, a.integer("rid"));
    TRY_ASSIGN(std::string key, a.str("key"));
    return s.get(rid, key);
  });
  add("has", [](StoreRegistry& s, const PluginArgs& a) -> Result<Json> {
    TRY_ASSIGN(int64_t rid, a.integer("rid"));
    TRY_ASSIGN(std::string key, a.str("key"));
    TRY_ASSIGN(bool has, s.has(rid, key));
    return Json(has);
  });
  add("set", [](StoreRegistry& s, const PluginArgs& a) -> Result<Json> {
    TRY_ASSIGN(int64_t rid, a.integer("rid"));
    TRY_ASSIGN(std::string key, a.str("key"));
    TRY_ASSIGN(const Json* value, a.any("value"));
    TRY(s.set(rid, key, *value));
    return Json(nullptr);
  });
  add("delete", [](StoreRegistry& s, const PluginArgs& a) -> Result<Json> {
    TRY_ASSIGN(int64_t rid, a.integer("rid"));
    TRY_ASSIGN(std::string key, a.str("key"));
    TRY_ASSIGN(bool had, s.remove(rid, key));
    return Json(had);
  });
  add("clear", [](StoreRegistry& s, const PluginArgs& a) -> Result<Json> {
    TRY_ASSIGN(int64_t rid, a.integer("rid"));
    TRY(s.clear(rid));
    return Json(nullptr);
  });
  add("reset", [](StoreRegistry& s, const PluginArgs& a) -> Result<Json> {
    TRY_ASSIGN(int64_t rid, a.integer("rid"));
    TRY(s.reset(rid));
    return Json(nullptr);
  });
  add("keys", [](StoreRegistry& s, const PluginArgs& a) -> Result<Json> {
    TRY_ASSIGN(int64_t rid, a.integer("rid"));
    return s.keys(rid);
  });
  add("values", [](StoreRegistry& s, const PluginArgs& a) -> Result<Json> {
    TRY_ASSIGN(int64_t rid, a.integer("rid"));
    return s.values(rid);
  });
  add("entries", [](StoreRegistry& s, const PluginArgs& a) -> Result<Json> {
    TRY_ASSIGN(int64_t rid, a.integer("rid"));
    return s.entries(rid);
  });
  add("length", [](StoreRegistry& s, const PluginArgs& a) -> Result<Json> {
    TRY_ASSIGN(int64_t rid, a.integer("rid"));
    TRY_ASSIGN(int64_t n, s.length(rid));
    return Json(n);
  });
  add("reload", [](StoreRegistry& s, const PluginArgs& a) -> Result<Json> {
    TRY_ASSIGN(int64_t rid, a.integer("rid"));
    TRY(s.reload(rid));
    return Json(nullptr);
  });
  add("save", [](StoreRegistry& s, const PluginArgs& a) -> Result<Json> {
    TRY_ASSIGN(int64_t rid, a.integer("rid"));
    TRY(s.save(rid));
    return Json(nullptr);
  });
}

}  // namespace penmoor::shell
