/*
 * Opens the file, checks through the open handle that it is a regular file, and reads 64 KiB
 * chunks until a read returns zero. Only then is the UTF-8 check made.
 */
#include "vault/text_file.h"

#include <cerrno>
#include <memory>

#include "common/json.h"
#include "system/system.h"

namespace penmoor {

Result<std::string> read_utf8_file(const std::string& path) {
  // A path holding a NUL byte is refused with EINVAL before any open.
  if (path.find('\0') != std::string::npos) return os_error(EINVAL);
  TRY_ASSIGN(std::unique_ptr<sys::File> file, sys::current().open_read(sys::os_path(path)));
  TRY_ASSIGN(sys::FileInfo info, file->info());
  if (info.kind != sys::FileKind::Regular)
    return os_error(info.kind == sys::FileKind::Folder ? EISDIR : EINVAL);
  std::string text;
  // The size only reserves space; the loop reads until the end whatever the size was.
  text.reserve(static_cast<size_t>(info.size));
  char buf[65536];
  while (true) {
    TRY_ASSIGN(std::size_t n, file->read(buf, sizeof buf));
    if (n == 0) break;
    text.append(buf, n);
  }
  if (!is_valid_utf8(text)) return make_error("stream did not contain valid UTF-8");
  return text;
}

}  // namespace penmoor
