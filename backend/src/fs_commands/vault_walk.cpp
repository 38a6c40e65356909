#include "fs_commands/vault_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "common/json.h"
#include "fs_commands/paths.h"

namespace penmoor {

namespace {

std::atomic<WalkOpenHook> g_open_hook{nullptr};

std::string join_native(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

bool is_recovery_name(std::string_view name) { return name == ".trash" || name == ".snapshots"; }

}  // namespace

void set_walk_open_hook_for_testing(WalkOpenHook hook) { g_open_hook.store(hook); }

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

VaultWalk::~VaultWalk() {
  for (auto& f : frames_) closedir(f.dir);
}

ErrorText VaultWalk::fail(const std::string& path, int err) const {
  if (depth_ == WalkDepth::OneLevel) return os_error(err);
  return make_error("IO error for operation on " + lossy_utf8(path) + ": " + os_error_text(err));
}

Status VaultWalk::open_root() {
  if (root_.find('\0') != std::string::npos) return fail(root_, EINVAL);
  int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // The root of a recursive walk is not an entry; a file there has no
    // contents to yield.
    if (errno == ENOTDIR && depth_ == WalkDepth::Recursive) return ok_status();
    return fail(root_, errno);
  }
  DIR* d = fdopendir(fd);
  if (!d) {
    int err = errno;
    ::close(fd);
    return fail(root_, err);
  }
  frames_.push_back(Frame{d, root_, normalize_path(lossy_utf8(root_)), folders_++});
  return ok_status();
}

Status VaultWalk::enter_pending() {
  const Frame& top = frames_.back();
  std::string path = join_native(top.path, name_);
  WalkOpenHook hook = g_open_hook.load();
  int fd = hook ? hook(dirfd(top.dir), name_.c_str())
                : ::openat(dirfd(top.dir), name_.c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Replaced by a link or a file, or gone, since it was listed: there is
    // nothing to enter any more.
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return ok_status();
    return fail(path, errno);
  }
  DIR* d = fdopendir(fd);
  if (!d) {
    int err = errno;
    ::close(fd);
    return fail(path, err);
  }
  std::string norm = child_norm_path(top.norm, name_);
  frames_.push_back(Frame{d, std::move(path), std::move(norm), folders_++});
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
    errno = 0;
    struct dirent* de = readdir(top.dir);
    if (!de) {
      if (errno != 0) return w.fail(top.path, errno);
      closedir(top.dir);
      w.frames_.pop_back();
      continue;
    }
    std::string_view name(de->d_name);
    if (name == "." || name == "..") continue;
    bool is_dir = de->d_type == DT_DIR;
    if (de->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (fstatat(dirfd(top.dir), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // removed since it was listed
        return w.fail(join_native(top.path, name), errno);
      }
      is_dir = S_ISDIR(st.st_mode);
    }
    if (is_dir && is_recovery_name(name)) continue;
    w.name_.assign(name);
    w.entry_.dir_path = &top.path;
    w.entry_.dir_norm = &top.norm;
    w.entry_.name = w.name_;
    w.entry_.is_dir = is_dir;
    w.entry_.dir_fd = dirfd(top.dir);
    w.entry_.dir_serial = top.serial;
    w.descend_ = is_dir && w.depth_ == WalkDepth::Recursive;
    return &w.entry_;
  }
  return static_cast<const WalkEntry*>(nullptr);
}

}  // namespace penmoor
