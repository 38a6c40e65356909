/*
 * Drives the snapshot feature through the command dispatcher (`call`): list_snapshots,
 * restore_snapshot, and the save, rename, move and retitle commands that must keep snapshots tied
 * to their note. Each snapshot is a file `<millis>.penm` in `.snapshots/<key>` under the data
 * folder `base_`, and its name comes from the shared test clock `g_now`. A restore first captures
 * the note's current text under the current time, so every restore can itself be undone. A
 * save_file of an existing note keeps the replaced text at most once per 600,000 ms of that clock.
 */
#include <atomic>
#include <cerrno>

#include "db/index_db.h"
#include "db/index_rows.h"
#include "dispatch_support.h"
#include "note_meta/note_header.h"
#include "snapshots/snapshot_store.h"
#include "snapshots/snapshot_test_support.h"
#include "system/fault_system.h"
#include "test_support.h"
#include "vault/atomic_write.h"

namespace penmoor {
namespace {

using testing::call;
using testing::read_all;
using testing::write_all;

// The shared fake wall clock in milliseconds; the times under which these tests expect captures to
// appear are read from it.
std::atomic<int64_t>& g_now = testing::g_snapshot_now;

class SnapshotCommandsTest : public testing::SnapshotTest {
 protected:
  void SetUp() override {
    SnapshotTest::SetUp();
    // The note path is only set here; each test writes the file itself when it needs one.
    note_ = sys::utf8_path(base_ / "Folder" / "Note.penm");
  }

  // Computes the snapshot folder from snapshot_key, so tests can plant snapshot files without
  // going through a capture.
  fs::path folder() const { return base_ / ".snapshots" / snapshot_key(base_, note_); }

  // Gives the command's JSON array of `{ts_millis}` objects. On failure it records a test failure
  // and returns a null Json, so the comparisons that follow fail visibly.
  Json list() {
    auto r = call("list_snapshots", {{"path", note_}});
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text);
    return r.ok() ? r.value() : Json();
  }
  Result<Json> restore(int64_t ts) {
    return call("restore_snapshot", {{"path", note_}, {"tsMillis", ts}});
  }
  // Gives the title the index holds for the note, or nullopt when the index cannot be opened or
  // the lookup fails. It shows whether a restore re-indexed the note.
  std::optional<std::string> indexed_title() {
    auto c = open_index_db(base_ / kIndexDbName);
    if (!c.ok()) return std::nullopt;
    auto t = fetch_title(*c, normalize_path(note_));
    if (!t.ok()) return std::nullopt;
    return *t.value();
  }

