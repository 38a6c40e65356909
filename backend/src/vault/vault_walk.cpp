/*
 * Walks a vault folder one level or recursively, handing out one entry per call of next_walk_entry
 * from a stack of frames, one per folder being read. A yielded folder is only entered at the start
 * of the following call, so skip_children can cancel that in between. When more than kOpenFolders
 * folders would be open, close_shallowest reads the rest of the shallowest listing below the top
 * into memory and closes it, and reopen_top opens it again by name once the walk climbs back. The
 * walk_step functions decide, per entry and per folder opened, whether to yield, drop, skip or
 * fail.
 */
#include "vault/vault_walk.h"

#include <cerrno>
#include <climits>
#include <iostream>

#include "common/json.h"
#include "vault/paths.h"

namespace penmoor {

namespace {

// The longest path the system takes, its terminating NUL included: an
// entry with a longer one can be listed through its folder but never
// opened, moved or read by its path, as every other command does.
const std::size_t kPathBytes = sys::longest_path_bytes();

// Only folders with these names are passed over; a file named so is yielded like any other.
bool is_recovery_name(std::string_view name) { return name == ".trash" || name == ".snapshots"; }

}  // namespace

namespace walk_step {

// "a" and "b" give "a/b", "a/" gives "a/b" too, and an empty dir gives "/b".
std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

ErrorText failure(const std::string& path, int err) {
  return make_error("IO error for operation on " + lossy_utf8(path) + ": " + os_error_text(err));
}

void log_skipped(const std::string& path, int err) {
  std::cerr << "Skipped " << lossy_utf8(path) << ": " << os_error_text(err) << std::endl;
}

// A Judged starts as Drop, so each early return without a verdict passes the entry over silently.
Judged judge_listed(sys::Folder& dir, const std::string& dir_path, std::string_view name,
                    sys::EntryKind kind) {
  Judged j;
  j.is_dir = kind == sys::EntryKind::Folder;
  // An Unknown kind is settled by a stat of the entry itself, links not followed, so a link to a
  // folder counts as a file.
  if (kind == sys::EntryKind::Unknown) {
    auto info = dir.child_times(name, sys::Links::NoFollow);
    if (!info.ok()) {
      j.err = info.code();
      if (j.err == ENOENT) return j;  // removed since it was listed
      j.verdict = j.err == ENAMETOOLONG ? Verdict::Skip : Verdict::Fail;
      return j;
    }
    j.is_dir = info->kind == sys::FileKind::Folder;
  }
  if (j.is_dir && is_recovery_name(name)) return j;
  const bool slash = !dir_path.empty() && dir_path.back() == '/';
  // kPathBytes counts the NUL, hence >=: with 4096, a 4090-byte dir without a trailing slash and a
  // 5-byte name give 4090+1+5 = 4096 and are skipped.
  if (dir_path.size() + (slash ? 0 : 1) + name.size() >= kPathBytes) {
    j.verdict = Verdict::Skip;
    j.err = ENAMETOOLONG;
    return j;
  }
  j.verdict = Verdict::Yield;
  return j;
}

Verdict judge_entering(int err) {
  if (err == 0) return Verdict::Yield;
  // ENOTDIR and ELOOP mean the name now holds a file or a link, which opening without following
  // links refuses.
  if (err == ENOENT || err == ENOTDIR || err == ELOOP) return Verdict::Drop;
  return err == ENAMETOOLONG ? Verdict::Skip : Verdict::Fail;
}

}  // namespace walk_step

using walk_step::join;
using walk_step::kOpenFolders;

std::string child_norm_path(const std::string& dir_norm, std::string_view name) {
  // Names are almost always valid UTF-8 without a backslash, and then the
  // joined text is already normal.
  if (!name.empty() && name.find('\\') == std::string_view::npos && is_valid_utf8(name)) {
    std::string out;
    out.reserve(dir_norm.size() + 1 + name.size());
    out = dir_norm;
    // Keeps the root "/" from becoming "//name".
    if (out != "/") out.push_back('/');
    out.append(name);
    return out;
  }
  // An empty name, a backslash or invalid UTF-8 take the full normalisation of the lossily
  // converted text.
  return normalize_path(dir_norm + "/" + lossy_utf8(name));
}

std::string WalkEntry::path() const { return join(*dir_path, name); }

std::string WalkEntry::norm_path() const { return child_norm_path(*dir_norm, name); }

VaultWalk::VaultWalk(std::string root, WalkDepth depth) : root_(std::move(root)), depth_(depth) {}

ErrorText VaultWalk::fail(const std::string& path, int err) const {
  // One-level listings answer the bare system error; recursive ones frame it with the path.
  if (depth_ == WalkDepth::OneLevel) return os_error(err);
  return walk_step::failure(path, err);
}

void VaultWalk::skip(const std::string& path, const std::string& norm, int err) {
  walk_step::log_skipped(path, err);
  skipped_.push_back(norm);
}

Status VaultWalk::open_root() {
  auto dir = sys::current().open_folder(sys::os_path(root_));
  if (!dir.ok()) {
    // The root of a recursive walk is not an entry; a file there has no
    // contents to yield.
    if (dir.code() == ENOTDIR && depth_ == WalkDepth::Recursive) return ok_status();
    return fail(root_, dir.code());
  }
  Frame root;
  root.dir = std::move(dir).value();
  root.path = root_;
  root.norm = normalize_path(lossy_utf8(root_));
  // Serials come from a counter that only grows, so no two folders of one walk share one, even
  // after a frame is popped.
  root.serial = folders_++;
  frames_.push_back(std::move(root));
  ++open_;
  return ok_status();
}

Status VaultWalk::enter_pending() {
  const Frame& top = frames_.back();
  // name_ and the top frame are still those of the entry just yielded, since the pending folder is
  // entered before anything else is read.
  std::string path = join(top.path, name_);
  std::string norm = child_norm_path(top.norm, name_);
  auto dir = top.dir->open_child(name_);
  switch (walk_step::judge_entering(dir.code())) {
    case walk_step::Verdict::Yield:
      break;
    case walk_step::Verdict::Drop:
      return ok_status();
    case walk_step::Verdict::Skip:
      skip(path, norm, dir.code());
      return ok_status();
    case walk_step::Verdict::Fail:
      return fail(path, dir.code());
  }
  Frame child;
  child.dir = std::move(dir).value();
  child.path = std::move(path);
  child.norm = std::move(norm);
  child.serial = folders_++;
  child.name = name_;
  frames_.push_back(std::move(child));
  ++open_;
  while (open_ > kOpenFolders) TRY(close_shallowest());
  return ok_status();
}

Status VaultWalk::close_shallowest() {
  // The top frame is never closed, it is the one being read; closing the shallowest keeps the
  // closed frames a run from the root downward.
  for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
    Frame& f = frames_[i];
    if (!f.dir) continue;
    if (!f.listed) {
      while (true) {
        auto next = f.dir->next();
        if (!next.ok()) return fail(f.path, next.code());
        if (!*next) break;
        // The listing is copied whole because a reopened folder would list from its start again.
        f.rest.push_back(Listed{std::string((*next)->name), (*next)->kind});
      }
      f.listed = true;
    }
    f.dir.reset();
    --open_;
    return ok_status();
  }
  return ok_status();
}

