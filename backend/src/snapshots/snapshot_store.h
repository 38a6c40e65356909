// The snapshot store: earlier versions of each note, kept in
// "<data folder>/.snapshots/<key>/<millis>.penm". A capture is a hard link
// to the note's current file (a copy only where linking fails), which keeps
// the old bytes because every note write replaces the file by a rename.
// At most one throttled capture per note every 10 minutes in a run, the 10
// newest per note kept, snapshots older than 30 days removed at start-up.
// Re-keying and the clean-up take no lock and tolerate entries that appear
// or vanish under them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace penmoor {

namespace fs = std::filesystem;

inline constexpr const char* kSnapshotsDirName = ".snapshots";
inline constexpr int64_t kSnapshotThrottleMillis = 600'000;
inline constexpr size_t kSnapshotsKept = 10;
inline constexpr int64_t kSnapshotMaxAgeSecs = 2'592'000;

// The folder name of a note's snapshots: its path relative to the data
// folder (else its whole normalised path) with '%', '/' and '\' escaped as
// %25, %2F and %5C (and ":" as %3A where names cannot hold it, on Windows). A key over the 255-byte
// name limit is shortened to a prefix followed by "%h" and a 64-bit hash of the whole key in hex;
// "%h" never occurs in an unshortened key. May answer "", "." or "..", which snapshot_dir refuses.
std::string snapshot_key(const fs::path& base, std::string_view note_path);

// "<base>/.snapshots/<key>", or an error for a key that would not name a
// folder of its own inside the store ("", "." or "..").
Result<fs::path> snapshot_dir(const fs::path& base, std::string_view note_path);

// The capture time recorded in a snapshot file's stem (optional sign, then
// ASCII digits, within 64 bits), or none.
std::optional<int64_t> stem_millis(const fs::path& file);

// When a note's last snapshot of this run was taken: the wall-clock time
// its name carries (now_millis), and the steady clock's reading then
// (sys::System::steady_millis, which no setting of the system clock moves).
struct LastSnapshot {
  int64_t wall_millis = 0;
  int64_t steady_millis = 0;
};

// The throttle map: normalised note path -> the note's last snapshot this
// run. The lock is only ever taken for writing; a throttled capture holds
// it for its whole capture.
struct SnapshotTimes {
  std::shared_mutex lock;
  std::map<std::string, LastSnapshot> last_at;
};
SnapshotTimes& LAST_SNAPSHOT_AT();

// Records a capture time for the note (and the steady clock's reading
// now), under the lock.
void record_snapshot_time(std::string_view note_path, int64_t t_millis);

// Before a save: captures the note unless it does not exist yet or was
// captured less than 10 minutes ago in this run. Ten minutes have passed
// once either the steady clock or the wall clock says so; a wall clock set
// back (a last capture dated in the future) never holds captures back
// longer, and a suspend, which the steady clock skips, still counts.
// Failures are printed ("[snapshots] capture failed for {}: {}") and never
// stop the save.
void maybe_capture_snapshot(const fs::path& base, std::string_view note_path);

// Captures the note as "<t_millis>.penm", or under the next free time
// after it when that name is taken (another capture of the same
// millisecond, here or in another process, keeps its own version), then
// prunes its folder to the 10 newest; the snapshot just made always stays.
// Takes no lock. A half-made copy never stays behind under a snapshot name.
Status capture_snapshot(const fs::path& base, std::string_view note_path, int64_t t_millis);

// After an item moved from old_path to new_path: renames the snapshot
// folders of the item and of every note below it. Existing folders are
// never merged; failures are ignored.
void rekey_snapshots(const fs::path& base, std::string_view old_path, std::string_view new_path);

// At start-up: removes snapshots older than 30 days and snapshot folders
// left empty (plain rmdir, so a folder a capture just filled stays).
// Never fails.
void gc_snapshots(const fs::path& base);

// The snapshot times of a note, newest first; empty when it has none (no
// snapshot folder). A snapshot folder that cannot be read (or listed to
// its end) fails with the file system's error text.
Result<std::vector<int64_t>> list_snapshots_impl(const fs::path& base, std::string_view note_path);

}  // namespace penmoor
