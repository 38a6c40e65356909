// The System of a POSIX platform (Linux: statx birth times, renameat2).
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "system/system.h"

namespace penmoor::sys {

namespace {

// Turns the errno of the call that just failed into a failure; a zero errno, which would read as
// success, becomes EIO so the result is always a failure.
OsStatus last_failure() { return OsStatus::failure(errno != 0 ? errno : EIO); }

// An empty error code means success; any other keeps its value, which for the standard library on
// POSIX is the errno of the failed call.
OsStatus failure_of(const std::error_code& ec) {
  if (!ec) return {};
  return OsStatus::failure(ec.value() != 0 ? ec.value() : EIO);
}

// A NUL would cut the path short: the call would land on another file.
bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Only the file-type bits of the mode count; sockets, FIFOs and devices all come out as Other.
FileKind kind_of(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFREG:
      return FileKind::Regular;
    case S_IFDIR:
      return FileKind::Folder;
    case S_IFLNK:
      return FileKind::Link;
    default:
      return FileKind::Other;
  }
}

// Seconds x 1000 + nanoseconds / 1,000,000 of the clock's reading.
int64_t millis_of(clockid_t clock) {
  struct timespec ts {};
  ::clock_gettime(clock, &ts);
  // Nanoseconds are truncated, not rounded: tv_sec 12 and tv_nsec 345,999,999 give 12,345. The
  // clock_gettime result is not checked; ts starts zeroed.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// The device packs the major number into the high 32 bits and the minor into the low 32.
// Permissions keep the low 12 mode bits (rwx plus setuid, setgid, sticky). Birth time is filled
// only when STATX_BTIME comes back in stx_mask; otherwise the born fields keep FileInfo's
// defaults.
FileInfo info_of(const struct statx& sx) {
  FileInfo i;
  i.kind = kind_of(sx.stx_mode);
  i.device = (static_cast<uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  i.inode = sx.stx_ino;
  i.permissions = sx.stx_mode & 07777;
  i.size = static_cast<int64_t>(sx.stx_size);
  i.modified_sec = sx.stx_mtime.tv_sec;
  i.modified_nsec = sx.stx_mtime.tv_nsec;
  if (sx.stx_mask & STATX_BTIME) {
    i.born_sec = sx.stx_btime.tv_sec;
    i.born_nsec = sx.stx_btime.tv_nsec;
  }
  return i;
}

// dirfd with a relative name stats inside that folder, AT_FDCWD with a plain path resolves it as
// usual, and a descriptor with "" and AT_EMPTY_PATH stats the open file itself.
OsResult<FileInfo> statx_at(int dirfd, const char* name, int flags, unsigned mask) {
  struct statx sx {};
  if (::statx(dirfd, name, flags, mask, &sx) != 0) return last_failure();
  return info_of(sx);
}

// A name as a C string, without a heap copy for the usual lengths (a walk
// stats every entry).
class CName {
 public:
  // Names under 256 bytes go into the inline buffer with their NUL. Longer ones go into big_,
  // which is then non-empty, so get() picks it. An empty name leaves big_ empty and yields "".
  explicit CName(std::string_view name) {
    if (name.size() < sizeof small_) {
      std::memcpy(small_, name.data(), name.size());
      small_[name.size()] = '\0';
    } else {
      big_.assign(name);
    }
  }
  const char* get() const { return big_.empty() ? small_ : big_.c_str(); }

 private:
  char small_[256];
  std::string big_;
};

// Plain stat asks for every field; child_times asks only for the type and the two times.
constexpr unsigned kAllFields = STATX_BASIC_STATS | STATX_BTIME;
constexpr unsigned kTimeFields = STATX_TYPE | STATX_MTIME | STATX_BTIME;

// Owns its descriptor. close() sets fd_ to -1 before closing, so the destructor never closes it a
// second time, even when close fails.
class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // Retries a call cut short by a signal. May answer fewer bytes than asked, and 0 at end of file.
  OsResult<std::size_t> read(char* buf, std::size_t size) override {
    while (true) {
      ssize_t n = ::read(fd_, buf, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return last_failure();
    }
  }

  // write may take only part of the bytes, so it loops until all are written. A write that accepts
  // nothing would loop forever and becomes EIO instead.
  OsStatus write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return last_failure();
      }
      if (n == 0) return OsStatus::failure(EIO);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  OsStatus sync() override { return ::fsync(fd_) == 0 ? OsStatus() : last_failure(); }

  // Stats the open descriptor, so the result describes the file that was opened even if its name
  // has since been replaced.
  OsResult<FileInfo> info() override {
    return statx_at(fd_, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME);
  }

  // Masking keeps file-type bits out of fchmod.
  OsStatus set_permissions(unsigned bits) override {
    return ::fchmod(fd_, bits & 07777) == 0 ? OsStatus() : last_failure();
  }

  OsStatus close() override {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? OsStatus() : last_failure();
  }

 private:
  int fd_;
};

class PosixFolder final : public Folder {
 public:
  explicit PosixFolder(DIR* dir) : dir_(dir) {}
  // closedir also closes the descriptor that fdopendir took over.
  ~PosixFolder() override { ::closedir(dir_); }

  // errno is cleared first because readdir answers null both at the end and on failure; only errno
  // tells them apart. Only DT_DIR is marked Folder. DT_UNKNOWN becomes Unknown, for the caller to
  // stat. Every other type, links included, is Other.
  OsResult<std::optional<FolderEntry>> next() override {
    while (true) {
      errno = 0;
      struct dirent* de = ::readdir(dir_);
      if (!de) {
        if (errno != 0) return last_failure();
        return std::optional<FolderEntry>();
      }
      std::string_view name(de->d_name);
      if (name == "." || name == "..") continue;
      FolderEntry e{name, EntryKind::Other};
      if (de->d_type == DT_DIR) e.kind = EntryKind::Folder;
      if (de->d_type == DT_UNKNOWN) e.kind = EntryKind::Unknown;
      return std::optional<FolderEntry>(e);
    }
  }

  OsResult<std::unique_ptr<Folder>> open_child(std::string_view name) override {
    CName n(name);
    // Opens relative to this folder. O_NOFOLLOW makes a symbolic link at the name fail instead of
    // leading elsewhere, and O_DIRECTORY makes anything but a folder fail.
    int fd = ::openat(::dirfd(dir_), n.get(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return last_failure();
    return adopt(fd);
  }

  OsResult<FileInfo> child_times(std::string_view name, Links links) override {
    CName n(name);
    // With Follow the link's target is stat'ed; otherwise the entry itself.
    return statx_at(::dirfd(dir_), n.get(), links == Links::Follow ? 0 : AT_SYMLINK_NOFOLLOW,
                    kTimeFields);
  }

  OsStatus remove_child_file(std::string_view name) override {
    CName n(name);
    // Flags 0: files only; a folder fails.
    return ::unlinkat(::dirfd(dir_), n.get(), 0) == 0 ? OsStatus() : last_failure();
  }

  // Takes ownership of fd. On success the DIR holds it. On failure errno is captured before close,
  // which could change it, and fd is closed.
  static OsResult<std::unique_ptr<Folder>> adopt(int fd) {
    DIR* d = ::fdopendir(fd);
    if (!d) {
      OsStatus failed = last_failure();
      ::close(fd);
      return failed;
    }
    return std::unique_ptr<Folder>(new PosixFolder(d));
  }

 private:
  DIR* dir_;
};

class PosixSystem final : public System {
 public:
  OsResult<std::unique_ptr<File>> open_read(const fs::path& path) override {
    if (has_nul(path.native())) return OsStatus::failure(EINVAL);
    // O_NONBLOCK keeps a FIFO named like a note from stalling a reader; it
    // has no effect on regular files.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return last_failure();
    return std::unique_ptr<File>(new PosixFile(fd));
  }

  OsResult<std::unique_ptr<File>> create_new(const fs::path& path) override {
    if (has_nul(path.native())) return OsStatus::failure(EINVAL);
    // O_EXCL and O_NOFOLLOW: nothing planted at the name, a link least of
    // all, is written through.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return last_failure();
    return std::unique_ptr<File>(new PosixFile(fd));
  }

  OsStatus sync_folder(const fs::path& path) override {
    if (has_nul(path.native())) return OsStatus::failure(EINVAL);
    // An empty path syncs the current folder. Syncing a folder makes a creation or rename inside
    // it durable.
    int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_failure();
    OsStatus st = ::fsync(fd) == 0 ? OsStatus() : last_failure();
    ::close(fd);
    return st;
  }

  OsStatus rename(const fs::path& from, const fs::path& to, Replace replace) override {
    if (has_nul(from.native()) || has_nul(to.native())) return OsStatus::failure(EINVAL);
    // Never: renameat2 with RENAME_NOREPLACE fails with EEXIST when the target exists. Otherwise
    // rename replaces the target atomically.
    int rc = replace == Replace::Never
                 ? ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE)
                 : ::rename(from.c_str(), to.c_str());
    return rc == 0 ? OsStatus() : last_failure();
  }

  OsStatus hard_link(const fs::path& existing, const fs::path& link) override {
    if (has_nul(existing.native()) || has_nul(link.native())) return OsStatus::failure(EINVAL);
    // AT_SYMLINK_FOLLOW links the file a symbolic link names, not the link. A taken link name
    // fails with EEXIST, which place_snapshot reads as "try the next name".
    return ::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, link.c_str(), AT_SYMLINK_FOLLOW) == 0
               ? OsStatus()
               : last_failure();
  }

  OsStatus remove_file(const fs::path& path) override {
    if (has_nul(path.native())) return OsStatus::failure(EINVAL);
    return ::unlink(path.c_str()) == 0 ? OsStatus() : last_failure();
  }

  OsStatus remove_folder(const fs::path& path) override {
    if (has_nul(path.native())) return OsStatus::failure(EINVAL);
    // rmdir removes only an empty folder; gc_snapshots counts on that.
    return ::rmdir(path.c_str()) == 0 ? OsStatus() : last_failure();
  }

  OsStatus make_folder(const fs::path& path) override {
    if (has_nul(path.native())) return OsStatus::failure(EINVAL);
    // Fails with EEXIST when the folder is there; capture_snapshot's retry depends on that answer.
    // Permissions are 0777 before the umask.
    return ::mkdir(path.c_str(), 0777) == 0 ? OsStatus() : last_failure();
  }

  OsStatus make_private_folder(const fs::path& path) override {
    if (has_nul(path.native())) return OsStatus::failure(EINVAL);
    // Owner-only access, 0700 before the umask.
    return ::mkdir(path.c_str(), 0700) == 0 ? OsStatus() : last_failure();
  }

  // The standard library's own operations do these on POSIX as the
  // contracts say; their errors are errno values.
  OsStatus make_folders(const fs::path& path) override {
    if (has_nul(path.native())) return OsStatus::failure(EINVAL);
    std::error_code ec;
    // Also succeeds when the folder already exists.
    fs::create_directories(path, ec);
    return failure_of(ec);
  }

  OsStatus remove_tree(const fs::path& path) override {
    if (has_nul(path.native())) return OsStatus::failure(EINVAL);
    std::error_code ec;
    fs::remove_all(path, ec);
    return failure_of(ec);
  }

  OsStatus copy_file(const fs::path& from, const fs::path& to) override {
    if (has_nul(from.native()) || has_nul(to.native())) return OsStatus::failure(EINVAL);
    std::error_code ec;
    // overwrite_existing: whatever stands at the target is replaced.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return failure_of(ec);
  }

  OsResult<FileInfo> stat(const fs::path& path, Links links) override {
    if (has_nul(path.native())) return OsStatus::failure(EINVAL);
    return statx_at(AT_FDCWD, path.c_str(), links == Links::Follow ? 0 : AT_SYMLINK_NOFOLLOW,
                    kAllFields);
  }

  OsResult<std::string> real_path(const fs::path& path) override {
    if (has_nul(path.native())) return OsStatus::failure(EINVAL);
    // With a null buffer realpath allocates the result, which is copied and then freed.
    char* r = ::realpath(path.c_str(), nullptr);
    if (!r) return last_failure();
    std::string out(r);
    std::free(r);
    return out;
  }

  OsResult<std::unique_ptr<Folder>> open_folder(const fs::path& path) override {
    if (has_nul(path.native())) return OsStatus::failure(EINVAL);
    // Unlike open_child, symbolic links in the path are followed.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_failure();
    return PosixFolder::adopt(fd);
  }

  // The wall clock moves when the system clock is set. The steady clock does not; the snapshot
  // throttle compares both.
  int64_t wall_millis() override { return millis_of(CLOCK_REALTIME); }

  int64_t steady_millis() override { return millis_of(CLOCK_MONOTONIC); }

  uint64_t process_id() override { return static_cast<uint64_t>(::getpid()); }

  std::optional<std::string> account_home() override {
    struct passwd* pw = ::getpwuid(::getuid());
    if (!pw || !pw->pw_dir || !*pw->pw_dir) return std::nullopt;
    return std::string(pw->pw_dir);
  }

  std::optional<fs::path> roaming_app_data() override { return std::nullopt; }

  // Runs the job on a new thread with the given stack size and waits for it to end. False means no
  // thread was made and the job did not run. The job is only called, never changed. Because of the
  // join it outlives the thread. A failure to set the thread's name is ignored.
  bool run_on_large_stack(std::size_t stack_bytes, const char* name,
                          const std::function<void()>& job) override {
    pthread_attr_t attr;
    pthread_t tid;
    if (pthread_attr_init(&attr) != 0) return false;
    bool made = pthread_attr_setstacksize(&attr, stack_bytes) == 0 &&
                pthread_create(&tid, &attr, &PosixSystem::run_job,
                               const_cast<std::function<void()>*>(&job)) == 0;
    pthread_attr_destroy(&attr);
    if (!made) return false;
    pthread_setname_np(tid, name);
    pthread_join(tid, nullptr);
    return true;
  }

 private:
  static void* run_job(void* p) {
    (*static_cast<std::function<void()>*>(p))();
    return nullptr;
  }
};

}  // namespace

// POSIX paths are bytes, so UTF-8 text passes through unchanged both ways.
fs::path os_path(std::string_view utf8) { return fs::path(std::string(utf8)); }

std::string utf8_path(const fs::path& path) { return path.native(); }

std::string with_slashes(std::string path) { return path; }

// Colons are allowed in names here, so snapshot keys leave ':' unescaped.
bool colons_in_names() { return true; }

// No stored-name or case-folding answer is given on this platform; callers get none.
std::optional<std::string> stored_name(const fs::path&) { return std::nullopt; }

std::optional<bool> same_name_folded(std::string_view, std::string_view) { return std::nullopt; }

// PATH_MAX when the headers define it, else 4096.
std::size_t longest_path_bytes() {
#ifdef PATH_MAX
  return PATH_MAX;
#else
  return 4096;
#endif
}

// Arguments are taken as given, with no conversion.
std::vector<std::string> utf8_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

System& platform() {
  // Never destroyed: a detached thread (the maintenance run) may still be
  // using it while the process exits.
  static PosixSystem* const sys = new PosixSystem;
  return *sys;
}

}  // namespace penmoor::sys