Status VaultWalk::reopen_top() {
  const std::size_t top = frames_.size() - 1;
  std::size_t from = top;  // the first frame to open again
  while (from > 0 && !frames_[from - 1].dir) --from;
  if (from == 0) {
    auto dir = sys::current().open_folder(sys::os_path(root_));
    if (!dir.ok()) {
      if (dir.code() != ENOENT && dir.code() != ENOTDIR) return fail(root_, dir.code());
      // With no frames left, next_walk_entry returns nullptr as at a normal end.
      frames_.clear();  // the root went away during the walk
      open_ = 0;
      return ok_status();
    }
    frames_[0].dir = std::move(dir).value();
    ++open_;
    from = 1;
  }
  // One name at a time, links not followed, as the walk first came down.
  for (std::size_t k = from; k <= top; ++k) {
    auto dir = frames_[k - 1].dir->open_child(frames_[k].name);
    if (!dir.ok()) {
      int err = dir.code();
      if (err != ENOENT && err != ENOTDIR && err != ELOOP) return fail(frames_[k].path, err);
      // Moved or removed during the walk: what was left of it is gone.
      frames_.resize(k);
      return ok_status();
    }
    frames_[k].dir = std::move(dir).value();
    ++open_;
    while (open_ > kOpenFolders) TRY(close_shallowest());
  }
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
  auto pop = [&w] {
    // open_ counts only frames whose folder is open, so a closed one popped leaves it alone.
    if (w.frames_.back().dir) --w.open_;
    w.frames_.pop_back();
  };
  while (!w.frames_.empty()) {
    VaultWalk::Frame& top = w.frames_.back();
    if (top.listed && top.at == top.rest.size()) {
      pop();
      continue;
    }
    // Even a fully listed frame needs its folder open, for judge_listed's stat and for
    // WalkEntry::dir.
    if (!top.dir) {
      TRY(w.reopen_top());
      continue;
    }
    std::string_view name;
    sys::EntryKind kind = sys::EntryKind::Other;
    if (top.listed) {
      const VaultWalk::Listed& l = top.rest[top.at++];
      name = l.name;
      kind = l.kind;
    } else {
      auto next = top.dir->next();
      if (!next.ok()) return w.fail(top.path, next.code());
      if (!*next) {
        pop();
        continue;
      }
      name = (*next)->name;
      kind = (*next)->kind;
    }
    const walk_step::Judged j = walk_step::judge_listed(*top.dir, top.path, name, kind);
    switch (j.verdict) {
      case walk_step::Verdict::Yield:
        break;
      case walk_step::Verdict::Drop:
        continue;
      case walk_step::Verdict::Skip:
        w.skip(join(top.path, name), child_norm_path(top.norm, name), j.err);
        continue;
      case walk_step::Verdict::Fail:
        return w.fail(join(top.path, name), j.err);
    }
    const bool is_dir = j.is_dir;
    // name views the listing's buffer or a Listed string, either of which the next call may move
    // or free; name_ keeps it for the entry and for enter_pending.
    w.name_.assign(name);
    w.entry_.dir_path = &top.path;
    w.entry_.dir_norm = &top.norm;
    w.entry_.name = w.name_;
    w.entry_.is_dir = is_dir;
    w.entry_.dir = top.dir.get();
    w.entry_.dir_serial = top.serial;
    // A one-level walk never descends, and neither does one whose folder was replaced by a link.
    w.descend_ = is_dir && w.depth_ == WalkDepth::Recursive;
    return &w.entry_;
  }
  return static_cast<const WalkEntry*>(nullptr);
}

}  // namespace penmoor
