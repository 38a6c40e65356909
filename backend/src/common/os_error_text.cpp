#include <cerrno>
#include <string>
#include <system_error>

#include "common/result.h"

namespace penmoor {

#ifdef _WIN32

namespace {

struct ErrnoText {
  int code;
  const char* text;
};

// The texts of the error kinds the core meets, as every POSIX system words
// them: the C runtime of Windows knows no text for several (ELOOP,
// ENOTSUP), and the system's own table reads these numbers as Win32 errors.
constexpr ErrnoText kTexts[] = {
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {EBADF, "Bad file descriptor"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ENOMEM, "Cannot allocate memory"},
    {EACCES, "Permission denied"},
    {EBUSY, "Device or resource busy"},
    {EEXIST, "File exists"},
    {EXDEV, "Invalid cross-device link"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {EMFILE, "Too many open files"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {EROFS, "Read-only file system"},
    {EMLINK, "Too many links"},
    {ENAMETOOLONG, "File name too long"},
    {ENOSYS, "Function not implemented"},
    {ENOTEMPTY, "Directory not empty"},
    {EILSEQ, "Invalid or incomplete multibyte or wide character"},
    {ENOTSUP, "Operation not supported"},
    {ELOOP, "Too many levels of symbolic links"},
    {ETXTBSY, "Text file busy"},
};

}  // namespace

std::string os_error_message(int errnum) {
  for (const ErrnoText& t : kTexts)
    if (t.code == errnum) return t.text;
  return std::generic_category().message(errnum);
}

#else

std::string os_error_message(int errnum) { return std::system_category().message(errnum); }

#endif

}  // namespace penmoor
