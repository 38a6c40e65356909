// The operating system as the back end sees it: every file, folder, clock
// and thread call of the core goes through one `System`, so the core reads as
// logic and another platform is one more implementation beside posix/.
// Tests install a `System` of their own (a fault-injecting wrapper, a
// clock they set) for the current process with `ScopedSystem`.
//
// Failures are error numbers (the errno values, which the core compares
// against ENOENT, EEXIST, ...); their text is os_error_text's. Paths are
// as the system spells them. Every call is safe from any thread; one open
// `File` or `Folder` belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace penmoor::sys {

namespace fs = std::filesystem;

// Paths between the core's text and the system's form. The core's paths
// are UTF-8 text; the system's are its own (bytes on POSIX, UTF-16 on
// Windows), and only these two convert between them: a path built straight
// from a narrow string would be read in the locale's code page on Windows.
// On POSIX both keep the bytes as they are (a name that is not UTF-8
// stays itself); on Windows invalid sequences become U+FFFD. Neither fails.
fs::path os_path(std::string_view utf8);
std::string utf8_path(const fs::path& path);

// A path as sent, with the system's other separator turned into '/': on
// Windows every backslash separates; on POSIX a backslash is part of a name
// and the text stays as it is.
std::string with_slashes(std::string path);

// The name the entry at `path` is stored under, where the system finds
// names whatever their letter case (Windows: "work" finds "Work"); none
// when nothing is there, and always none on POSIX, where a name that is
// found is the name stored.
std::optional<std::string> stored_name(const fs::path& path);

// Whether two names (UTF-8) are one name to a system that finds names
// whatever their letter case, by its own folding of every letter (Windows:
// "été" and "ÉTÉ" are one name); none where the system keeps no such
// folding of its own (POSIX).
std::optional<bool> same_name_folded(std::string_view a, std::string_view b);

// The longest path the system takes, in bytes with its terminating NUL:
// PATH_MAX on POSIX; on Windows the 32767 UTF-16 units of a "\\?\" path
// (a path is never fewer UTF-8 bytes than units).
std::size_t longest_path_bytes();

// Whether a file name may hold ':'. Not on Windows, where it names a drive
// or a stream: a name holding one is refused, or joined to a folder it
// leaves that folder.
bool colons_in_names();

// The program's command-line arguments (`argv[0]` first) as UTF-8: on
// POSIX the bytes of `argv`; on Windows read again from the wide command
// line, since `argv` there is in the ANSI code page and loses what it
// cannot spell.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// A call's outcome: ok, or the failure's error number.
class [[nodiscard]] OsStatus {
 public:
  OsStatus() = default;
  static OsStatus failure(int code) { return OsStatus(code); }
  bool ok() const { return code_ == 0; }
  explicit operator bool() const { return ok(); }
  int code() const { return code_; }
  ErrorText error() const { return os_error(code_); }

 private:
  explicit OsStatus(int code) : code_(code) {}
  int code_ = 0;
};

// A call's value, or the failure's error number.
template <class T>
class [[nodiscard]] OsResult {
 public:
  OsResult(T value) : value_(std::move(value)) {}      // NOLINT
  OsResult(OsStatus failed) : code_(failed.code()) {}  // NOLINT
  static OsResult failure(int code) { return OsResult(OsStatus::failure(code)); }
  bool ok() const { return code_ == 0; }
  explicit operator bool() const { return ok(); }
  int code() const { return code_; }
  ErrorText error() const { return os_error(code_); }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  T& operator*() & { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  std::optional<T> value_;
  int code_ = 0;
};

enum class FileKind { Regular, Folder, Link, Other };

struct FileInfo {
  FileKind kind = FileKind::Other;
  uint64_t device = 0;
  uint64_t inode = 0;
  unsigned permissions = 0;  // the mode's permission bits (07777)
  int64_t size = 0;
  int64_t modified_sec = 0;
  int64_t modified_nsec = 0;
  // The birth time, where the file system records one.
  std::optional<int64_t> born_sec;
  std::optional<int64_t> born_nsec;
};

enum class Links { Follow, NoFollow };

// An open file. Reads and writes go on after an interrupted call; the
// destructor closes a file that was not closed.
class File {
 public:
  virtual ~File() = default;
  // Up to `size` bytes; 0 at the end.
  virtual OsResult<std::size_t> read(char* buf, std::size_t size) = 0;
  // All of `bytes`; a write that makes no progress fails with EIO.
  virtual OsStatus write_all(std::string_view bytes) = 0;
  virtual OsStatus sync() = 0;
  virtual OsResult<FileInfo> info() = 0;
  // Exact permission bits, the process's umask not applied.
  virtual OsStatus set_permissions(unsigned bits) = 0;
  // Closes and answers the close's own failure (a write-back error).
  virtual OsStatus close() = 0;
};

// What a listing says of an entry: a link is never a folder here. Some file
// systems do not say (Unknown): ask child_times without following links.
enum class EntryKind { Folder, Other, Unknown };

// One entry of a folder as listed.
struct FolderEntry {
  std::string_view name;  // valid until the next call of next()
  EntryKind kind = EntryKind::Other;
};

// An open folder, for walks that must not leave it through a link.
class Folder {
 public:
  virtual ~Folder() = default;
  // The next entry ("." and ".." skipped), none at the end.
  virtual OsResult<std::optional<FolderEntry>> next() = 0;
  // The subfolder `name`, a link there not followed (ELOOP or ENOTDIR).
  virtual OsResult<std::unique_ptr<Folder>> open_child(std::string_view name) = 0;
  // Metadata of the entry `name`; only the fields the walks ask for (kind,
  // times) are filled.
  virtual OsResult<FileInfo> child_times(std::string_view name, Links links) = 0;
  virtual OsStatus remove_child_file(std::string_view name) = 0;
};

enum class Replace { Allow, Never };

// The names in a folder, as list_folder reads them.
struct FolderNames {
  std::vector<std::string> names;
  int failed = 0;  // the failure that ended the listing early; 0 when it ran to its end
};

// What walk_tree does with a subfolder that refuses to be opened (EACCES).
enum class Unreadable { Fail, Skip };

class System {
 public:
  virtual ~System() = default;

