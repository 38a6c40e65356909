// The trash's layout and records. "<data folder>/.trash/<id>/" holds one
// deleted item: its manifest "meta.json" (a pretty-printed TrashMeta) and
// the item itself under the name it had. The folder tree is the whole
// state; every reader tolerates half-made or tampered item folders.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "db/index_rows.h"
#include "db/sqlite.h"

namespace penmoor {

namespace fs = std::filesystem;

inline constexpr const char* kTrashDirName = ".trash";
inline constexpr const char* kTrashMetaName = "meta.json";

// The manifest of one trashed item.
struct TrashMeta {
  uint32_t version = 1;
  std::string original_path;  // normalised
  std::string kind;           // "file" or "folder"
  std::string title;
  int64_t deleted_at = 0;      // whole seconds
  std::vector<NoteNode> rows;  // the item's saved index rows, as stored
};

// One entry of the trash listing.
struct TrashItem {
  std::string id;
  std::string original_path;
  std::string title;
  std::string kind;
  int64_t deleted_at = 0;
};

// Per-run sequence that keeps ids of the same millisecond apart.
std::atomic<uint64_t>& TRASH_SEQ();

// "{millis}-{seq}": the current time in ms (0 before 1970), then the next
// value of TRASH_SEQ.
std::string next_trash_id();

// "<base>/.trash".
fs::path trash_root(const fs::path& base);

// Pretty JSON of the manifest, keys in field order.
std::string write_trash_meta(const TrashMeta& meta);

// The manifest of an item folder, or none when it is missing, unreadable,
// malformed (a repeated or missing key, a wrong type) or names paths that
// no deletion could have recorded.
std::optional<TrashMeta> read_trash_meta(const fs::path& item_dir);

// Parses a manifest text under the rules of read_trash_meta.
std::optional<TrashMeta> parse_trash_meta(std::string_view text);

// The first entry of the item folder that is not the manifest, or none.
std::optional<fs::path> find_trash_payload(const fs::path& item_dir);

// The item folders in .trash (links to folders count), in listing order.
std::vector<fs::path> list_trash_dirs(const fs::path& base);

// Not empty, not "." or "..", no '/', '\' or NUL.
bool is_valid_trash_id(std::string_view id);

Json trash_item_json(const TrashItem& item);

}  // namespace penmoor
