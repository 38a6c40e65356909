/*
 * Answers questions about paths with lstat, stat and string comparison, and renames an entry
 * without replacing another. rename_no_replace first asks the kernel for a no-replace rename. When
 * the target exists, or the file system cannot do such a rename, same_entry tells a change of
 * spelling of the same entry from a real other entry before a plain rename runs. The check and the
 * rename are separate calls, so on that fallback path an entry can still appear between them.
 */
#include "fs_commands/item_fs.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "common/json.h"
#include "fs_commands/paths.h"

namespace penmoor {

namespace {

// Uses lstat, so a link counts as present even when what it points to is gone; path_exists below
// follows links instead.
bool entry_exists(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Keeps at least one character: "a//" becomes "a", while "/" stays "/".
std::string_view trim_slashes(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

fs::path folder_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : "."; }

}  // namespace

bool same_entry(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  // Both entries must exist. They match only when they share device and inode, their names agree
  // ignoring case, and their folders are the same file.
  if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino &&
         same_path_ignore_case(a.filename().native(), b.filename().native()) &&
         same_file(folder_of(a), folder_of(b));
}

fs::path sent_path(std::string_view path) { return fs::path(std::string(trim_slashes(path))); }

std::optional<std::string> last_component(std::string_view path) {
  std::string_view p = trim_slashes(path);
  auto pos = p.rfind('/');
  std::string_view name = pos == std::string_view::npos ? p : p.substr(pos + 1);
  // For example, "notes/Idea.penm/" gives "Idea.penm"; "/" trims to "/", leaves an empty name and
  // gives nullopt.
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return std::nullopt;
  return std::string(name);
}

bool path_at_or_below(std::string_view p, std::string_view item) {
  if (p == item) return true;
  // The '/' check stops "ab" from counting as below "a", while "a/b" is below it.
  return p.size() > item.size() && p.compare(0, item.size(), item) == 0 && p[item.size()] == '/';
}

bool path_exists(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

bool is_folder(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<RenameOutcome> rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return RenameOutcome::Done;
  int err = errno;
  if (err == EEXIST) {
    // A matching entry is the same file reached under another spelling, such as "Idea.penm"
    // against "IDEA.penm" on a file system that ignores case.
    if (!same_entry(from, to)) return RenameOutcome::TargetExists;
    // The target is the entry itself: only its spelling changes.
    if (::rename(from.c_str(), to.c_str()) == 0) return RenameOutcome::Done;
    return last_os_error();
  }
  if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
    // A file system without no-replace renames (EINVAL also means a folder
    // moved into itself, which the plain rename reports again): check, then
    // rename, the best such a file system allows.
    if (entry_exists(to) && !same_entry(from, to)) return RenameOutcome::TargetExists;
    if (::rename(from.c_str(), to.c_str()) == 0) return RenameOutcome::Done;
    return last_os_error();
  }
  return os_error(err);
}

}  // namespace penmoor
