/*
 * Chooses the process-wide System and builds listing and tree walks on open_folder. current()
 * answers a System installed by ScopedSystem, else platform(). ScopedSystem restores the pointer
 * it replaced, so nested scopes must end in reverse order. list_folder and walk_tree both read a
 * Folder's next() until it answers none. walk_tree recurses through walk_below, visiting each
 * entry before entering it.
 */
#include "system/system.h"

#include <atomic>
#include <cerrno>

namespace penmoor::sys {

namespace {

// Null means no test System is installed, so current() falls back to platform().
std::atomic<System*> g_installed{nullptr};

OsStatus walk_below(Folder& dir, const fs::path& path, Unreadable unreadable,
                    const std::function<void(const fs::path&, bool)>& visit) {
  while (true) {
    auto next = dir.next();
    if (!next.ok()) return OsStatus::failure(next.code());
    if (!*next) return {};
    // Copied because the entry's name is valid only until the next call of next().
    const std::string name((*next)->name);
    bool is_folder = (*next)->kind == EntryKind::Folder;
    // A listing that cannot tell the kind is checked without following links, so a link to a
    // folder is never entered.
    if ((*next)->kind == EntryKind::Unknown) {
      auto info = dir.child_times(name, Links::NoFollow);
      if (!info.ok()) return OsStatus::failure(info.code());
      is_folder = info->kind == FileKind::Folder;
    }
    const fs::path entry = path / os_path(name);
    visit(entry, is_folder);
    if (!is_folder) continue;
    auto sub = dir.open_child(name);
    if (!sub.ok()) {
      // Skip spares only EACCES. Any other failure ends the whole walk.
      if (unreadable == Unreadable::Skip && sub.code() == EACCES) continue;
      return OsStatus::failure(sub.code());
    }
    if (OsStatus st = walk_below(**sub, entry, unreadable, visit); !st.ok()) return st;
  }
}

}  // namespace

System& current() {
  System* s = g_installed.load(std::memory_order_acquire);
  return s ? *s : platform();
}

ScopedSystem::ScopedSystem(System& sys) : previous_(g_installed.exchange(&sys)) {}

ScopedSystem::~ScopedSystem() { g_installed.store(previous_); }

OsResult<FolderNames> System::list_folder(const fs::path& path) {
  auto dir = open_folder(path);
  if (!dir.ok()) return OsStatus::failure(dir.code());
  FolderNames out;
  while (true) {
    auto next = (*dir)->next();
    if (!next.ok()) {
      // The names read so far are kept, and failed records why the listing stopped.
      out.failed = next.code();
      break;
    }
    if (!*next) break;
    out.names.emplace_back((*next)->name);
  }
  return out;
}

OsStatus System::walk_tree(const fs::path& root, Unreadable unreadable,
                           const std::function<void(const fs::path&, bool)>& visit) {
  auto dir = open_folder(root);
  if (!dir.ok()) {
    if (unreadable == Unreadable::Skip && dir.code() == EACCES) return {};
    return OsStatus::failure(dir.code());
  }
  return walk_below(**dir, root, unreadable, visit);
}

}  // namespace penmoor::sys
