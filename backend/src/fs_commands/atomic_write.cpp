#include "fs_commands/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/json.h"
#include "fs_commands/paths.h"

namespace penmoor {

namespace fs = std::filesystem;

namespace {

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
  std::string out = ".";
  out += file_name;
  out += ".tmp-";
  out += std::to_string(pid);
  out += '-';
  out += std::to_string(counter);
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

}  // namespace penmoor
