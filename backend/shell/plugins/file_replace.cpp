#include "plugins/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace penmoor::shell {

namespace {

std::atomic<uint64_t> g_temp_counter{0};

Status write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return ok_status();
}

Status sync_folder(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_os_error();
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return os_error(err);
  return ok_status();
}

}  // namespace

Status replace_file(const std::filesystem::path& target, std::string_view bytes,
                    std::optional<mode_t> mode) {
  const std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
  const std::string name = target.filename().native();
  if (name.empty()) return make_error("Invalid target file name: " + target.native());
  const std::filesystem::path temp = dir / ("." + name + ".tmp-" + std::to_string(::getpid()) +
                                            "-" + std::to_string(g_temp_counter.fetch_add(1)));

  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(0666));
  if (fd < 0) return last_os_error();
  auto fail = [&](ErrorText e) -> Status {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return e;
  };
  // The umask trimmed the bits given to open(); an update must keep them all.
  if (mode && ::fchmod(fd, *mode) != 0) return fail(last_os_error());
  if (auto st = write_fully(fd, bytes); !st.ok()) return fail(std::move(st).error());
  if (::fsync(fd) != 0) return fail(last_os_error());
  int rc = ::close(fd);
  fd = -1;
  if (rc != 0) return fail(last_os_error());
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(last_os_error());
  // The new content is in place and readers see it; a failed folder flush
  // only weakens durability across a power cut, so it does not turn the
  // replacement into a reported failure.
  (void)sync_folder(dir);
  return ok_status();
}

}  // namespace penmoor::shell
