#include "vault/atomic_write.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "common/json.h"
#include "system/system.h"
#include "vault/paths.h"
#include "vault/vault_walk.h"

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

// Names already taken (left by a write of an earlier process with the same
// id, or planted) are passed over; this many in a row is no accident.
constexpr int kTempNameTries = 16;

struct TempFile {
  fs::path path;
  std::unique_ptr<sys::File> file;
};

Result<TempFile> create_temp_sibling(const fs::path& folder, const std::string& name) {
  sys::System& os = sys::current();
  for (int attempt = 1;; ++attempt) {
    fs::path tmp = folder / sys::os_path(temp_file_name(name, os.process_id(),
                                                        TEMP_FILE_COUNTER.fetch_add(1)));
    auto file = os.create_new(tmp);
    if (file.ok()) return TempFile{std::move(tmp), std::move(file).value()};
    if (file.code() != EEXIST || attempt == kTempNameTries) return file.error();
  }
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

Status atomic_write(const fs::path& target, std::string_view bytes, WriteMode mode,
                    std::optional<unsigned> permissions) {
  // A NUL would cut the path short: the write would land on another file.
  if (sys::utf8_path(target).find('\0') != std::string::npos) return os_error(EINVAL);
  sys::System& os = sys::current();
  fs::path folder = target.parent_path();
  if (!folder.empty())
    if (auto made = os.make_folders(folder); !made.ok()) return made.error();
  fs::path name = target.filename();
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(sys::utf8_path(name)))
    return make_error("Invalid target file name: " + path_text(target));

  TRY_ASSIGN(TempFile tmp, create_temp_sibling(folder, sys::utf8_path(name)));
  Status st = ok_status();
  if (permissions) {
    // The umask trimmed the bits the file was created with; an installed
    // update must keep them all.
    if (auto set = tmp.file->set_permissions(*permissions); !set.ok()) st = set.error();
  } else if (auto old = os.stat(target, sys::Links::Follow);
             old.ok() && old->kind == sys::FileKind::Regular) {
    // A rewrite keeps the permissions the user gave the file (a note made
    // private stays private). Best effort: some file systems cannot say.
    (void)tmp.file->set_permissions(old->permissions);
  }
  if (st.ok())
    if (auto w = tmp.file->write_all(bytes); !w.ok()) st = w.error();
  if (st.ok())
    if (auto s = tmp.file->sync(); !s.ok()) st = s.error();
  // A close can report a write-back failure of its own.
  if (auto c = tmp.file->close(); st.ok() && !c.ok()) st = c.error();
  if (st.ok()) {
    // A new note's name was found free a moment ago; a note that appeared
    // there since must not be replaced.
    auto renamed = os.rename(
        tmp.path, target, mode == WriteMode::CreateNew ? sys::Replace::Never : sys::Replace::Allow);
    if (!renamed.ok()) st = renamed.error();
  }
  if (!st.ok()) {
    (void)os.remove_file(tmp.path);
    return st;
  }
  // The folder's flush makes the rename itself survive a crash. Best
  // effort: the target already holds the new bytes, so a failure here is
  // no reason to report the write as failed.
  (void)os.sync_folder(folder);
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
  VaultWalk walk(sys::utf8_path(root), WalkDepth::Recursive);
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
    auto info = e->dir->child_times(e->name, sys::Links::NoFollow);
    if (!info.ok() || info->kind != sys::FileKind::Regular ||
        now - info->modified_sec <= kStaleTempSecs)
      continue;
    (void)e->dir->remove_child_file(e->name);
  }
}

}  // namespace penmoor
