/*
 * Reads a whole regular file through POSIX calls and answers its text only when the bytes are
 * valid UTF-8; each OS failure becomes its errno error, and the descriptor is closed on every path
 * out.
 */
#include "fs_commands/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/json.h"

namespace penmoor {

Result<std::string> read_utf8_file(const std::string& path) {
  // c_str() would cut the path at the NUL and name another file, so such a path is refused.
  if (path.find('\0') != std::string::npos) return os_error(EINVAL);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return last_os_error();
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return os_error(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return os_error(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  std::string text;
  // The stat size only sizes the buffer; reading runs until read answers 0.
  text.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return os_error(err);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!is_valid_utf8(text)) return make_error("stream did not contain valid UTF-8");
  return text;
}

}  // namespace penmoor
