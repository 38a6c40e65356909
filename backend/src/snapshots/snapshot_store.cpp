#include "snapshots/snapshot_store.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>
#include <mutex>
#include <set>
#include <utility>

#include "common/json.h"
#include "common/log.h"
#include "system/system.h"
#include "vault/atomic_write.h"
#include "vault/item_fs.h"
#include "vault/paths.h"

namespace penmoor {

namespace {

// The file system's limit on one name, in bytes.
constexpr size_t kNameMax = 255;
// Marks a shortened key; an escaped key only ever has "%25", "%2F" or
// "%5C" after a '%', so it can never contain this.
constexpr std::string_view kShortMark = "%h";
constexpr std::string_view kSep = "%2F";

uint64_t fnv1a64(std::string_view s) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::string hex16(uint64_t v) {
  static const char* digits = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i) {
    out[static_cast<size_t>(i)] = digits[v & 0xf];
    v >>= 4;
  }
  return out;
}

bool is_shortened(std::string_view name) { return name.find(kShortMark) != std::string_view::npos; }

// A key that fits one file name stays; a longer one keeps a readable prefix
// (cut on a character and escape boundary) and a hash of the whole key, so
// that the same note always lands in the same folder.
std::string fit_name(std::string key) {
  if (key.size() <= kNameMax) return key;
  size_t cut = kNameMax - kShortMark.size() - 16;
  while (cut > 0 && (static_cast<unsigned char>(key[cut]) & 0xC0) == 0x80) --cut;
  for (size_t back = 1; back <= 2 && back <= cut; ++back)
    if (key[cut - back] == '%') {
      cut -= back;
      break;
    }
  std::string out = key.substr(0, cut);
  out += kShortMark;
  out += hex16(fnv1a64(key));
  return out;
}

// The escaped key before any shortening.
std::string full_key(const fs::path& base, std::string_view note_path) {
  std::string b = normalize_path(path_text(base));
  std::string n = normalize_path(lossy_utf8(note_path));
  std::string_view rel = n;
  if (n.size() > b.size() && n.compare(0, b.size(), b) == 0 && n[b.size()] == '/')
    rel = std::string_view(n).substr(b.size() + 1);
  // Where a name cannot hold ':' (the drive of a note outside the data
  // folder, "C:"), it is escaped too, so the key stays one name inside the
  // store.
  const bool escape_colons = !sys::colons_in_names();
  std::string out;
  out.reserve(rel.size());
  for (char c : rel) {
    if (c == '%')
      out += "%25";
    else if (c == '/')
      out += "%2F";
    else if (c == '\\')
      out += "%5C";
    else if (c == ':' && escape_colons)
      out += "%3A";
    else
      out.push_back(c);
  }
  return out;
}

// "", "." and ".." would address the store itself or the data folder.
bool usable_key(std::string_view key) { return !key.empty() && key != "." && key != ".."; }

fs::path store_dir(const fs::path& base) { return base / kSnapshotsDirName; }

bool is_directory_following_links(const fs::path& p) {
  auto info = sys::current().stat(p, sys::Links::Follow);
  return info.ok() && info->kind == sys::FileKind::Folder;
}

// Copies through a temporary sibling so a copy that fails half-way never
// stands under a snapshot name (the newest one is what a restore picks).
// False when another capture took the name first.
Result<bool> copy_into_place(const fs::path& note, const fs::path& dir, const fs::path& target) {
  sys::System& os = sys::current();
  const fs::path tmp =
      dir / sys::os_path(temp_file_name(sys::utf8_path(target.filename()), os.process_id(),
                                        TEMP_FILE_COUNTER.fetch_add(1)));
  if (auto copied = os.copy_file(note, tmp); !copied.ok()) {
    (void)os.remove_file(tmp);
    return copied.error();
  }
  auto renamed = rename_no_replace(tmp, target);
  if (renamed.ok() && *renamed == RenameOutcome::Done) return true;
  (void)os.remove_file(tmp);
  if (renamed.ok()) return false;
  return std::move(renamed).error();
}

fs::path snapshot_file(const fs::path& dir, int64_t t_millis) {
  return dir / (std::to_string(t_millis) + ".penm");
}

// Puts the note's current file into dir under the first free snapshot
// name from t_millis on, and answers that name. A taken name belongs to
// another capture (of another version, maybe from another process) and is
// never reused or overwritten.
Result<fs::path> place_snapshot(const fs::path& note, const fs::path& dir, int64_t t_millis) {
  for (int64_t t = t_millis;; ++t) {
    const fs::path target = snapshot_file(dir, t);
    if (!path_exists(target)) {
      // Link the file a symbolic link points to, not the link: the link
      // itself would show whatever the note holds later.
      auto linked = sys::current().hard_link(note, target);
      if (linked.ok()) return target;
      if (linked.code() != EEXIST) {
        TRY_ASSIGN(bool placed, copy_into_place(note, dir, target));
        if (placed) return target;
      }
    }
    if (t == std::numeric_limits<int64_t>::max()) return os_error(EEXIST);
  }
}

struct SnapshotFile {
  fs::path path;
  int64_t millis;
};

// Keeps the newest snapshots; the one a capture has just placed always
// stays, even when older-named ones (a clock set back) outnumber it.
Status prune(const fs::path& dir, const fs::path& placed) {
  auto listed = sys::current().list_folder(dir);
  if (!listed.ok()) return listed.error();
  std::vector<SnapshotFile> files;
  for (const std::string& name : listed->names) {
    const fs::path p = dir / sys::os_path(name);
    if (p.extension() == ".penm" && p.filename() != placed.filename())
      files.push_back({p, stem_millis(p).value_or(0)});
  }
  if (listed->failed) return os_error(listed->failed);
  const size_t keep = path_exists(placed) ? kSnapshotsKept - 1 : kSnapshotsKept;
  if (files.size() <= keep) return ok_status();
  std::stable_sort(files.begin(), files.end(), [](const SnapshotFile& a, const SnapshotFile& b) {
    return a.millis < b.millis;
  });
  for (size_t i = 0; i < files.size() - keep; ++i) (void)sys::current().remove_file(files[i].path);
  return ok_status();
}

// later - earlier, held within 64 bits.
int64_t elapsed_millis(int64_t later, int64_t earlier) {
  int64_t elapsed = 0;
  if (__builtin_sub_overflow(later, earlier, &elapsed))
    return later < earlier ? std::numeric_limits<int64_t>::min()
                           : std::numeric_limits<int64_t>::max();
  return elapsed;
}

// Whether ten minutes have passed since the last capture. The steady clock
// is not moved by setting the system clock, so a clock set back cannot
// hold captures back (a capture dated in the future counts as made now);
// the wall clock also counts a suspend, which the steady clock skips.
bool throttle_passed(const LastSnapshot& last, int64_t now, int64_t steady) {
  return elapsed_millis(steady, last.steady_millis) >= kSnapshotThrottleMillis ||
         elapsed_millis(now, last.wall_millis) >= kSnapshotThrottleMillis;
}

// The names in the folder as far as they could be read; `ok` is false when
// the folder could not be opened.
std::vector<std::string> list_names(const fs::path& dir, bool* ok) {
  auto listed = sys::current().list_folder(dir);
  *ok = listed.ok();
  if (!listed.ok()) return {};
  return std::move(listed->names);
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Shortened folder names do not carry their note's path, so the notes now
// at new_path are walked and their old keys recomputed.
void rekey_shortened(const fs::path& base, std::string_view old_path, std::string_view new_path,
                     const std::set<std::string>& shortened) {
  const fs::path store = store_dir(base);
  auto move_one = [&](const std::string& suffix) {
    std::string from = snapshot_key(base, std::string(old_path) + suffix);
    if (!shortened.count(from)) return;
    std::string to = snapshot_key(base, std::string(new_path) + suffix);
    if (to == from || !usable_key(to)) return;
    (void)rename_no_replace(store / sys::os_path(from), store / sys::os_path(to));
  };
  move_one("");
  const fs::path root = sys::os_path(new_path);
  sys::System& os = sys::current();
  auto info = os.stat(root, sys::Links::NoFollow);
  if (!info.ok() || info->kind != sys::FileKind::Folder) return;
  const std::string root_text = sys::utf8_path(root);
  // A failure ends the walk; what was moved stays moved.
  (void)os.walk_tree(root, sys::Unreadable::Fail, [&](const fs::path& entry, bool is_folder) {
    if (is_folder) return;
    const std::string p = sys::utf8_path(entry);
    if (p.size() <= root_text.size()) return;
    move_one(p.substr(root_text.size()));
  });
}

}  // namespace

std::string snapshot_key(const fs::path& base, std::string_view note_path) {
  return fit_name(full_key(base, note_path));
}

Result<fs::path> snapshot_dir(const fs::path& base, std::string_view note_path) {
  std::string key = snapshot_key(base, note_path);
  if (!usable_key(key))
    return make_error("No snapshot folder can be named for " + lossy_utf8(note_path));
  return store_dir(base) / sys::os_path(key);
}

std::optional<int64_t> stem_millis(const fs::path& file) {
  const std::string stem = sys::utf8_path(file.stem());
  std::string_view s = stem;
  std::string signed_digits;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    if (s[0] == '-') signed_digits = "-";
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  signed_digits += s;
  int64_t v = 0;
  const char* end = signed_digits.data() + signed_digits.size();
  auto [ptr, ec] = std::from_chars(signed_digits.data(), end, v);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return v;
}

SnapshotTimes& LAST_SNAPSHOT_AT() {
  static SnapshotTimes times;
  return times;
}

void record_snapshot_time(std::string_view note_path, int64_t t_millis) {
  const int64_t steady = sys::current().steady_millis();
  auto& times = LAST_SNAPSHOT_AT();
  std::unique_lock lock(times.lock);
  times.last_at[normalize_path(note_path)] = LastSnapshot{t_millis, steady};
}

void maybe_capture_snapshot(const fs::path& base, std::string_view note_path) {
  const int64_t now = now_millis();
  const int64_t steady = sys::current().steady_millis();
  auto& times = LAST_SNAPSHOT_AT();
  std::unique_lock lock(times.lock);
  // A note this save creates has nothing to preserve yet.
  if (!path_exists(sys::os_path(note_path))) return;
  std::string key = normalize_path(note_path);
  auto it = times.last_at.find(key);
  if (it != times.last_at.end() && !throttle_passed(it->second, now, steady)) return;
  Status made = capture_snapshot(base, note_path, now);
  if (!made) {
    log_line("[snapshots] capture failed for " + lossy_utf8(note_path) + ": " + made.error().text);
    return;
  }
  times.last_at[key] = LastSnapshot{now, steady};
}

Status capture_snapshot(const fs::path& base, std::string_view note_path, int64_t t_millis) {
  TRY_ASSIGN(fs::path dir, snapshot_dir(base, note_path));
  const fs::path note = sys::os_path(note_path);
  // The start-up clean-up may remove the folder between its creation and
  // the link (it only removes empty folders, each once); one retry covers
  // that. mkdir, not stat, tells whether the folder went: during a removal
  // stat still finds a folder nothing can be put into any more, while
  // mkdir waits for the removal to end and then makes the folder anew.
  // On Windows mkdir does not wait: a folder whose removal is pending
  // (another handle on it is still open) refuses new entries until that
  // handle closes. The System waits that out, within its bound, and the
  // folder is then gone and made anew by the retry. No wait is added here:
  // each of the System's calls is bounded, and so is this capture.
  for (int attempt = 0;; ++attempt) {
    // The store, like the data folder, is the user's alone.
    TRY(ensure_private_folder(store_dir(base)));
    if (auto made = sys::current().make_folders(dir); !made.ok()) return made.error();
    auto placed = place_snapshot(note, dir, t_millis);
    if (placed) return prune(dir, *placed);
    if (attempt == 0 && sys::current().make_folder(dir).ok()) continue;
    return std::move(placed).error();
  }
}

void rekey_snapshots(const fs::path& base, std::string_view old_path, std::string_view new_path) {
  const std::string from = full_key(base, old_path);
  const std::string to = full_key(base, new_path);
  if (from == to || !usable_key(from) || !usable_key(to)) return;
  const fs::path store = store_dir(base);
  bool listed = false;
  std::vector<std::string> names = list_names(store, &listed);
  if (!listed) return;
  const std::string below = from + std::string(kSep);
  std::set<std::string> shortened;
  for (const std::string& name : names) {
    if (!is_valid_utf8(name)) continue;
    if (is_shortened(name)) {
      shortened.insert(name);
      continue;
    }
    std::string renamed;
    if (name == from)
      renamed = fit_name(to);
    else if (starts_with(name, below))
      renamed = fit_name(to + std::string(kSep) + name.substr(below.size()));
    else
      continue;
    (void)rename_no_replace(store / sys::os_path(name), store / sys::os_path(renamed));
  }
  if (!shortened.empty()) rekey_shortened(base, old_path, new_path, shortened);
}

void gc_snapshots(const fs::path& base) {
  const int64_t now = now_secs();
  const fs::path store = store_dir(base);
  bool listed = false;
  std::vector<std::string> folders = list_names(store, &listed);
  if (!listed) return;
  for (const std::string& folder_name : folders) {
    const fs::path folder = store / sys::os_path(folder_name);
    if (!is_directory_following_links(folder)) continue;
    bool ok = false;
    for (const std::string& name : list_names(folder, &ok)) {
      const fs::path entry = folder / sys::os_path(name);
      std::optional<int64_t> t = stem_millis(entry);
      if (t) {
        if (now - *t / 1000 > kSnapshotMaxAgeSecs) (void)sys::current().remove_file(entry);
      } else if (is_temp_file_name(name)) {
        // A copy left by a capture that was interrupted; one in progress
        // is seconds old, so age alone tells them apart.
        auto info = sys::current().stat(entry, sys::Links::NoFollow);
        if (info.ok() && info->kind == sys::FileKind::Regular &&
            now - info->modified_sec > kSnapshotMaxAgeSecs)
          (void)sys::current().remove_file(entry);
      }
    }
    bool relisted = false;
    std::vector<std::string> left = list_names(folder, &relisted);
    // A plain rmdir: it fails on a folder a capture has put a file into
    // since the listing.
    if (relisted && left.empty()) (void)sys::current().remove_folder(folder);
  }
}

Result<std::vector<int64_t>> list_snapshots_impl(const fs::path& base, std::string_view note_path) {
  std::vector<int64_t> out;
  auto dir = snapshot_dir(base, note_path);
  if (!dir) return out;
  auto listed = sys::current().list_folder(*dir);
  // No folder: the note never had a snapshot. A folder that is there but
  // cannot be read is no answer of "none": the versions may well exist.
  if (!listed.ok()) {
    if (listed.code() == ENOENT || listed.code() == ENOTDIR) return out;
    return listed.error();
  }
  if (listed->failed != 0) return os_error(listed->failed);
  for (const std::string& name : listed->names) {
    const fs::path p = *dir / sys::os_path(name);
    if (p.extension() != ".penm") continue;
    if (auto t = stem_millis(p)) out.push_back(*t);
  }
  std::sort(out.begin(), out.end(), [](int64_t a, int64_t b) { return a > b; });
  return out;
}

}  // namespace penmoor
