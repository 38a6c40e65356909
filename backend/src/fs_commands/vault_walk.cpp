/*
 * Walks a folder, one level or recursively, yielding one entry per call. VaultWalk keeps a stack
 * of open folder frames: next_walk_entry reads the top frame and pops it when it runs out, and
 * when it yields a folder in a recursive walk it sets descend_, so the next call first opens that
 * folder as a new frame. The yielded WalkEntry points into the walk's own frames and name buffer,
 * so it holds only until the next call. Folders named .trash or .snapshots are passed over with
 * everything below them.
 */
#include "fs_commands/vault_walk.h"

#include <cerrno>

#include "common/json.h"
#include "fs_commands/paths.h"

namespace penmoor {

namespace {

std::string join_native(const std::string& dir, std::string_view name) {
  std::string out = dir;
  // An empty dir or one already ending in '/' gets no second slash: "/" and "a" join as "/a".
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

bool is_recovery_name(std::string_view name) { return name == ".trash" || name == ".snapshots"; }

}  // namespace

std::string child_norm_path(const std::string& dir_norm, std::string_view name) {
  // Names are almost always valid UTF-8 without a backslash, and then the
  // joined text is already normal.
  if (!name.empty() && name.find('\\') == std::string_view::npos && is_valid_utf8(name)) {
    std::string out;
    out.reserve(dir_norm.size() + 1 + name.size());
    out = dir_norm;
    if (out != "/") out.push_back('/');
    out.append(name);
    return out;
  }
  return normalize_path(dir_norm + "/" + lossy_utf8(name));
}

std::string WalkEntry::path() const { return join_native(*dir_path, name); }

std::string WalkEntry::norm_path() const { return child_norm_path(*dir_norm, name); }

VaultWalk::VaultWalk(std::string root, WalkDepth depth) : root_(std::move(root)), depth_(depth) {}

ErrorText VaultWalk::fail(const std::string& path, int err) const {
  // A one-level walk answers the bare OS error; a recursive one names the path it failed on.
  if (depth_ == WalkDepth::OneLevel) return os_error(err);
  return make_error("IO error for operation on " + lossy_utf8(path) + ": " + os_error_text(err));
}

Status VaultWalk::open_root() {
  auto dir = sys::current().open_folder(root_);
  if (!dir.ok()) {
    // The root of a recursive walk is not an entry; a file there has no
    // contents to yield.
    if (dir.code() == ENOTDIR && depth_ == WalkDepth::Recursive) return ok_status();
    return fail(root_, dir.code());
  }
  frames_.push_back(
      Frame{std::move(dir).value(), root_, normalize_path(lossy_utf8(root_)), folders_++});
  return ok_status();
}

Status VaultWalk::enter_pending() {
  const Frame& top = frames_.back();
  auto dir = top.dir->open_child(name_);
  if (!dir.ok()) {
    // Replaced by a link or a file, or gone, since it was listed: there is
    // nothing to enter any more.
    int err = dir.code();
    if (err == ENOENT || err == ENOTDIR || err == ELOOP) return ok_status();
    return fail(join_native(top.path, name_), err);
  }
  std::string path = join_native(top.path, name_);
  std::string norm = child_norm_path(top.norm, name_);
  frames_.push_back(Frame{std::move(dir).value(), std::move(path), std::move(norm), folders_++});
  return ok_status();
}

Result<const WalkEntry*> next_walk_entry(VaultWalk& w) {
  if (!w.started_) {
    w.started_ = true;
    TRY(w.open_root());
  }
  if (w.descend_) {
    w.descend_ = false;
    TRY(w.enter_pending());
  }
  while (!w.frames_.empty()) {
    VaultWalk::Frame& top = w.frames_.back();
    auto next = top.dir->next();
    if (!next.ok()) return w.fail(top.path, next.code());
    // An exhausted frame is closed and the walk resumes in its parent.
    if (!*next) {
      w.frames_.pop_back();
      continue;
    }
    const sys::FolderEntry& de = **next;
    bool is_dir = de.kind == sys::EntryKind::Folder;
    // When the listing does not tell the kind, a stat without following links decides, so a link
    // to a folder is yielded as a non-folder and never entered.
    if (de.kind == sys::EntryKind::Unknown) {
      auto info = top.dir->child_times(de.name, sys::Links::NoFollow);
      if (!info.ok()) {
        if (info.code() == ENOENT) continue;  // removed since it was listed
        return w.fail(join_native(top.path, de.name), info.code());
      }
      is_dir = info->kind == sys::FileKind::Folder;
    }
    if (is_dir && is_recovery_name(de.name)) continue;
    w.name_.assign(de.name);
    w.entry_.dir_path = &top.path;
    w.entry_.dir_norm = &top.norm;
    w.entry_.name = w.name_;
    w.entry_.is_dir = is_dir;
    w.entry_.dir = top.dir.get();
    w.entry_.dir_serial = top.serial;
    // The folder is opened at the start of the next call, not here.
    w.descend_ = is_dir && w.depth_ == WalkDepth::Recursive;
    return &w.entry_;
  }
  return static_cast<const WalkEntry*>(nullptr);
}

}  // namespace penmoor