  // Files. open_read takes whatever is there without blocking on a pipe or
  // device; create_new fails when anything (a link too) exists at `path`.
  virtual OsResult<std::unique_ptr<File>> open_read(const fs::path& path) = 0;
  virtual OsResult<std::unique_ptr<File>> create_new(const fs::path& path) = 0;
  // Flushes a folder's entries (a rename into it) to the disk.
  virtual OsStatus sync_folder(const fs::path& path) = 0;

  // Entries. Replace::Never fails with EEXIST when anything is at `to`; a
  // file system without such renames answers EINVAL, ENOSYS or ENOTSUP.
  virtual OsStatus rename(const fs::path& from, const fs::path& to, Replace replace) = 0;
  // A second name for the file at `existing`, a link there followed.
  virtual OsStatus hard_link(const fs::path& existing, const fs::path& link) = 0;
  virtual OsStatus remove_file(const fs::path& path) = 0;
  // Removes an empty folder only.
  virtual OsStatus remove_folder(const fs::path& path) = 0;
  // One folder, its parent existing; EEXIST when anything is there.
  virtual OsStatus make_folder(const fs::path& path) = 0;
  // The same, for its owner alone (mode 0700, never widened by the umask).
  virtual OsStatus make_private_folder(const fs::path& path) = 0;
  // The folder and every missing folder above it; ok when a folder (or a
  // link to one) is there already, ENOTDIR when something else is.
  virtual OsStatus make_folders(const fs::path& path) = 0;
  // Removes the entry at `path` and, for a folder, everything in it; a
  // link goes, not what it leads to. Nothing there is no failure.
  virtual OsStatus remove_tree(const fs::path& path) = 0;
  // The bytes and permission bits of the regular file at `from` (a link
  // there followed) into `to`, replacing a file there.
  virtual OsStatus copy_file(const fs::path& from, const fs::path& to) = 0;
  virtual OsResult<FileInfo> stat(const fs::path& path, Links links) = 0;
  // Every link, "." and ".." resolved; fails when any part is missing.
  virtual OsResult<std::string> real_path(const fs::path& path) = 0;
  virtual OsResult<std::unique_ptr<Folder>> open_folder(const fs::path& path) = 0;

  // Built on open_folder. The names in the folder ("." and ".." left out)
  // in listing order; failing to open it fails the call, a failure while
  // reading ends the names there.
  OsResult<FolderNames> list_folder(const fs::path& path);
  // Every entry below `root` (a link there followed), each folder before
  // its contents, links neither followed nor entered: `visit` gets the
  // entry's path and whether it is a folder. The first failure ends the
  // walk and is answered, but for a subfolder that refuses to be opened
  // when `unreadable` is Skip.
  OsStatus walk_tree(const fs::path& root, Unreadable unreadable,
                     const std::function<void(const fs::path& entry, bool is_folder)>& visit);

  // The clocks, in milliseconds. The wall clock counts from the Unix epoch
  // (negative before it) as the system's clock is set, and moves when that
  // is set; the steady clock counts from some fixed moment of its own and
  // only ever moves forward, so it measures time that really passed (a
  // suspend may or may not count, as the platform has it).
  virtual int64_t wall_millis() = 0;
  virtual int64_t steady_millis() = 0;

  // The process and its user.
  virtual uint64_t process_id() = 0;
  // The user's home folder from the account database, when it names one.
  virtual std::optional<std::string> account_home() = 0;
  // The system's own folder for a user's roaming application data, where
  // the platform names one (Windows' known folder); none on POSIX.
  virtual std::optional<fs::path> roaming_app_data() = 0;
  // Runs `job` on a new thread with a stack of `stack_bytes` and waits for
  // it; false when no such thread could be made.
  virtual bool run_on_large_stack(std::size_t stack_bytes, const char* name,
                                  const std::function<void()>& job) = 0;
};

// The system in use: the platform's, or one a test installed.
System& current();

// The platform's own implementation.
System& platform();

// Installs `sys` for the whole process until destroyed (tests only: not
// to be nested across threads).
class ScopedSystem {
 public:
  explicit ScopedSystem(System& sys);
  ~ScopedSystem();
  ScopedSystem(const ScopedSystem&) = delete;
  ScopedSystem& operator=(const ScopedSystem&) = delete;

 private:
  System* previous_;
};

}  // namespace penmoor::sys
