// The System of Windows, over the wide-character Win32 calls. Paths reach
// it in the system's own form (UTF-16, see os_path); a path longer than the
// classic limit is passed with the `\\?\` prefix, so a deep vault works on
// any Windows. Failures are the errno values the core compares against,
// from one table of Win32 errors (win32_errno below).
// windows.h first: the others need its definitions.
#include <windows.h>
//
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "system/system.h"

namespace penmoor::sys {

namespace {

// Win32 error to the core's error kind. Anything not named here is an I/O
// failure of the system's own.
int win32_errno(DWORD err) {
  switch (err) {
    case ERROR_SUCCESS:
      return EIO;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
    case ERROR_USER_MAPPED_FILE:
      return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_TOO_MANY_LINKS:
      return EMLINK;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
      return EINVAL;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ENOTSUP;
    case ERROR_CALL_NOT_IMPLEMENTED:
      return ENOSYS;
    default:
      return EIO;
  }
}

OsStatus last_failure() { return OsStatus::failure(win32_errno(GetLastError())); }

// Windows refuses a rename, a delete, an open or a new entry for a moment
// while another handle on the file or its folder lacks delete sharing or
// is itself mid-operation (a listing, a removal still pending until its
// last handle closes; indexers, virus scanners and sync clients open files
// the same way). Such a refusal ends when that handle closes, within
// milliseconds, so the calls below are tried again: pauses from 1 ms,
// doubling up to 32 ms, for about 1.5 s in all. That outlasts any
// short-lived handle even on a loaded machine, and keeps a refusal that
// lasts (another program holding the file without sharing, access denied
// for good) from hanging the caller: then the last error is reported.
constexpr DWORD kRetryMillis = 1500;

bool transient(DWORD err) {
  return err == ERROR_SHARING_VIOLATION || err == ERROR_ACCESS_DENIED ||
         err == ERROR_LOCK_VIOLATION;
}

DWORD error_of(BOOL done) { return done ? ERROR_SUCCESS : GetLastError(); }

OsStatus status_of(DWORD err) {
  return err == ERROR_SUCCESS ? OsStatus() : OsStatus::failure(win32_errno(err));
}

// Runs `attempt` (it answers ERROR_SUCCESS or the call's error, and sets
// its flag when a refusal is known to last, such as a folder where a file
// is asked for) again while it meets a transient refusal, within the bound
// above; answers the last attempt's error.
template <class Attempt>
DWORD retried(Attempt attempt) {
  const ULONGLONG start = GetTickCount64();
  bool for_good = false;
  DWORD err = attempt(for_good);
  for (DWORD pause = 1; !for_good && transient(err) && GetTickCount64() - start < kRetryMillis;
       pause = std::min<DWORD>(pause * 2, 32)) {
    Sleep(pause);
    err = attempt(for_good);
  }
  return err;
}

bool has_nul(const std::wstring& s) { return s.find(L'\0') != std::wstring::npos; }

wchar_t ascii_lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; }

// A name that Windows refuses, or takes for another one: a device name
// (con, prn, aux, nul, com0-9, lpt0-9, any case, alone or before a dot),
// a name ending in a dot or a space (the file would lose them), or one
// with < > : " | ? * or a control character. Creating or renaming to such
// a name fails with EINVAL instead of making the device's file or a file
// under a shorter name than asked.
bool refused_name(std::wstring_view name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  if (name.back() == L'.' || name.back() == L' ') return true;
  for (wchar_t c : name)
    if (c < 0x20 || std::wstring_view(L"<>:\"|?*").find(c) != std::wstring_view::npos) return true;
  std::wstring base(name.substr(0, name.find(L'.')));
  for (wchar_t& c : base) c = ascii_lower(c);
  if (base == L"con" || base == L"prn" || base == L"aux" || base == L"nul") return true;
  return base.size() == 4 && (base.compare(0, 3, L"com") == 0 || base.compare(0, 3, L"lpt") == 0) &&
         base[3] >= L'0' && base[3] <= L'9';
}

// The last component of `path` is a name Windows refuses (above).
bool refused_last(const fs::path& path) { return refused_name(path.filename().native()); }

// The path as the wide calls take it: `\\?\` and the full path when it is
// too long for the classic calls (the prefix turns off the parsing of `/`,
// `.` and `..`, which GetFullPathNameW does first).
std::wstring win_path(const fs::path& path) {
  std::wstring p = path.native();
  if (p.empty()) return L".";
  if (p.size() < MAX_PATH - 12 || p.rfind(LR"(\\?\)", 0) == 0) return p;
  DWORD need = GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
  if (need == 0) return p;
  std::wstring full(need, L'\0');
  DWORD got = GetFullPathNameW(p.c_str(), need, full.data(), nullptr);
  if (got == 0 || got >= need) return p;
  full.resize(got);
  if (full.rfind(LR"(\\)", 0) == 0) return LR"(\\?\UNC\)" + full.substr(2);
  return LR"(\\?\)" + full;
}

std::wstring join(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  wchar_t last = folder.back();
  return last == L'\\' || last == L'/' ? folder + name : folder + L"\\" + name;
}

std::wstring wide_of(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string utf8_of(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// Names a thread where the system can (Windows 10 1607 and later; the
// C runtime's headers here do not declare the call, so it is looked up).
void name_thread(HANDLE thread, const char* name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set != nullptr) (void)set(thread, wide_of(name).c_str());
}

// FILETIME (100 ns since 1601) as seconds and nanoseconds since 1970.
std::pair<int64_t, int64_t> unix_time(FILETIME ft) {
  constexpr int64_t kEpochDiff = 116444736000000000LL;
  int64_t t = (static_cast<int64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) - kEpochDiff;
  int64_t sec = t / 10000000, rest = t % 10000000;
  if (rest < 0) {
    rest += 10000000;
    --sec;
  }
  return {sec, rest * 100};
}

// Windows has no permission bits; the read-only attribute is the write
// bits, which is what the core reads and sets.
unsigned permissions_of(DWORD attrs) {
  bool folder = attrs & FILE_ATTRIBUTE_DIRECTORY;
  unsigned bits = folder ? 0777 : 0666;
  if (attrs & FILE_ATTRIBUTE_READONLY) bits &= ~0222u;
  return bits;
}

FileKind kind_of(DWORD attrs, bool links_seen) {
  if (links_seen && (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return FileKind::Link;
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Folder;
  if (attrs & FILE_ATTRIBUTE_DEVICE) return FileKind::Other;
  return FileKind::Regular;
}

FileInfo info_of(const BY_HANDLE_FILE_INFORMATION& bh, bool links_seen) {
  FileInfo i;
  i.kind = kind_of(bh.dwFileAttributes, links_seen);
  i.device = bh.dwVolumeSerialNumber;
  i.inode = static_cast<uint64_t>(bh.nFileIndexHigh) << 32 | bh.nFileIndexLow;
  i.permissions = permissions_of(bh.dwFileAttributes);
  i.size = static_cast<int64_t>(static_cast<uint64_t>(bh.nFileSizeHigh) << 32 | bh.nFileSizeLow);
  auto [msec, mnsec] = unix_time(bh.ftLastWriteTime);
  i.modified_sec = msec;
  i.modified_nsec = mnsec;
  auto [bsec, bnsec] = unix_time(bh.ftCreationTime);
  i.born_sec = bsec;
  i.born_nsec = bnsec;
  return i;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle for reading metadata only, a folder too; a link itself when
// `links` is NoFollow.
HANDLE open_meta(const std::wstring& p, Links links) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (links == Links::NoFollow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  return CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags,
                     nullptr);
}

OsResult<FileInfo> stat_wide(const std::wstring& p, Links links) {
  if (has_nul(p)) return OsStatus::failure(EINVAL);
  HANDLE h = open_meta(p, links);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    // Some system files refuse even a metadata handle; their attributes
    // still answer (without identity).
    WIN32_FILE_ATTRIBUTE_DATA ad;
    if ((err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION) &&
        GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &ad)) {
      BY_HANDLE_FILE_INFORMATION bh{};
      bh.dwFileAttributes = ad.dwFileAttributes;
      bh.ftCreationTime = ad.ftCreationTime;
      bh.ftLastWriteTime = ad.ftLastWriteTime;
      bh.nFileSizeHigh = ad.nFileSizeHigh;
      bh.nFileSizeLow = ad.nFileSizeLow;
      return info_of(bh, links == Links::NoFollow);
    }
    return OsStatus::failure(win32_errno(err));
  }
  BY_HANDLE_FILE_INFORMATION bh;
  bool got = GetFileInformationByHandle(h, &bh);
  OsStatus failed = got ? OsStatus() : last_failure();
  CloseHandle(h);
  if (!got) return failed;
  return info_of(bh, links == Links::NoFollow);
}

DWORD attributes_of(const std::wstring& p) { return GetFileAttributesW(p.c_str()); }

class Win32File final : public File {
 public:
  explicit Win32File(HANDLE h) : h_(h) {}
  ~Win32File() override {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }

  OsResult<std::size_t> read(char* buf, std::size_t size) override {
    DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(h_, buf, want, &got, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF)
        return std::size_t{0};
      return last_failure();
    }
    return static_cast<std::size_t>(got);
  }

  OsStatus write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD want = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
      DWORD put = 0;
      if (!WriteFile(h_, bytes.data(), want, &put, nullptr)) return last_failure();
      if (put == 0) return OsStatus::failure(EIO);
      bytes.remove_prefix(put);
    }
    return {};
  }

  OsStatus sync() override { return FlushFileBuffers(h_) ? OsStatus() : last_failure(); }

  OsResult<FileInfo> info() override {
    BY_HANDLE_FILE_INFORMATION bh;
    if (!GetFileInformationByHandle(h_, &bh)) return last_failure();
    return info_of(bh, false);
  }

  OsStatus set_permissions(unsigned bits) override {
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(h_, FileBasicInfo, &basic, sizeof basic))
      return last_failure();
    DWORD attrs = basic.FileAttributes;
    if (bits & 0200)
      attrs &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    else
      attrs |= FILE_ATTRIBUTE_READONLY;
    if (attrs == basic.FileAttributes) return {};
    basic.FileAttributes = attrs == 0 ? FILE_ATTRIBUTE_NORMAL : attrs;
    return SetFileInformationByHandle(h_, FileBasicInfo, &basic, sizeof basic) ? OsStatus()
                                                                               : last_failure();
  }

  OsStatus close() override {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return CloseHandle(h) ? OsStatus() : last_failure();
  }

 private:
  HANDLE h_;
};

