// The settings store: key-value stores, each kept as one JSON object in a
// file under the application's data folder ($XDG_DATA_HOME/IDENTIFIER, e.g.
// ~/.local/share/com.penmoornotes.app/settings.json). A store is opened by
// its path relative to that folder and then named by a resource id. Every
// write replaces the file atomically; with automatic saving on (the
// default) each change is written at once, and a change whose write fails
// is undone, so the store keeps its old value. A file that cannot be read as
// a store (not JSON, empty, not an object, a folder) is renamed aside to
// "NAME.unreadable" (or "NAME.unreadable-N", never over an earlier one) when
// the store is opened, which then starts from the defaults. Thread-safe.
//
// Page commands (arguments -> answer):
//   load {path, defaults?: object, autoSave?: bool} -> rid (the same rid for
//        a path that is already open)
//   get_store {path} -> rid or null
//   get {rid, key} -> value or null     has {rid, key} -> bool
//   set {rid, key, value} -> null       delete {rid, key} -> bool (had it)
//   clear {rid} -> null                 reset {rid} -> null (the defaults)
//   keys / values / entries ([key, value] pairs) / length {rid}
//   reload {rid} -> null (reads the file again)   save {rid} -> null
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/result.h"

namespace penmoor::shell {

class PluginHost;

// $XDG_DATA_HOME/IDENTIFIER ($XDG_DATA_HOME defaulting to ~/.local/share).
Result<std::filesystem::path> app_data_dir(const std::string& identifier);

class StoreRegistry {
 public:
  explicit StoreRegistry(std::filesystem::path base_dir) : base_(std::move(base_dir)) {}

  Result<int64_t> load(const std::string& path, const Json& defaults, bool auto_save);
  std::optional<int64_t> find(const std::string& path) const;

  Result<Json> get(int64_t rid, const std::string& key) const;
  Result<bool> has(int64_t rid, const std::string& key) const;
  Status set(int64_t rid, const std::string& key, Json value);
  Result<bool> remove(int64_t rid, const std::string& key);
  Status clear(int64_t rid);
  Status reset(int64_t rid);
  Result<Json> keys(int64_t rid) const;
  Result<Json> values(int64_t rid) const;
  Result<Json> entries(int64_t rid) const;
  Result<int64_t> length(int64_t rid) const;
  Status reload(int64_t rid);
  Status save(int64_t rid);
  // Forgets the resource id (unsaved changes of a store without automatic
  // saving are dropped, as after a restart).
  Status close(int64_t rid);

 private:
  struct Store {
    std::string path;
    std::filesystem::path file;
    Json defaults;
    Json data;
    bool auto_save = true;
  };

  Result<Store*> open_store(int64_t rid);
  Result<const Store*> open_store(int64_t rid) const;
  // Applies `change` to a copy and keeps it only when it could be written.
  template <class F>
  Status mutate(int64_t rid, F&& change);

  std::filesystem::path base_;
  mutable std::mutex mu_;
  std::map<int64_t, Store> stores_;
  int64_t next_rid_ = 1;
};

// Adds the store commands under the plugin name "store".
void add_store_plugin(PluginHost& host, StoreRegistry& stores);

}  // namespace penmoor::shell
