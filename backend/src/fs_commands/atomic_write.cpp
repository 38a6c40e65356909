#include "fs_commands/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/json.h"
#include "fs_commands/paths.h"
#include "fs_commands/vault_walk.h"

namespace penmoor {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kStaleTempSecs = 24 * 60 * 60;

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Flushes the folder so the rename itself survives a crash. Best effort:
// the target already holds the new bytes, so a failure here is no reason to
// report the write as failed.
void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

Status write_all_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (n == 0) return make_error("failed to write whole buffer");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok_status();
}

}  // namespace

std::string temp_file_name(std::string_view file_name, uint64_t pid, uint64_t counter) {
  const std::string tail = ".tmp-" + std::to_string(pid) + '-' + std::to_string(counter);
  std::string_view stem = file_name;
  std::string_view ext;
  if (1 + file_name.size() + tail.size() > kMaxFileNameBytes) {
    // Too long for the file system: a shorter stem, cut on a character
    // boundary, and the ".penm" that marks it as a note's temporary file.
    // The process id and counter keep it unique.
    if (file_name.size() >= 5 && file_name.substr(file_name.size() - 5) == ".penm") {
      ext = file_name.substr(file_name.size() - 5);
      stem.remove_suffix(5);
    }
    size_t room = kMaxFileNameBytes - 1 - ext.size() - tail.size();
    if (stem.size() > room) {
      while (room > 0 && (static_cast<unsigned char>(stem[room]) & 0xC0) == 0x80) --room;
      stem = stem.substr(0, room);
    }
  }
  std::string out = ".";
  out += stem;
  out += ext;
  out += tail;
  return out;
}

Status atomic_write(const fs::path& target, std::string_view bytes, WriteMode mode) {
  // A NUL would cut the path short: the write would land on another file.
  if (target.native().find('\0') != std::string::npos) return os_error(EINVAL);
  fs::path folder = target.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return os_error(ec);
  }
  fs::path name = target.filename();
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name.native()))
    return make_error("Invalid target file name: " + path_text(target));

  uint64_t counter = TEMP_FILE_COUNTER.fetch_add(1);
  fs::path tmp = folder / temp_file_name(name.native(), static_cast<uint64_t>(::getpid()), counter);

  // O_NOFOLLOW: a link planted at the temporary name is not written through.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return last_os_error();
  // A rewrite keeps the permissions the user gave the file (a note made
  // private stays private). Best effort: some file systems cannot say.
  struct stat old;
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
    (void)::fchmod(fd, old.st_mode & 07777);
  Status st = write_all_bytes(fd, bytes);
  if (st.ok() && ::fsync(fd) != 0) st = last_os_error();
  if (st.ok()) {
    // A new note's name was found free a moment ago; a note that appeared
    // there since must not be replaced.
    int rc = mode == WriteMode::CreateNew
                 ? ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE)
                 : ::rename(tmp.c_str(), target.c_str());
    if (rc != 0) st = last_os_error();
  }
  ::close(fd);
  if (!st.ok()) {
    (void)::unlink(tmp.c_str());
    return st;
  }
  sync_folder(folder);
  return ok_status();
}

bool is_note_temp_file_name(std::string_view name) {
  constexpr std::string_view kMark = ".penm.tmp-";
  if (name.size() < 1 + kMark.size() || name[0] != '.') return false;
  auto mark = name.rfind(kMark);
  if (mark == std::string_view::npos || mark == 0) return false;
  std::string_view ids = name.substr(mark + kMark.size());
  auto dash = ids.find('-');
  return dash != std::string_view::npos && all_digits(ids.substr(0, dash)) &&
         all_digits(ids.substr(dash + 1));
}

void remove_stale_temp_files(const fs::path& root, int64_t now) {
  VaultWalk walk(root.native(), WalkDepth::Recursive);
  // A folder that cannot be read is passed over; a walk that keeps failing
  // is given up.
  for (int failures = 0; failures < 100;) {
    auto entry = next_walk_entry(walk);
    if (!entry.ok()) {
      ++failures;
      continue;
    }
    const WalkEntry* e = entry.value();
    if (e == nullptr) break;
    if (e->is_dir || !is_note_temp_file_name(e->name)) continue;
    struct stat st {};
    if (::fstatat(e->dir_fd, e->name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || now - static_cast<int64_t>(st.st_mtime) <= kStaleTempSecs)
      continue;
    (void)::unlinkat(e->dir_fd, e->name.data(), 0);
  }
}

}  // namespace penmoor
