/*
 * Exercises the snapshot store directly. Covered are: how a note path becomes a folder key, how
 * snapshot file names parse as times, and how captures are made (a hard link on the same file
 * system, a copy otherwise, each under the first free millisecond name and trimmed to ten per
 * note). Also covered are the per-note save throttle, renaming keys when notes or folders move,
 * and the thirty-day clean-up. The fixture supplies the data folder `base_` and fake wall and
 * steady clocks (`g_now`, `g_snapshot_steady`) that the store reads. The helpers compute snapshot
 * folders with snapshot_key, so tests can plant or inspect files without a capture.
 */
#include "snapshots/snapshot_store.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "snapshots/snapshot_test_support.h"
#include "test_support.h"
#include "vault/atomic_write.h"
#include "vault/paths.h"

namespace penmoor {
namespace {

using testing::read_all;
using testing::write_all;

using testing::FileSizeLimit;
std::atomic<int64_t>& g_now = testing::g_snapshot_now;

// Errors, such as a missing folder, just end the loop, so a missing folder reads as empty. Names
// are sorted so tests can compare a folder's exact contents.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(sys::utf8_path(it->path().filename()));
  std::sort(out.begin(), out.end());
  return out;
}

// The note's snapshot times, which must be readable.
std::vector<int64_t> listed_times(const fs::path& base, std::string_view note) {
  auto r = list_snapshots_impl(base, note);
  EXPECT_TRUE(r.ok()) << r.error().text;
  // On error the helper gives an empty list after recording the failure, so the caller's
  // comparison also fails.
  return r.ok() ? r.value() : std::vector<int64_t>{};
}

// Equal ids for note and snapshot mean a hard link; different ids mean a copy.
uint64_t inode_of(const fs::path& p) { return testing::file_id(p); }

class SnapshotStoreTest : public testing::SnapshotTest {
 protected:
  fs::path store() const { return base_ / ".snapshots"; }
  fs::path folder_of(const fs::path& note) const {
    return store() / snapshot_key(base_, sys::utf8_path(note));
  }
  fs::path note(const std::string& rel, const std::string& bytes) {
    fs::path p = base_ / rel;
    write_all(p, bytes);
    return p;
  }
};

// A note inside base_ is keyed by its relative path with '%' escaped as %25 and '/' as %2F.
// Repeated slashes, backslashes and a trailing separator are normalised first, so
// `//Folder\Note.penm/` gives Folder%2FNote.penm. A note outside base_ is keyed by its whole
// normalised path. This includes `<base>X`, which shares base_'s text as a prefix but is a
// sibling.
TEST_F(SnapshotStoreTest, KeysEscapeTheRelativePath) {
  struct Case {
    std::string note;
    std::string key;
  };
  const std::string b = sys::utf8_path(base_);
  const std::vector<Case> cases = {
      {b + "/Note.penm", "Note.penm"},
      {b + "/Folder%A/x.penm", "Folder%25A%2Fx.penm"},
      {b + "/Folder/Sub/X.penm", "Folder%2FSub%2FX.penm"},
      {b + "//Folder\\Note.penm/", "Folder%2FNote.penm"},
      {"/elsewhere/a.penm", "%2Felsewhere%2Fa.penm"},
      {b + "X/a.penm", normalize_path(b + "X/a.penm")},  // a sibling folder is outside
  };
  for (const auto& c : cases) {
    std::string want = c.key;
    // A drive's colon (Windows) is escaped too.
    for (size_t pos = 0; testing::kOnWindows && (pos = want.find(':', pos)) != std::string::npos;)
      want.replace(pos, 1, "%3A");
    for (size_t pos = 0; (pos = want.find('/', pos)) != std::string::npos;)
      want.replace(pos, 1, "%2F");
    EXPECT_EQ(snapshot_key(base_, c.note), want) << c.note;
  }
}

// An empty path, base_ itself, its parent and ".." would name the data folder or lie above it.
// Both snapshot_dir and capture_snapshot refuse them.
TEST_F(SnapshotStoreTest, KeysNamingTheStoreOrTheDataFolderAreRefused) {
  const std::string b = sys::utf8_path(base_);
  for (const std::string& p : {std::string(), b + "/..", b + "/.", std::string(".."), b + "/../"}) {
    EXPECT_FALSE(snapshot_dir(base_, p).ok()) << p;
    EXPECT_FALSE(capture_snapshot(base_, p, 1).ok()) << p;
  }
  // Nothing was written beside the store or into the data folder.
  EXPECT_EQ(names_in(base_), std::vector<std::string>{});
}

// Twelve long folder names push the escaped key past 255 bytes, a common file name limit. The
// shortened key is stable across calls and differs between notes. It carries the "%h" marker and
// starts with the beginning of the escaped path.
TEST_F(SnapshotStoreTest, LongKeysAreShortenedDeterministically) {
  std::string deep = sys::utf8_path(base_);
  for (int i = 0; i < 12; ++i) deep += "/a folder with a fairly long name " + std::to_string(i);
  const std::string n1 = deep + "/One.penm", n2 = deep + "/Two.penm";
  const std::string k1 = snapshot_key(base_, n1), k2 = snapshot_key(base_, n2);
  EXPECT_LE(k1.size(), 255u);
  EXPECT_EQ(k1, snapshot_key(base_, n1));
  EXPECT_NE(k1, k2);
  EXPECT_NE(k1.find("%h"), std::string::npos);
  EXPECT_EQ(k1.rfind("a folder with a fairly long name 0%2F", 0), 0u);

  // Such a note is captured and listed like any other.
  write_all(n1, "deep");
  ASSERT_TRUE(capture_snapshot(base_, n1, 5).ok());
  EXPECT_EQ(listed_times(base_, n1), std::vector<int64_t>{5});
  EXPECT_EQ(read_all(store() / k1 / "5.penm"), "deep");
}

// stem_millis reads the text before ".penm" (or the whole name when there is no suffix, so "12"
// gives 12) as a signed decimal int64. It accepts one leading sign and leading zeros. A lone sign,
// two signs, a space, an empty stem, or a value above INT64_MAX gives nullopt, while INT64_MIN is
// accepted.
TEST_F(SnapshotStoreTest, StemMillis) {
  struct Case {
    const char* name;
    std::optional<int64_t> millis;
  };
  const std::vector<Case> cases = {
      {"123.penm", 123},
      {"+7.penm", 7},
      {"-5.penm", -5},
      {"0100.penm", 100},
      {"x.penm", std::nullopt},
      {"+.penm", std::nullopt},
      {"-.penm", std::nullopt},
      {"+-5.penm", std::nullopt},
      {"1 .penm", std::nullopt},
      {"9223372036854775807.penm", INT64_MAX},
      {"9223372036854775808.penm", std::nullopt},
      {"-9223372036854775808.penm", INT64_MIN},
      {"12", 12},
      {".penm", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(stem_millis(c.name), c.millis) << c.name;
}

// The first call captures v1 at t0. A call at t0 + 599,999 is still inside the window, and one at
// t0 + 600,000 captures v2.
TEST_F(SnapshotStoreTest, SavesAreThrottledToOneCapturePerTenMinutes) {
  const fs::path n = note("Note.penm", "v1");
  const int64_t t0 = g_now;
  maybe_capture_snapshot(base_, sys::utf8_path(n));
  ASSERT_TRUE(atomic_write(n, "v2").ok());
  g_now = t0 + 599'999;
  maybe_capture_snapshot(base_, sys::utf8_path(n));
  EXPECT_EQ(listed_times(base_, sys::utf8_path(n)), std::vector<int64_t>{t0});

  g_now = t0 + 600'000;
  maybe_capture_snapshot(base_, sys::utf8_path(n));
  EXPECT_EQ(listed_times(base_, sys::utf8_path(n)), (std::vector<int64_t>{t0 + 600'000, t0}));
  EXPECT_EQ(read_all(folder_of(n) / (std::to_string(t0) + ".penm")), "v1");
  EXPECT_EQ(read_all(folder_of(n) / (std::to_string(t0 + 600'000) + ".penm")), "v2");

  // The throttle keys on the normalised path, whatever spelling a save uses.
  g_now = t0 + 600'001;
  // The path is spelled with a double slash, yet it normalises to the same note, which was just
  // captured, so nothing is added.
  maybe_capture_snapshot(base_, sys::utf8_path(base_) + "//Note.penm");
  EXPECT_EQ(listed_times(base_, sys::utf8_path(n)).size(), 2u);
}

// The cases pin down which clock the throttle obeys. With the wall clock set back, a capture waits
// for ten minutes on the steady clock, and the file is still named by wall time. A wall clock an
// hour ahead with the steady clock only a second on, as after a suspend, also captures. Ten
// planted snapshots named later than the clock's new time must not stop or swallow the captures.
TEST_F(SnapshotStoreTest, TheThrottleCountsTimeReallyPassedWhateverTheClockSays) {
  // Each step saves new text; `wall` and `steady` are the clocks' moves
  // since the first capture, `captured` whether that save keeps the text
  // it replaces.
  struct Step {
    int64_t wall;
    int64_t steady;
    bool captured;
  };
  struct Case {
    std::string name;
    bool later_named;  // ten snapshots named after the clock's new time
    std::vector<Step> steps;
  };
  constexpr int64_t kMin = 60'000, kHour = 3'600'000, kDay = 86'400'000;
  const std::vector<Case> cases = {
      {"both clocks agree",
       false,
       {{0, 0, true}, {599'999, 599'999, false}, {600'000, 600'000, true}}},
      {"clock set back an hour",
       false,
       {{0, 0, true},
        {-kHour + kMin, kMin, false},
        {-kHour + 10 * kMin - 1, 10 * kMin - 1, false},
        {-kHour + 10 * kMin, 10 * kMin, true},
        {-kHour + 11 * kMin, 11 * kMin, false}}},
      {"clock set back a day over ten later snapshots",
       true,
       {{0, 0, true}, {-kDay + 10 * kMin, 10 * kMin, true}, {-kDay + 20 * kMin, 20 * kMin, true}}},
      {"a suspend the steady clock skips", false, {{0, 0, true}, {kHour, 1000, true}}},
  };
  // Clocks are set to absolute offsets from these bases at every step. Each case uses its own
  // note, so no case inherits another's throttle entry.
  const int64_t t0 = g_now, s0 = testing::g_snapshot_steady;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path n = note(c.name + ".penm", "v0");
    if (c.later_named)
      for (int i = 1; i <= 10; ++i)
        write_all(folder_of(n) / (std::to_string(t0 + i * 1000) + ".penm"), "later");
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& st = c.steps[i];
      const std::string text = "v" + std::to_string(i);
      // The new text is written before the call, and a capture must hold exactly that text.
      ASSERT_TRUE(atomic_write(n, text).ok());
      g_now = t0 + st.wall;
      testing::g_snapshot_steady = s0 + st.steady;
      maybe_capture_snapshot(base_, sys::utf8_path(n));
      const fs::path snap = folder_of(n) / (std::to_string(t0 + st.wall) + ".penm");
      EXPECT_EQ(fs::exists(snap), st.captured);
      if (st.captured) {
        EXPECT_EQ(read_all(snap), text);
      }
    }
  }
}

// A note not yet on disk creates no store folder and leaves no throttle entry. Its first real save
// is therefore captured at once, with no window to wait out.
TEST_F(SnapshotStoreTest, ANoteNotYetOnDiskIsNotCapturedNorThrottled) {
  const fs::path n = base_ / "New.penm";
  maybe_capture_snapshot(base_, sys::utf8_path(n));
  EXPECT_FALSE(fs::exists(store()));
  {
    auto& times = LAST_SNAPSHOT_AT();
    // The throttle map is shared state, so the test takes its lock before reading it.
    std::unique_lock lock(times.lock);
    EXPECT_EQ(times.last_at.count(normalize_path(sys::utf8_path(n))), 0u);
  }
  // Its first save on disk is captured at once.
  write_all(n, "first");
  maybe_capture_snapshot(base_, sys::utf8_path(n));
  EXPECT_EQ(listed_times(base_, sys::utf8_path(n)).size(), 1u);
}

// Nine numbered snapshots plus x.penm make ten .penm files, and capturing 100 makes eleven. The
// one without a time, x.penm, is dropped first, and notes.txt is not a snapshot, so it stays. The
// next capture finds eleven numbered files and drops the oldest, 1.
TEST_F(SnapshotStoreTest, TheEleventhCaptureDropsTheOldestNonNumericFirst) {
  const fs::path n = note("Note.penm", "now");
  const fs::path dir = folder_of(n);
  write_all(dir / "x.penm", "not a snapshot time");
  write_all(dir / "notes.txt", "not a snapshot");
  for (int t = 1; t <= 9; ++t) write_all(dir / (std::to_string(t) + ".penm"), "old");

  ASSERT_TRUE(capture_snapshot(base_, sys::utf8_path(n), 100).ok());
  EXPECT_FALSE(fs::exists(dir / "x.penm"));
  EXPECT_TRUE(fs::exists(dir / "notes.txt"));
  EXPECT_EQ(listed_times(base_, sys::utf8_path(n)).size(), 10u);

  ASSERT_TRUE(capture_snapshot(base_, sys::utf8_path(n), 101).ok());
  EXPECT_FALSE(fs::exists(dir / "1.penm"));
  EXPECT_EQ(listed_times(base_, sys::utf8_path(n)),
            (std::vector<int64_t>{101, 100, 9, 8, 7, 6, 5, 4, 3, 2}));
}

// Millisecond 42 is taken, so the second capture goes to 43 and leaves the first untouched.
TEST_F(SnapshotStoreTest, ACaptureInATakenMillisecondTakesTheNextFreeName) {
  const fs::path n = note("Note.penm", "first");
  ASSERT_TRUE(capture_snapshot(base_, sys::utf8_path(n), 42).ok());
  ASSERT_TRUE(atomic_write(n, "second").ok());
  ASSERT_TRUE(capture_snapshot(base_, sys::utf8_path(n), 42).ok());
  EXPECT_EQ(read_all(folder_of(n) / "42.penm"), "first");
  EXPECT_EQ(read_all(folder_of(n) / "43.penm"), "second");
  EXPECT_EQ(names_in(folder_of(n)), (std::vector<std::string>{"42.penm", "43.penm"}));

  // Whatever holds a name, a capture never goes under it.
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> take;
  };
  std::vector<Case> cases = {
      {"a file", [](const fs::path& p) { write_all(p, "other"); }},
      {"a folder", [](const fs::path& p) { fs::create_directories(p); }},
  };
  // A dangling link still occupies its name. A check that followed links would take 7.penm for
  // free and write through it.
  if (!testing::kOnWindows)  // no links without a privilege there
    cases.push_back({"a dangling link",
                     [](const fs::path& p) { ASSERT_TRUE(testing::make_symlink("nowhere", p)); }});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path m = note(c.name + ".penm", "current");
    fs::create_directories(folder_of(m));
    c.take(folder_of(m) / "7.penm");
    write_all(folder_of(m) / "8.penm", "other");
    // Names 7 and 8 are both taken by different kinds of entry, so the capture lands at 9 and
    // leaves 8's content alone.
    ASSERT_TRUE(capture_snapshot(base_, sys::utf8_path(m), 7).ok());
    EXPECT_EQ(read_all(folder_of(m) / "9.penm"), "current");
    EXPECT_EQ(read_all(folder_of(m) / "8.penm"), "other");
  }
}

// Eight threads capture the same millisecond at once. Each must claim a distinct name, 100 to 107,
// with none failing or overwriting another, and the list comes back newest first.
TEST_F(SnapshotStoreTest, CapturesOfOneMillisecondRacingEachKeepTheirOwnName) {
  const fs::path n = note("Note.penm", "text");
  constexpr int kCaptures = 8;
  std::vector<std::thread> threads;
  std::atomic<int> failed{0};
  for (int i = 0; i < kCaptures; ++i)
    threads.emplace_back([&] {
      if (!capture_snapshot(base_, sys::utf8_path(n), 100).ok()) ++failed;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failed, 0);
  std::vector<int64_t> want;
  for (int i = kCaptures - 1; i >= 0; --i) want.push_back(100 + i);
  EXPECT_EQ(listed_times(base_, sys::utf8_path(n)), want);
}

// On the same file system the snapshot is a hard link to the note. atomic_write puts the new text
// in a new file in its place, so the linked snapshot keeps the old bytes.
TEST_F(SnapshotStoreTest, AHardLinkedSnapshotKeepsTheOldBytesAfterAnAtomicWrite) {
  const fs::path n = note("Note.penm", "before");
  ASSERT_TRUE(capture_snapshot(base_, sys::utf8_path(n), 7).ok());
  const fs::path snap = folder_of(n) / "7.penm";
  EXPECT_EQ(inode_of(snap), inode_of(n));  // a link, not a copy

  ASSERT_TRUE(atomic_write(n, "after").ok());
  EXPECT_EQ(read_all(n), "after");
  EXPECT_EQ(read_all(snap), "before");
}

// Notes on another file system than the data folder cannot be linked into
// the store and are copied.
class CrossDeviceTest : public SnapshotStoreTest {
 protected:
  // Tests skip when no second file system exists. other_ then stays empty and TearDown has nothing
  // to remove.
  void SetUp() override {
    SnapshotStoreTest::SetUp();
    auto other = testing::folder_on_other_device(base_);
    if (!other) GTEST_SKIP() << "no second file system at /dev/shm";
    other_ = *other;
  }
  void TearDown() override {
    std::error_code ec;
    if (!other_.empty()) fs::remove_all(other_, ec);
    SnapshotStoreTest::TearDown();
  }
  fs::path other_;
};

// Across devices the snapshot is a separate file with the same bytes, and the store folder holds
// only the finished snapshot.
TEST_F(CrossDeviceTest, ACopiedSnapshotHoldsTheBytes) {
  const fs::path n = other_ / "Note.penm";
  write_all(n, "copied bytes");
  ASSERT_TRUE(capture_snapshot(base_, sys::utf8_path(n), 3).ok());
  const fs::path snap = folder_of(n) / "3.penm";
  EXPECT_NE(inode_of(snap), inode_of(n));
  EXPECT_EQ(read_all(snap), "copied bytes");
  EXPECT_EQ(names_in(folder_of(n)), std::vector<std::string>{"3.penm"});
}

// The copy path follows the same next-free-name rule as the link path.
TEST_F(CrossDeviceTest, ACopyIntoATakenMillisecondTakesTheNextFreeName) {
  const fs::path n = other_ / "Note.penm";
  write_all(n, "first");
  ASSERT_TRUE(capture_snapshot(base_, sys::utf8_path(n), 3).ok());
  write_all(n, "second");
  ASSERT_TRUE(capture_snapshot(base_, sys::utf8_path(n), 3).ok());
  EXPECT_EQ(read_all(folder_of(n) / "3.penm"), "first");
  EXPECT_EQ(read_all(folder_of(n) / "4.penm"), "second");
  EXPECT_EQ(names_in(folder_of(n)), (std::vector<std::string>{"3.penm", "4.penm"}));
}

// The first capture runs uncapped so that the folder exists. Under the 64 KiB cap, copying 256 KiB
// fails partway, and the capture must report it and remove the partial file, leaving only 1.penm.
TEST_F(CrossDeviceTest, ACopyThatFailsHalfWayLeavesNoSnapshotBehind) {
  const fs::path n = other_ / "Big.penm";
  write_all(n, std::string(256 * 1024, 'x'));
  ASSERT_TRUE(capture_snapshot(base_, sys::utf8_path(n), 1).ok());  // the folder exists

  Status s = ok_status();
  {
    FileSizeLimit cap(64 * 1024);
    s = capture_snapshot(base_, sys::utf8_path(n), 2);
  }
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(names_in(folder_of(n)), std::vector<std::string>{"1.penm"});
  EXPECT_EQ(listed_times(base_, sys::utf8_path(n)), std::vector<int64_t>{1});
}

// The failure goes to stderr with a fixed prefix. The clock is not moved before the second call,
// so a failed capture must not count against the throttle.
TEST_F(SnapshotStoreTest, AFailedCaptureIsPrintedAndRetriedOnTheNextSave) {
  const fs::path n = note("Note.penm", "text");
  // A file where the store should be makes every capture fail.
  write_all(store(), "in the way");
  ::testing::internal::CaptureStderr();
  maybe_capture_snapshot(base_, sys::utf8_path(n));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("[snapshots] capture failed for " + sys::utf8_path(n) + ": ", 0), 0u) << err;
  fs::remove(store());
  maybe_capture_snapshot(base_, sys::utf8_path(n));
  EXPECT_EQ(listed_times(base_, sys::utf8_path(n)).size(), 1u);
}

// Keys under "Folder%2F" move to "Archive%2F", and the key "Folder" itself becomes "Archive".
// "FolderX%2F..." stays because the match must end at a separator. "Folder%2FOther.penm" stays
// because its target already exists.
TEST_F(SnapshotStoreTest, RekeyingFollowsAFolderRename) {
  const std::vector<std::string> before = {"Folder%2FNote.penm",   "Folder%2FSub%2FX.penm",
                                           "FolderX%2FNote.penm",  "Folder%2FOther.penm",
                                           "Archive%2FOther.penm", "Folder"};
  for (const auto& name : before) write_all(store() / name / "1.penm", name);
  rekey_snapshots(base_, sys::utf8_path(base_) + "/Folder", sys::utf8_path(base_) + "/Archive");
  EXPECT_EQ(names_in(store()),
            (std::vector<std::string>{"Archive", "Archive%2FNote.penm", "Archive%2FOther.penm",
                                      "Archive%2FSub%2FX.penm", "Folder%2FOther.penm",
                                      "FolderX%2FNote.penm"}));
  // Folders are never merged: the blocked one keeps its own snapshots.
  EXPECT_EQ(read_all(store() / "Archive%2FOther.penm" / "1.penm"), "Archive%2FOther.penm");
  EXPECT_EQ(read_all(store() / "Folder%2FOther.penm" / "1.penm"), "Folder%2FOther.penm");
}

TEST_F(SnapshotStoreTest, RekeyingFollowsANoteMoveAndRename) {
  const fs::path old_note = note("A/Note.penm", "v1");
  ASSERT_TRUE(capture_snapshot(base_, sys::utf8_path(old_note), 9).ok());
  const fs::path moved = base_ / "B" / "Renamed.penm";
  fs::create_directories(moved.parent_path());
  fs::rename(old_note, moved);
  rekey_snapshots(base_, sys::utf8_path(old_note), sys::utf8_path(moved));
  EXPECT_EQ(listed_times(base_, sys::utf8_path(moved)), std::vector<int64_t>{9});
  EXPECT_TRUE(listed_times(base_, sys::utf8_path(old_note)).empty());
}

// Both notes are captured before their folder is renamed, and the deep note's key is confirmed to
// be a shortened one.
TEST_F(SnapshotStoreTest, RekeyingCarriesShortenedKeysBothWays) {
  std::string long_name(120, 'L');
  const fs::path deep = base_ / "Top" / long_name / long_name / "Deep.penm";
  const fs::path shallow = base_ / "Top" / "Short.penm";
  write_all(deep, "deep");
  write_all(shallow, "shallow");
  ASSERT_TRUE(capture_snapshot(base_, sys::utf8_path(deep), 1).ok());
  ASSERT_TRUE(capture_snapshot(base_, sys::utf8_path(shallow), 2).ok());
  ASSERT_NE(snapshot_key(base_, sys::utf8_path(deep)).find("%h"), std::string::npos);

  // A shortened key follows its folder's rename (found through the notes on
  // disk), and a key that grows past the name limit becomes shortened.
  const fs::path renamed_top = base_ / std::string(250, 'R');
  // A 250-character folder name pushes Short.penm's key past the limit, so it becomes shortened.
  // The store must still hold exactly two folders afterwards.
  fs::rename(base_ / "Top", renamed_top);
  rekey_snapshots(base_, sys::utf8_path(base_ / "Top"), sys::utf8_path(renamed_top));
  const fs::path deep_now = renamed_top / long_name / long_name / "Deep.penm";
  const fs::path shallow_now = renamed_top / "Short.penm";
  EXPECT_EQ(listed_times(base_, sys::utf8_path(deep_now)), std::vector<int64_t>{1});
  EXPECT_EQ(listed_times(base_, sys::utf8_path(shallow_now)), std::vector<int64_t>{2});
  EXPECT_EQ(names_in(store()).size(), 2u);

  // And back again to short names.
  fs::rename(renamed_top, base_ / "T");
  rekey_snapshots(base_, sys::utf8_path(renamed_top), sys::utf8_path(base_ / "T"));
  EXPECT_EQ(listed_times(base_, sys::utf8_path(base_ / "T" / "Short.penm")),
            std::vector<int64_t>{2});
  EXPECT_EQ(listed_times(base_, sys::utf8_path(base_ / "T" / long_name / long_name / "Deep.penm")),
            std::vector<int64_t>{1});
}

// Ten planted snapshots plus the new one make eleven. Trimming drops the oldest of the others
// (g_now + 1000), never the new capture, leaving ten.
TEST_F(SnapshotStoreTest, ACaptureSurvivesNewerNamedSnapshots) {
  // Snapshots named after "now" (a clock set back since) must not push out
  // the capture just made: it holds the only copy of the current text.
  const fs::path n = note("Note.penm", "current text");
  const fs::path dir = folder_of(n);
  for (int i = 1; i <= 10; ++i)
    write_all(dir / (std::to_string(g_now.load() + i * 1000) + ".penm"), "later");
  ASSERT_TRUE(capture_snapshot(base_, sys::utf8_path(n), g_now).ok());
  const fs::path made = dir / (std::to_string(g_now.load()) + ".penm");
  EXPECT_EQ(read_all(made), "current text");
  EXPECT_EQ(names_in(dir).size(), 10u);
  EXPECT_FALSE(fs::exists(dir / (std::to_string(g_now.load() + 1000) + ".penm")));
}

// Thirty days is 2,592,000 seconds. A snapshot exactly that old stays, one a second older goes,
// and future-dated and untimed files stay. Folders left empty are removed, and a stray file at the
// store's top is ignored.
TEST_F(SnapshotStoreTest, CleanUpRemovesSnapshotsOlderThanThirtyDaysAndEmptyFolders) {
  const int64_t now_s = g_now / 1000;
  const auto stamp = [](int64_t secs) { return std::to_string(secs * 1000) + ".penm"; };
  const fs::path a = store() / "A.penm";
  write_all(a / stamp(now_s - 2'592'001), "too old");
  write_all(a / stamp(now_s - 2'592'000), "exactly 30 days");
  write_all(a / stamp(now_s + 86'400), "future");
  write_all(a / "x.penm", "no time");
  write_all(store() / "Old.penm" / stamp(now_s - 3'000'000), "old");
  fs::create_directories(store() / "Empty.penm");
  write_all(store() / "stray-file", "not a folder");

  gc_snapshots(base_);
  EXPECT_EQ(names_in(a),
            (std::vector<std::string>{stamp(now_s - 2'592'000), stamp(now_s + 86'400), "x.penm"}));
  EXPECT_EQ(names_in(store()), (std::vector<std::string>{"A.penm", "stray-file"}));
}

TEST_F(SnapshotStoreTest, CleanUpNeverTakesAFolderFromUnderACapture) {
  // Each round runs one clean-up pass (as at start-up: it visits each folder
  // once) against one capture that re-creates the folder the pass may find
  // empty, starting the capture at varying moments; every capture must land.
  const fs::path n = note("Note.penm", "text");
  // The clock is not advanced, so every round's capture gets this same name. Removing it at the
  // end of each round leaves the folder empty for the next pass to find.
  const fs::path snap = folder_of(n) / (std::to_string(g_now.load()) + ".penm");
  constexpr int kRounds = 3000;
  std::atomic<int> started{0}, swept{0}, delay{0};
  std::thread sweeper([&] {
    for (int i = 1; i <= kRounds; ++i) {
      while (started.load() < i) std::this_thread::yield();
      gc_snapshots(base_);
      swept.store(i);
    }
  });
  int failures = 0;
  for (int i = 1; i <= kRounds; ++i) {
    started.store(i);
    // The spin count, (i * 37) % 4000, varies how far the clean-up pass has got when the capture
    // starts. The relaxed stores are only busy work that the compiler cannot drop.
    for (int spin = 0; spin < (i * 37) % 4000; ++spin) delay.store(spin, std::memory_order_relaxed);
    Status s = capture_snapshot(base_, sys::utf8_path(n), g_now);
    while (swept.load() < i) std::this_thread::yield();
    if (!s.ok() || !fs::exists(snap)) {
      ++failures;
      ADD_FAILURE() << "round " << i << ": " << (s.ok() ? "snapshot missing" : s.error().text);
    }
    fs::remove(snap);
  }
  sweeper.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace penmoor
