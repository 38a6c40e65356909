/*
 * Finds and creates the per-user data folder, and holds the small path, name and time helpers the
 * vault shares. resolve_base_dir asks data_folder_path, which builds on user_data_home, then makes
 * the last two folders with ensure_private_folder. The other functions are independent tests on
 * text or on a stat's answer, with no state of their own. Every time helper turns a moment before
 * the epoch into 0.
 */
#include "vault/paths.h"

#include <cerrno>
#include <cstdlib>

#include "common/json.h"

namespace penmoor {

// The sources are tried in order: an absolute XDG_DATA_HOME, the system's roaming folder, then
// HOME or else the account's home. The home must begin with '/', so HOME=/home/u gives
// /home/u/.local/share.
std::optional<fs::path> user_data_home() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg) {
    fs::path named = sys::os_path(xdg);
    // A relative value is not an error: the search goes on to the next source.
    if (named.is_absolute()) return named;
  }
  // Windows: the user's roaming application data, in the system's form.
  if (auto roaming = sys::current().roaming_app_data()) return roaming;
  const char* home = std::getenv("HOME");
  std::string h;
  if (home && *home) {
    h = home;
  } else if (auto account = sys::current().account_home()) {
    h = std::move(*account);
  }
  // An empty or relative home leaves no data folder at all, rather than one relative to the
  // working directory.
  if (h.empty() || h[0] != '/') return std::nullopt;
  return sys::os_path(h) / ".local" / "share";
}

std::optional<fs::path> data_folder_path() {
  auto root = user_data_home();
  if (!root) return std::nullopt;
  return *root / "Penmoor Notes" / "data";
}

Status ensure_private_folder(const fs::path& path) {
  sys::System& os = sys::current();
  // There are at most two attempts. Only an ENOENT on the first makes the folders above and tries
  // once more; any other error, or a second failure, is returned.
  for (int attempt = 0;; ++attempt) {
    auto made = os.make_private_folder(path);
    if (made.ok()) return ok_status();
    // EEXIST counts as success only when a folder is there, links followed; a file, or a link to
    // one, returns the original EEXIST.
    if (made.code() == EEXIST) {
      auto there = os.stat(path, sys::Links::Follow);
      if (there.ok() && there->kind == sys::FileKind::Folder) return ok_status();
      return made.error();
    }
    if (made.code() != ENOENT || attempt > 0) return made.error();
    if (auto above = os.make_folders(path.parent_path()); !above.ok()) return above.error();
  }
}

Result<fs::path> resolve_base_dir() {
  auto located = data_folder_path();
  if (!located) return make_error("Could not determine application data directory");
  fs::path dir = std::move(*located);
  sys::System& os = sys::current();
  // Anything at the path counts, whatever its kind.
  if (os.stat(dir, sys::Links::Follow).ok()) return dir;
  // The notes are the user's own: the folders made for them are readable by
  // the user alone. The folders above them are the system's and made as
  // any folder is.
  Status made = ensure_private_folder(dir.parent_path());
  // "Penmoor Notes" must exist before "data"; if making it fails, "data" is not tried.
  if (made.ok()) made = ensure_private_folder(dir);
  if (!made.ok()) {
    // A racing creator may have won.
    auto there = os.stat(dir, sys::Links::Follow);
    // Creation failed, but a folder now at the path is accepted, so a lost race is no error.
    if (there.ok() && there->kind == sys::FileKind::Folder) return dir;
    return make_error("Failed to create base directory: " + made.error().text);
  }
  return dir;
}

bool in_recovery_folder(std::string_view path) {
  return in_recovery_folder(VaultPath::from_sent(path));
}

bool in_recovery_folder(const VaultPath& path) {
  // Whole components are compared, so "a/.trash/b" matches and "a/.trashes" does not.
  return any_segment(path.text(), [](std::string_view piece) {
    return piece == ".trash" || piece == ".snapshots";
  });
}

bool is_temp_file_name(std::string_view name) {
  // ".x.penm.tmp1" qualifies; "x.penm.tmp" does not, because it lacks the leading dot.
  if (name.empty() || name[0] != '.') return false;
  return name.find(".penm.tmp") != std::string_view::npos;
}

bool same_path_ignore_case(std::string_view a, std::string_view b) {
  // Only ASCII letters fold, so "É" and "é" differ here. The byte lengths must match after
  // lossy_utf8.
  std::string ta = lossy_utf8(a), tb = lossy_utf8(b);
  if (ta.size() != tb.size()) return false;
  for (size_t i = 0; i < ta.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(ta[i]), y = static_cast<unsigned char>(tb[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool same_name_ignore_case(std::string_view a, std::string_view b) {
  // The system answers only where it folds names itself; otherwise the ASCII comparison decides.
  if (auto folded = sys::same_name_folded(a, b)) return *folded;
  return same_path_ignore_case(a, b);
}

int64_t unix_secs_timespec(int64_t sec, int64_t nsec) {
  (void)nsec;  // fractions are dropped; a negative second count means before the epoch
  // -5 gives 0 and 7 gives 7; the nanoseconds never change the result.
  return sec < 0 ? 0 : sec;
}

int64_t unix_secs(std::chrono::system_clock::time_point t) {
  auto d = t.time_since_epoch();
  if (d.count() < 0) return 0;
  // duration_cast truncates, so 1.9 s after the epoch gives 1.
  return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

// Integer division: 1999 ms gives 1.
int64_t now_secs() { return now_millis() / 1000; }

int64_t now_millis() {
  const int64_t ms = sys::current().wall_millis();
  return ms < 0 ? 0 : ms;
}

FileTimes file_times_of(const sys::FileInfo& info) {
  FileTimes t;
  t.modified_at = unix_secs_timespec(info.modified_sec, info.modified_nsec);
  // Without a birth time, created_at copies modified_at, so a creation time is never 0 merely
  // because it is missing.
  t.created_at = info.born_sec ? unix_secs_timespec(*info.born_sec, info.born_nsec.value_or(0))
                               : t.modified_at;
  return t;
}

Result<FileTimes> file_times_at(sys::Folder& dir, std::string_view name, sys::FileKind* kind) {
  TRY_ASSIGN(sys::FileInfo info, dir.child_times(name, sys::Links::Follow));
  // `kind` is optional; a null pointer skips it.
  if (kind) *kind = info.kind;
  return file_times_of(info);
}

Result<FileTimes> file_times(const fs::path& path) {
  TRY_ASSIGN(sys::FileInfo info, sys::current().stat(path, sys::Links::Follow));
  return file_times_of(info);
}

std::string path_text(const fs::path& p) { return lossy_utf8(sys::utf8_path(p)); }

bool same_file(const fs::path& a, const fs::path& b) {
  auto sa = sys::current().stat(a, sys::Links::Follow);
  // A failed stat on either side gives false. Device and inode are compared, so two hard links to
  // one file match.
  if (!sa.ok()) return false;
  auto sb = sys::current().stat(b, sys::Links::Follow);
  return sb.ok() && sa->device == sb->device && sa->inode == sb->inode;
}

}  // namespace penmoor