// A folder's listing through FindFirstFileExW; its entries are opened by
// name below the folder's path.
class Win32Folder final : public Folder {
 public:
  explicit Win32Folder(std::wstring path) : path_(std::move(path)) {}
  ~Win32Folder() override {
    if (find_ != INVALID_HANDLE_VALUE) FindClose(find_);
  }

  OsStatus start() {
    const std::wstring pattern = join(path_, L"*");
    const DWORD err = retried([&](bool&) {
      find_ = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data_, FindExSearchNameMatch,
                               nullptr, FIND_FIRST_EX_LARGE_FETCH);
      return error_of(find_ != INVALID_HANDLE_VALUE);
    });
    if (find_ == INVALID_HANDLE_VALUE) {
      // A drive's root can be empty: no "." entry there.
      if (err == ERROR_FILE_NOT_FOUND) {
        done_ = true;
        return {};
      }
      return status_of(err);
    }
    pending_ = true;
    return {};
  }

  OsResult<std::optional<FolderEntry>> next() override {
    while (!done_) {
      if (!pending_) {
        if (!FindNextFileW(find_, &data_)) {
          if (GetLastError() == ERROR_NO_MORE_FILES) break;
          return last_failure();
        }
      }
      pending_ = false;
      std::wstring_view wname(data_.cFileName);
      if (wname == L"." || wname == L"..") continue;
      name_ = utf8_of(wname);
      FolderEntry e{name_, EntryKind::Other};
      DWORD a = data_.dwFileAttributes;
      if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT))
        e.kind = EntryKind::Folder;
      return std::optional<FolderEntry>(e);
    }
    done_ = true;
    return std::optional<FolderEntry>();
  }

  OsResult<std::unique_ptr<Folder>> open_child(std::string_view name) override {
    std::wstring child = join(path_, wide_of(name));
    DWORD a = attributes_of(child);
    if (a == INVALID_FILE_ATTRIBUTES) return last_failure();
    if (a & FILE_ATTRIBUTE_REPARSE_POINT) return OsStatus::failure(ELOOP);
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return OsStatus::failure(ENOTDIR);
    auto dir = std::make_unique<Win32Folder>(std::move(child));
    if (OsStatus st = dir->start(); !st.ok()) return st;
    return std::unique_ptr<Folder>(std::move(dir));
  }

  OsResult<FileInfo> child_times(std::string_view name, Links links) override {
    return stat_wide(win_path(join(path_, wide_of(name))), links);
  }

  OsStatus remove_child_file(std::string_view name) override {
    std::wstring child = win_path(join(path_, wide_of(name)));
    return status_of(retried([&](bool&) { return error_of(DeleteFileW(child.c_str())); }));
  }

 private:
  std::wstring path_;
  HANDLE find_ = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data_{};
  bool pending_ = false;
  bool done_ = false;
  std::string name_;
};

