/*
 * Keeps one process-wide map, behind a mutex, from a note's normalised path text to the file
 * version and header title last seen there. remember_note_version writes the map;
 * changed_since_seen and gone_since_seen compare the disk against it. Each stat runs before the
 * lock is taken, so the lock guards only the map.
 */
#include "vault/seen_versions.h"

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>

#include "note_meta/note_header.h"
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
  // Any field that differs is a change, such as the same size with another mtime nanosecond, or
  // the same times with another inode.
  bool operator==(const Version&) const = default;
};

struct Seen {
  Version version;
  std::optional<std::string> title;
};

struct SeenVersions {
  std::mutex lock;
  std::map<std::string, Seen> by_path;
};

SeenVersions& seen() {
  // A function-local static, initialised once even when several threads call at the same time.
  static SeenVersions s;
  return s;
}

sys::OsResult<sys::FileInfo> stat_note(const VaultPath& path) {
  return sys::current().stat(path.os(), sys::Links::Follow);
}

std::optional<Version> version_on_disk(const VaultPath& path) {
  auto info = stat_note(path);
  if (!info.ok()) return std::nullopt;
  return Version{info->device, info->inode, info->size, info->modified_sec, info->modified_nsec};
}

}  // namespace

void remember_note_version(const VaultPath& path, std::optional<std::string_view> text) {
  std::optional<Version> now = version_on_disk(path);
  const std::string& key = path.text();
  auto& s = seen();
  std::lock_guard guard(s.lock);
  if (!now) {
    s.by_path.erase(key);
    return;
  }
  Seen& entry = s.by_path[key];
  entry.version = *now;
  if (text) {
    auto header = parse_note_header(*text);
    // A text whose header does not parse clears the title to none; a call without text leaves the
    // title as it was.
    entry.title = header ? std::optional(std::move(header->title)) : std::nullopt;
  }
}

bool changed_since_seen(const VaultPath& path) {
  std::optional<Version> now = version_on_disk(path);
  if (!now) return false;
  const std::string& key = path.text();
  auto& s = seen();
  std::lock_guard guard(s.lock);
  auto it = s.by_path.find(key);
  return it != s.by_path.end() && !(it->second.version == *now);
}

std::optional<GoneNote> gone_since_seen(const VaultPath& path) {
  auto info = stat_note(path);
  // Only ENOENT means gone: a permission or other stat error gives none, as a file still present
  // does.
  if (info.ok() || info.code() != ENOENT) return std::nullopt;
  const std::string& key = path.text();
  auto& s = seen();
  std::lock_guard guard(s.lock);
  auto it = s.by_path.find(key);
  if (it == s.by_path.end()) return std::nullopt;
  return GoneNote{it->second.title};
}

}  // namespace penmoor
