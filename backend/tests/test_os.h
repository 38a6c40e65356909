// What the suites ask of the operating system from the test side, beyond
// std::filesystem: file times, hard and symbolic links, FIFOs, whether
// modes bind, the process id. A POSIX side and a Win32 side; where Windows
// has no such thing (FIFOs, symbolic links without a privilege, modes that
// stop the owner) the helper answers false and the test skips with
// PENMOOR_SKIP_ON_WINDOWS, which does nothing elsewhere.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <system_error>

namespace penmoor::testing {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool kOnWindows = true;
#define PENMOOR_SKIP_ON_WINDOWS(why) GTEST_SKIP() << "not on Windows: " << (why)
#else
constexpr bool kOnWindows = false;
#define PENMOOR_SKIP_ON_WINDOWS(why) static_cast<void>(0)
#endif

inline uint64_t test_process_id() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<uint64_t>(::getpid());
#endif
}

// True where a folder's or file's mode can stop this process: not root,
// and not Windows, where the read-only attribute does not stop writes into
// a folder.
inline bool modes_bind() {
#ifdef _WIN32
  return false;
#else
  return ::geteuid() != 0;
#endif
}

// True for root (POSIX only).
inline bool is_superuser() {
#ifdef _WIN32
  return false;
#else
  return ::geteuid() == 0;
#endif
}

enum class OfLink { Target, Itself };

// Sets the modification and access times of `p` to `secs` since the epoch
// (of a symbolic link itself with OfLink::Itself); false on failure.
inline bool set_file_time(const fs::path& p, int64_t secs, OfLink which = OfLink::Target) {
#ifdef _WIN32
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (which == OfLink::Itself) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE h = CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // 100 ns ticks since 1601.
  const uint64_t ticks = static_cast<uint64_t>(secs + 11644473600LL) * 10000000ULL;
  FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  const bool ok = SetFileTime(h, nullptr, &ft, &ft) != 0;
  CloseHandle(h);
  return ok;
#else
  const timespec t{static_cast<time_t>(secs), 0};
  const timespec times[2] = {t, t};
  return ::utimensat(AT_FDCWD, p.c_str(), times,
                     which == OfLink::Itself ? AT_SYMLINK_NOFOLLOW : 0) == 0;
#endif
}

// A second name `at` for the file `existing`.
inline bool hard_link(const fs::path& existing, const fs::path& at) {
#ifdef _WIN32
  return CreateHardLinkW(at.c_str(), existing.c_str(), nullptr) != 0;
#else
  return ::link(existing.c_str(), at.c_str()) == 0;
#endif
}

// The file's identity on its volume (inode, or Windows' file index); 0
// when it cannot be read.
inline uint64_t file_id(const fs::path& p) {
#ifdef _WIN32
  HANDLE h = CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  return ok ? (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
#else
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_ino);
#endif
}

// A FIFO at `p`; false on Windows, which has none in its file system.
inline bool make_fifo(const fs::path& p) {
#ifdef _WIN32
  (void)p;
  return false;
#else
  return ::mkfifo(p.c_str(), 0600) == 0;
#endif
}

// A symbolic link `at` to `target` (a folder link where `target` is one);
// false on Windows, where making one needs a privilege the suites do not
// ask for.
inline bool make_symlink(const fs::path& target, const fs::path& at) {
#ifdef _WIN32
  (void)target;
  (void)at;
  return false;
#else
  return ::symlink(target.c_str(), at.c_str()) == 0;
#endif
}

// A fresh folder under /dev/shm when that is another file system than
// `beside`; none otherwise (always none on Windows).
inline std::optional<fs::path> folder_on_other_device(const fs::path& beside) {
#ifdef _WIN32
  (void)beside;
  return std::nullopt;
#else
  struct stat a {
  }, b{};
  if (::stat("/dev/shm", &a) != 0 || ::stat(beside.c_str(), &b) != 0 || a.st_dev == b.st_dev)
    return std::nullopt;
  char tmpl[] = "/dev/shm/penmoor-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return std::nullopt;
  return fs::path(tmpl);
#endif
}

// A symbolic link that a whole test needs: made, or the test skips on
// Windows.
#define PENMOOR_SYMLINK_OR_SKIP(target, at)                                  \
  do {                                                                       \
    if (::penmoor::testing::kOnWindows)                                      \
      GTEST_SKIP() << "not on Windows: " << ::penmoor::testing::kNoSymlinks; \
    ASSERT_TRUE(::penmoor::testing::make_symlink(target, at));               \
  } while (false)

// A symbolic link that only some rows of a table go through: made where
// links can be made; on Windows none is, and via_link leaves those rows
// out.
#define PENMOOR_TABLE_SYMLINK(target, at)                        \
  do {                                                           \
    if (!::penmoor::testing::kOnWindows) {                       \
      ASSERT_TRUE(::penmoor::testing::make_symlink(target, at)); \
    }                                                            \
  } while (false)

// On Windows, true when a '/'-separated component of `rel` is one of
// `links` (made with PENMOOR_TABLE_SYMLINK); always false elsewhere.
inline bool via_link(std::string_view rel, std::initializer_list<std::string_view> links) {
  if (!kOnWindows) return false;
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    for (std::string_view l : links)
      if (rel.substr(start, end - start) == l) return true;
    start = end + 1;
  }
  return false;
}

// Holds `p` (a file or a folder) open as another program that does not
// share deletion would (an indexer, a virus scanner): on Windows, renames
// and deletes of it, and listings of a folder, are refused while it is
// held. release() or the end of its life lets it go. Elsewhere nothing is
// held and held() is false.
class HeldOpen {
 public:
  explicit HeldOpen(const fs::path& p) {
#ifdef _WIN32
    h_ = CreateFileW(p.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
#else
    static_cast<void>(p);
#endif
  }
  ~HeldOpen() { release(); }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
#ifdef _WIN32
  bool held() const { return h_ != INVALID_HANDLE_VALUE; }
  void release() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
#else
  bool held() const { return false; }
  void release() {}
#endif
};

constexpr const char* kNoFifos = "Windows file systems have no FIFOs";
constexpr const char* kNoSymlinks = "symbolic links need a privilege on Windows";
constexpr const char* kModesDoNotBind = "folder and file modes do not bind here";
constexpr const char* kNoFork = "needs fork, kill and waitpid";
constexpr const char* kNoRlimits = "needs RLIMIT_FSIZE and SIGXFSZ";
constexpr const char* kNoMounts = "needs a tmpfs mount";

}  // namespace penmoor::testing