  std::string note_;
};

// Builds the exact shape list_snapshots returns. Tests compare dump() strings, so both order and
// value types must match.
Json times(std::initializer_list<int64_t> ts) {
  Json out = Json::array();
  for (int64_t t : ts) out.push_back({{"ts_millis", t}});
  return out;
}

// A missing snapshot folder lists as an empty array, not an error. Only names whose stem is a
// number count, sorted newest first: 1, 3, 2 come back as 3, 2, 1, and notes.txt and x.penm are
// skipped.
TEST_F(SnapshotCommandsTest, ListingIsNewestFirstAndSkipsOtherFiles) {
  EXPECT_EQ(list(), Json::array());
  for (const char* name : {"1.penm", "3.penm", "2.penm", "notes.txt", "x.penm"})
    write_all(folder() / name, name);
  EXPECT_EQ(list().dump(), times({3, 2, 1}).dump());
}

// Each case makes opening a folder at or below `below` fail with `code`. The listing must then
// report that OS error's text instead of pretending the note has no versions.
TEST_F(SnapshotCommandsTest, ASnapshotFolderThatCannotBeReadIsAnErrorNotNoVersions) {
  write_all(folder() / "1.penm", "old");
  struct Case {
    const char* what;
    std::string below;  // opening a folder there fails
    int code;
  };
  const std::vector<Case> cases = {
      {"the note's folder refuses to be read", sys::utf8_path(folder()), EACCES},
      {"the store refuses to be read", sys::utf8_path(base_ / ".snapshots"), EACCES},
      {"the disk fails", sys::utf8_path(folder()), EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The scope lives for one iteration, so each fault is cleared before the next case and before
    // the final clean listing.
    testing::FaultScope scope;
    scope.faults.fail_opening_below = c.below;
    scope.faults.open_code = c.code;
    auto r = call("list_snapshots", {{"path", note_}});
    ASSERT_FALSE(r.ok()) << r->dump();
    EXPECT_EQ(r.error().text, os_error_text(c.code));
  }
  EXPECT_EQ(list().dump(), times({1}).dump());
}

// The restore returns null. It writes the old bytes back (the CRLF body included) and re-indexes
// the title. Beforehand it captures the replaced text at the current time, t_forced = t_old +
// 5,000.
TEST_F(SnapshotCommandsTest, RestoreGivesBackTheSnapshotAndPreservesWhatItReplaced) {
  const std::string old_text = build_note_text("Old title", "<p>old</p>\r\n");
  const std::string new_text = build_note_text("New title", "<p>new</p>");
  write_all(note_, old_text);
  const int64_t t_old = g_now;
  ASSERT_TRUE(capture_snapshot(base_, note_, t_old).ok());
  ASSERT_TRUE(atomic_write(note_, new_text).ok());

  // Moving the clock ensures the forced capture gets a name distinct from t_old's snapshot.
  g_now += 5'000;
  const int64_t t_forced = g_now;
  auto r = restore(t_old);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_TRUE(r.value().is_null());
  EXPECT_EQ(read_all(note_), old_text);
  EXPECT_EQ(indexed_title(), "Old title");
  EXPECT_EQ(list().dump(), times({t_forced, t_old}).dump());
  EXPECT_EQ(read_all(folder() / (std::to_string(t_forced) + ".penm")), new_text);

  // A save right after the restore is inside the throttle window.
  g_now += 1;
  // The forced capture counts as the last capture, so a save 1 ms later is throttled and the
  // listing stays at two.
  maybe_capture_snapshot(base_, note_);
  EXPECT_EQ(list().size(), 2u);

  // Restoring the forced capture undoes the restore exactly.
  g_now += 1;
  // Restoring t_forced puts new_text back and in turn captures old_text at the current g_now,
  // giving three snapshots.
  r = restore(t_forced);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(read_all(note_), new_text);
  EXPECT_EQ(indexed_title(), "New title");
  EXPECT_EQ(list().size(), 3u);
  EXPECT_EQ(read_all(folder() / (std::to_string(g_now.load()) + ".penm")), old_text);
}

// Ten snapshots plus the forced capture would make eleven, and the store keeps ten. The oldest,
// snapshot 1, goes even though it is the one being restored, and the note still receives its text
// "v1".
TEST_F(SnapshotCommandsTest, RestoringTheOldestOfTenKeepsTheOthersAndTheForcedCapture) {
  write_all(note_, "current");
  for (int64_t t = 1; t <= 10; ++t)
    write_all(folder() / (std::to_string(t) + ".penm"), "v" + std::to_string(t));
  auto r = restore(1);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(read_all(note_), "v1");
  EXPECT_EQ(list().dump(), times({g_now.load(), 10, 9, 8, 7, 6, 5, 4, 3, 2}).dump());
}

// Every refusal must leave the note, the trash and the listing as they were. 0100.penm lists as
// 100, but a restore of 100 looks for 100.penm and reports it missing. 7.penm holds bytes that are
// not UTF-8 and is reported as not found with that reason. Paths inside .trash or .snapshots are
// refused before any lookup.
TEST_F(SnapshotCommandsTest, RefusalsChangeNothing) {
  write_all(note_, "current");
  write_all(folder() / "0100.penm", "padded");
  // The explicit length 11 covers the whole literal, two invalid bytes plus " not text".
  write_all(folder() / "7.penm", std::string("\xff\xfe not text", 11));
  const std::string missing = "No such file or directory (os error 2)";
  struct Case {
    std::string path;
    int64_t ts;
    std::string error;
  };
  std::vector<Case> cases = {
      {note_, 42, "Snapshot 42 not found for this note: " + missing},
      // Listed as 100, but a restore looks for the file 100.penm.
      {note_, 100, "Snapshot 100 not found for this note: " + missing},
      {note_, 7, "Snapshot 7 not found for this note: stream did not contain valid UTF-8"},
      {sys::utf8_path(base_ / ".trash" / "1-0" / "Note.penm"), 1,
       "Cannot restore snapshots inside the recovery folders"},
      {sys::utf8_path(base_ / ".snapshots" / "Note.penm"), 1,
       "Cannot restore snapshots inside the recovery folders"},
  };
  fs::create_directories(base_ / ".trash" / "1-0");
  // A link that leads into the trash is the trash (where links can be made).
  if (!testing::kOnWindows) {
    ASSERT_TRUE(testing::make_symlink(base_ / ".trash", base_ / "TL"));
    cases.push_back({sys::utf8_path(base_ / "TL" / "1-0" / "Note.penm"), 1,
                     "Cannot restore snapshots inside the recovery folders"});
  }
  // A snapshot is planted under the key of the link's path. The refusal for TL must therefore come
  // from the path check, not from a missing snapshot.
  const std::string trashed_key = snapshot_key(base_, sys::utf8_path(base_ / "TL/1-0/Note.penm"));
  write_all(base_ / ".snapshots" / trashed_key / "1.penm", "snapshot");
  for (const auto& c : cases) {
    auto r = call("restore_snapshot", {{"path", c.path}, {"tsMillis", c.ts}});
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error().text, c.error);
  }
  EXPECT_EQ(read_all(note_), "current");
  EXPECT_FALSE(fs::exists(base_ / ".trash/1-0/Note.penm"));
  // Still 100 and 7 only: no refusal made a forced capture.
  EXPECT_EQ(list().dump(), times({100, 7}).dump());
  // No refused restore wrote or indexed the note, so the index holds no title for it.
  EXPECT_EQ(indexed_title(), std::nullopt);
}

// With the note deleted there is no current text to preserve, so the listing keeps only 5. The
// restore recreates the file and indexes its title.
TEST_F(SnapshotCommandsTest, RestoringADeletedNoteRecreatesItWithoutAForcedCapture) {
  write_all(note_, build_note_text("Kept", "<p>body</p>"));
  ASSERT_TRUE(capture_snapshot(base_, note_, 5).ok());
  fs::remove(note_);
  auto r = restore(5);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(read_all(note_), build_note_text("Kept", "<p>body</p>"));
  EXPECT_EQ(list().dump(), times({5}).dump());
  EXPECT_EQ(indexed_title(), "Kept");
}

// The note lives on another file system, so the forced capture has to copy its 256 KiB and fails
// under a 64 KiB cap. The 5-byte restored text still fits. The failure goes to stderr with a fixed
// prefix and the restore still succeeds.
TEST_F(SnapshotCommandsTest, AFailedForcedCaptureIsPrintedAndTheRestoreGoesOn) {
  // A note on another file system is copied into the store; a cap on file
  // sizes makes that copy fail while the small restored text still fits.
  auto other = testing::folder_on_other_device(base_);
  if (!other) GTEST_SKIP() << "no second file system at /dev/shm";
  note_ = sys::utf8_path(*other / "Note.penm");
  write_all(note_, std::string(256 * 1024, 'x'));
  write_all(folder() / "5.penm", "small");
  ::testing::internal::CaptureStderr();
  Result<Json> r = Json();
  {
    // The cap lasts only for this block, so later reads and the listing run without it.
    testing::FileSizeLimit cap(64 * 1024);
    r = restore(5);
  }
  // Output and file contents are gathered, and the other file system's folder is removed, before
  // any ASSERT. An early return from an assertion would otherwise leave that folder behind.
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string restored = read_all(note_);
  std::error_code ec;
  fs::remove_all(*other, ec);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(restored, "small");
  EXPECT_EQ(err.rfind("[snapshots] forced capture failed for " + note_ + ": ", 0), 0u) << err;
  EXPECT_EQ(list().dump(), times({5}).dump());
}

// The first save creates the note, so nothing is kept. The second keeps "<p>1</p>" at t0. A save
// at t0 + 599,999 is inside the window, while one at exactly t0 + 600,000 keeps "<p>3</p>". The
// window therefore lasts 600,000 ms from the last capture, end excluded.
TEST_F(SnapshotCommandsTest, SavesCaptureAtMostOncePerTenMinutes) {
  auto save = [&](const std::string& body) {
    auto r = call("save_file", {{"path", note_}, {"content", body}});
    ASSERT_TRUE(r.ok()) << r.error().text;
  };
  const int64_t t0 = g_now;
  save("<p>1</p>");  // creates the note: nothing to preserve yet
  EXPECT_EQ(list(), Json::array());
  save("<p>2</p>");
  EXPECT_EQ(list().dump(), times({t0}).dump());
  g_now = t0 + 599'999;
  save("<p>3</p>");
  EXPECT_EQ(list().dump(), times({t0}).dump());
  g_now = t0 + 600'000;
  save("<p>4</p>");
  EXPECT_EQ(list().dump(), times({t0 + 600'000, t0}).dump());
  EXPECT_EQ(read_all(folder() / (std::to_string(t0) + ".penm")), "<p>1</p>");
  EXPECT_EQ(read_all(folder() / (std::to_string(t0 + 600'000) + ".penm")), "<p>3</p>");
  EXPECT_EQ(read_all(note_), "<p>4</p>");
}

// After each command the listing must equal `before`, so snapshots move with the note rather than
// staying under the old key.
TEST_F(SnapshotCommandsTest, SnapshotsFollowTheirNoteThroughRenamesAndMoves) {
  write_all(note_, build_note_text("Note", "<p>v1</p>"));
  ASSERT_TRUE(call("save_file", {{"path", note_}, {"content", "<p>v2</p>"}}).ok());
  ASSERT_EQ(list().size(), 1u);
  const Json before = list();

  auto renamed =
      call("rename_folder", {{"path", sys::utf8_path(base_ / "Folder")}, {"newName", "Archive"}});
  ASSERT_TRUE(renamed.ok()) << renamed.error().text;
  note_ = sys::utf8_path(base_ / "Archive" / "Note.penm");
  EXPECT_EQ(list(), before);

  fs::create_directories(base_ / "Other");
  auto moved = call("move_node", {{"path", note_}, {"newParent", sys::utf8_path(base_ / "Other")}});
  ASSERT_TRUE(moved.ok()) << moved.error().text;
  // move_node returns the note's new path as a plain string.
  note_ = moved.value().get<std::string>();
  EXPECT_EQ(list(), before);

  // set_title also renames the file, and the new path comes back in the result's "path" field.
  auto retitled = call("set_title", {{"path", note_}, {"newTitle", "Fresh name"}});
  ASSERT_TRUE(retitled.ok()) << retitled.error().text;
  const std::string now_at = retitled.value()["path"].get<std::string>();
  ASSERT_NE(now_at, note_);
  note_ = now_at;
  EXPECT_EQ(list(), before);
}

}  // namespace
}  // namespace penmoor
