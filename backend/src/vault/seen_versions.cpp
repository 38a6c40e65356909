#include "vault/seen_versions.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "system/system.h"
#include "vault/paths.h"

namespace penmoor {

namespace {

struct Version {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_sec = 0;
  int64_t modified_nsec = 0;
  bool operator==(const Version&) const = default;
};

struct SeenVersions {
  std::mutex lock;
  std::map<std::string, Version> by_path;
};

SeenVersions& seen() {
  static SeenVersions s;
  return s;
}

std::optional<Version> version_on_disk(std::string_view path) {
  auto info = sys::current().stat(sys::os_path(path), sys::Links::Follow);
  if (!info.ok()) return std::nullopt;
  return Version{info->device, info->inode, info->size, info->modified_sec, info->modified_nsec};
}

}  // namespace

void remember_note_version(std::string_view path) {
  std::optional<Version> now = version_on_disk(path);
  std::string key = normalize_path(path);
  auto& s = seen();
  std::lock_guard guard(s.lock);
  if (now)
    s.by_path[key] = *now;
  else
    s.by_path.erase(key);
}

bool changed_since_seen(std::string_view path) {
  std::optional<Version> now = version_on_disk(path);
  if (!now) return false;
  std::string key = normalize_path(path);
  auto& s = seen();
  std::lock_guard guard(s.lock);
  auto it = s.by_path.find(key);
  return it != s.by_path.end() && !(it->second == *now);
}

}  // namespace penmoor