OsResult<std::unique_ptr<Folder>> open_folder_wide(const std::wstring& p) {
  if (has_nul(p)) return OsStatus::failure(EINVAL);
  DWORD a = attributes_of(p);
  if (a == INVALID_FILE_ATTRIBUTES) return last_failure();
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return OsStatus::failure(ENOTDIR);
  auto dir = std::make_unique<Win32Folder>(p);
  if (OsStatus st = dir->start(); !st.ok()) return st;
  return std::unique_ptr<Folder>(std::move(dir));
}

// Where MoveFileExW refuses to replace a file that is open (sharing
// delete), the handle's own rename with POSIX semantics replaces it as a
// POSIX rename does.
bool posix_replace(const std::wstring& from, const std::wstring& to) {
  HANDLE h = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::size_t bytes = sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t);
  std::string buf(bytes, '\0');
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, to.data(), to.size() * sizeof(wchar_t));
  // FileRenameInfoEx (Windows 10 1607), not declared for every target.
  constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  bool done = SetFileInformationByHandle(h, kRenameInfoEx, info, static_cast<DWORD>(bytes));
  CloseHandle(h);
  return done;
}

OsStatus remove_tree_wide(const std::wstring& p) {
  DWORD a = attributes_of(p);
  if (a == INVALID_FILE_ATTRIBUTES) {
    DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return {};
    return OsStatus::failure(win32_errno(err));
  }
  if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(p.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
  if (a & FILE_ATTRIBUTE_DIRECTORY) {
    if (!(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
      WIN32_FIND_DATAW d;
      HANDLE f = FindFirstFileExW(join(p, L"*").c_str(), FindExInfoBasic, &d, FindExSearchNameMatch,
                                  nullptr, FIND_FIRST_EX_LARGE_FETCH);
      if (f != INVALID_HANDLE_VALUE) {
        OsStatus failed;
        do {
          std::wstring_view n(d.cFileName);
          if (n == L"." || n == L"..") continue;
          if (OsStatus st = remove_tree_wide(join(p, std::wstring(n))); !st.ok() && failed.ok())
            failed = st;
        } while (FindNextFileW(f, &d));
        FindClose(f);
        if (!failed.ok()) return failed;
      }
    }
    return RemoveDirectoryW(p.c_str()) ? OsStatus() : last_failure();
  }
  return DeleteFileW(p.c_str()) ? OsStatus() : last_failure();
}

OsStatus make_folders_wide(const fs::path& path) {
  if (refused_last(path)) return OsStatus::failure(EINVAL);
  std::wstring p = win_path(path);
  DWORD a = attributes_of(p);
  if (a != INVALID_FILE_ATTRIBUTES)
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? OsStatus() : OsStatus::failure(ENOTDIR);
  fs::path parent = path.parent_path();
  if (!parent.empty() && parent != path && parent.has_relative_path()) {
    if (OsStatus st = make_folders_wide(parent); !st.ok()) return st;
  }
  DWORD err = retried([&](bool&) { return error_of(CreateDirectoryW(p.c_str(), nullptr)); });
  if (err == ERROR_SUCCESS) return {};
  a = attributes_of(p);
  if (err == ERROR_ALREADY_EXISTS && a != INVALID_FILE_ATTRIBUTES)
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? OsStatus() : OsStatus::failure(ENOTDIR);
  return OsStatus::failure(win32_errno(err));
}

class Win32System final : public System {
 public:
  OsResult<std::unique_ptr<File>> open_read(const fs::path& path) override {
    std::wstring p = win_path(path);
    if (has_nul(p) || refused_last(path)) return OsStatus::failure(EINVAL);
    HANDLE h = INVALID_HANDLE_VALUE;
    bool folder = false;
    const DWORD err = retried([&](bool& for_good) {
      h = CreateFileW(p.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h != INVALID_HANDLE_VALUE) return DWORD{ERROR_SUCCESS};
      const DWORD e = GetLastError();
      DWORD a = attributes_of(p);
      folder = for_good = e == ERROR_ACCESS_DENIED && a != INVALID_FILE_ATTRIBUTES &&
                          (a & FILE_ATTRIBUTE_DIRECTORY);
      return e;
    });
    if (h == INVALID_HANDLE_VALUE) {
      // A folder refuses to open for reading; POSIX opens it and fails the
      // read with EISDIR, which is what the core expects.
      if (folder) return OsStatus::failure(EISDIR);
      return status_of(err);
    }
    return std::unique_ptr<File>(new Win32File(h));
  }

  OsResult<std::unique_ptr<File>> create_new(const fs::path& path) override {
    std::wstring p = win_path(path);
    if (has_nul(p) || refused_last(path)) return OsStatus::failure(EINVAL);
    // CREATE_NEW fails on anything at the name; the link itself is looked
    // at, never followed. Sharing delete lets the file be renamed over.
    HANDLE h = INVALID_HANDLE_VALUE;
    const DWORD err = retried([&](bool&) {
      h = CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      return error_of(h != INVALID_HANDLE_VALUE);
    });
    if (h == INVALID_HANDLE_VALUE) return status_of(err);
    return std::unique_ptr<File>(new Win32File(h));
  }

  // NTFS journals its folder entries and renames here are write-through;
  // a folder handle cannot be flushed. What is asked is that it exists.
  OsStatus sync_folder(const fs::path& path) override {
    std::wstring p = win_path(path);
    DWORD a = attributes_of(p);
    if (a == INVALID_FILE_ATTRIBUTES) return last_failure();
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? OsStatus() : OsStatus::failure(ENOTDIR);
  }

  OsStatus rename(const fs::path& from, const fs::path& to, Replace replace) override {
    std::wstring f = win_path(from), t = win_path(to);
    if (has_nul(f) || has_nul(t) || refused_last(to)) return OsStatus::failure(EINVAL);
    DWORD flags = MOVEFILE_WRITE_THROUGH;
    if (replace == Replace::Allow) flags |= MOVEFILE_REPLACE_EXISTING;
    bool moved = false, onto_folder = false;
    const DWORD err = retried([&](bool& for_good) {
      if (MoveFileExW(f.c_str(), t.c_str(), flags)) {
        moved = true;
        return DWORD{ERROR_SUCCESS};
      }
      const DWORD e = GetLastError();
      if (replace != Replace::Allow || e != ERROR_ACCESS_DENIED) return e;
      DWORD a = attributes_of(t);
      if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY) && posix_replace(f, t))
        return DWORD{ERROR_SUCCESS};
      // Nothing replaces a folder; a file renamed over one: POSIX answers
      // EISDIR.
      for_good = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
      DWORD fa = attributes_of(f);
      onto_folder = for_good && fa != INVALID_FILE_ATTRIBUTES && !(fa & FILE_ATTRIBUTE_DIRECTORY);
      return e;
    });
    if (moved) return recased(from, to, f, t);
    if (onto_folder) return OsStatus::failure(EISDIR);
    return status_of(err);
  }

  // A rename that only changes the letter case of a name succeeds on
  // Windows; some systems that offer its calls (Wine) answer success and
  // keep the old spelling. Then the entry takes the new one in two steps,
  // through a name of its own in the same folder.
  static OsStatus recased(const fs::path& from, const fs::path& to, const std::wstring& f,
                          const std::wstring& t) {
    const std::wstring want = to.filename().native();
    if (want == from.filename().native() ||
        CompareStringOrdinal(want.c_str(), -1, from.filename().c_str(), -1, TRUE) != CSTR_EQUAL)
      return {};
    WIN32_FIND_DATAW d;
    HANDLE found = FindFirstFileW(t.c_str(), &d);
    if (found == INVALID_HANDLE_VALUE) return last_failure();
    FindClose(found);
    if (want == d.cFileName) return {};
    const std::wstring step = t + L".recase-" + std::to_wstring(GetCurrentProcessId());
    if (!MoveFileExW(t.c_str(), step.c_str(), MOVEFILE_WRITE_THROUGH)) return last_failure();
    if (MoveFileExW(step.c_str(), t.c_str(), MOVEFILE_WRITE_THROUGH)) return {};
    OsStatus failed = last_failure();
    (void)MoveFileExW(step.c_str(), f.c_str(), MOVEFILE_WRITE_THROUGH);
    return failed;
  }

  OsStatus hard_link(const fs::path& existing, const fs::path& link) override {
    std::wstring e = win_path(existing), l = win_path(link);
    if (has_nul(e) || has_nul(l) || refused_last(link)) return OsStatus::failure(EINVAL);
    return status_of(
        retried([&](bool&) { return error_of(CreateHardLinkW(l.c_str(), e.c_str(), nullptr)); }));
  }

  OsStatus remove_file(const fs::path& path) override {
    std::wstring p = win_path(path);
    if (has_nul(p)) return OsStatus::failure(EINVAL);
    DWORD a = INVALID_FILE_ATTRIBUTES;
    const DWORD err = retried([&](bool& for_good) {
      if (DeleteFileW(p.c_str())) return DWORD{ERROR_SUCCESS};
      const DWORD e = GetLastError();
      // A folder or a read-only file is refused for good; both are seen to
      // below.
      a = attributes_of(p);
      for_good = a != INVALID_FILE_ATTRIBUTES &&
                 (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
      return e;
    });
    if (err == ERROR_SUCCESS) return {};
    if (err == ERROR_ACCESS_DENIED && a != INVALID_FILE_ATTRIBUTES) {
      if (a & FILE_ATTRIBUTE_DIRECTORY) {
        // A link to a folder is removed as a folder entry; a folder is not
        // a file.
        if (a & FILE_ATTRIBUTE_REPARSE_POINT)
          return RemoveDirectoryW(p.c_str()) ? OsStatus() : last_failure();
        return OsStatus::failure(EISDIR);
      }
      // POSIX removes a read-only file (the mode guards its contents only).
      if ((a & FILE_ATTRIBUTE_READONLY) &&
          SetFileAttributesW(p.c_str(), a & ~FILE_ATTRIBUTE_READONLY)) {
        if (DeleteFileW(p.c_str())) return {};
        DWORD again = GetLastError();
        SetFileAttributesW(p.c_str(), a);
        return OsStatus::failure(win32_errno(again));
      }
    }
    return OsStatus::failure(win32_errno(err));
  }

  OsStatus remove_folder(const fs::path& path) override {
    std::wstring p = win_path(path);
    if (has_nul(p)) return OsStatus::failure(EINVAL);
    return status_of(retried([&](bool&) { return error_of(RemoveDirectoryW(p.c_str())); }));
  }

  OsStatus make_folder(const fs::path& path) override {
    std::wstring p = win_path(path);
    if (has_nul(p) || refused_last(path)) return OsStatus::failure(EINVAL);
    return status_of(
        retried([&](bool&) { return error_of(CreateDirectoryW(p.c_str(), nullptr)); }));
  }

  // A new folder takes the access list its parent passes on; below the
  // user's profile (where the data folder lives) that already admits the
  // user, the system and administrators alone.
  OsStatus make_private_folder(const fs::path& path) override { return make_folder(path); }

  OsStatus make_folders(const fs::path& path) override {
    if (has_nul(path.native())) return OsStatus::failure(EINVAL);
    return make_folders_wide(path);
  }

  OsStatus remove_tree(const fs::path& path) override {
    std::wstring p = win_path(path);
    if (has_nul(p)) return OsStatus::failure(EINVAL);
    return remove_tree_wide(p);
  }

  OsStatus copy_file(const fs::path& from, const fs::path& to) override {
    std::wstring f = win_path(from), t = win_path(to);
    if (has_nul(f) || has_nul(t)) return OsStatus::failure(EINVAL);
    return status_of(
        retried([&](bool&) { return error_of(CopyFileW(f.c_str(), t.c_str(), FALSE)); }));
  }

  OsResult<FileInfo> stat(const fs::path& path, Links links) override {
    return stat_wide(win_path(path), links);
  }

  OsResult<std::string> real_path(const fs::path& path) override {
    std::wstring p = win_path(path);
    if (has_nul(p)) return OsStatus::failure(EINVAL);
    HANDLE h = open_meta(p, Links::Follow);
    if (h == INVALID_HANDLE_VALUE) return last_failure();
    std::wstring out(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n >= out.size()) {
      out.resize(n + 1);
      n = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    OsStatus failed = n == 0 ? last_failure() : OsStatus();
    CloseHandle(h);
    if (!failed.ok()) return failed;
    out.resize(n);
    // The answer is in the `\\?\` form; the core spells paths without it.
    if (out.rfind(LR"(\\?\UNC\)", 0) == 0)
      out = LR"(\\)" + out.substr(8);
    else if (out.rfind(LR"(\\?\)", 0) == 0)
      out = out.substr(4);
    return utf8_of(out);
  }

  OsResult<std::unique_ptr<Folder>> open_folder(const fs::path& path) override {
    return open_folder_wide(win_path(path));
  }

  int64_t wall_millis() override {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    auto [sec, nsec] = unix_time(now);
    return sec * 1000 + nsec / 1'000'000;
  }

  // The performance counter: monotonic, and fixed in frequency from boot.
  int64_t steady_millis() override {
    static const int64_t per_second = [] {
      LARGE_INTEGER f;
      QueryPerformanceFrequency(&f);
      return static_cast<int64_t>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const int64_t ticks = now.QuadPart;
    return ticks / per_second * 1000 + ticks % per_second * 1000 / per_second;
  }

  uint64_t process_id() override { return GetCurrentProcessId(); }

  std::optional<std::string> account_home() override {
    PWSTR got = nullptr;
    std::optional<std::string> out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &got)) && got && *got)
      out = utf8_of(got);
    CoTaskMemFree(got);
    return out;
  }

  std::optional<fs::path> roaming_app_data() override {
    PWSTR got = nullptr;
    std::optional<fs::path> out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &got)) && got && *got)
      out = fs::path(std::wstring(got));
    CoTaskMemFree(got);
    return out;
  }

  bool run_on_large_stack(std::size_t stack_bytes, const char* name,
                          const std::function<void()>& job) override {
    // Made suspended so that it carries its name (for debuggers and crash
    // reports) from its first instruction.
    HANDLE t = CreateThread(nullptr, stack_bytes, &Win32System::run_job,
                            const_cast<std::function<void()>*>(&job),
                            STACK_SIZE_PARAM_IS_A_RESERVATION | CREATE_SUSPENDED, nullptr);
    if (!t) return false;
    if (name != nullptr) name_thread(t, name);
    ResumeThread(t);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    return true;
  }

 private:
  static DWORD WINAPI run_job(LPVOID p) {
    (*static_cast<std::function<void()>*>(p))();
    return 0;
  }
};

}  // namespace

fs::path os_path(std::string_view utf8) { return fs::path(wide_of(utf8)); }

std::string utf8_path(const fs::path& path) { return utf8_of(path.native()); }

bool colons_in_names() { return false; }

std::optional<std::string> stored_name(const fs::path& path) {
  const std::wstring name = path.filename().native();
  // FindFirstFileW takes * and ? as a pattern; no stored name holds them.
  if (name.empty() || name == L"." || name == L".." ||
      name.find_first_of(L"*?") != std::wstring::npos || has_nul(path.native()))
    return std::nullopt;
  WIN32_FIND_DATAW d;
  HANDLE found = FindFirstFileW(win_path(path).c_str(), &d);
  if (found == INVALID_HANDLE_VALUE) return std::nullopt;
  FindClose(found);
  return utf8_of(d.cFileName);
}

std::size_t longest_path_bytes() { return 32767; }

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(utf8_of(wide[i]));
  LocalFree(wide);
  return out;
}

// The file system's own case-blind comparison: CompareStringOrdinal folds
// every letter through the system's upper-case table, as NTFS does.
std::optional<bool> same_name_folded(std::string_view a, std::string_view b) {
  const std::wstring wa = wide_of(a), wb = wide_of(b);
  return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                              static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

std::string with_slashes(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

System& platform() {
  // Never destroyed: a detached thread (the maintenance run) may still be
  // using it while the process exits.
  static Win32System* const sys = new Win32System;
  return *sys;
}

}  // namespace penmoor::sys
