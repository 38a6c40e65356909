// Real write failures in the middle of the file work: a file-size limit
// (RLIMIT_FSIZE with SIGXFSZ ignored makes the kernel fail writes past it
// with EFBIG, no mount needed) and, where the test may mount one, a full
// tmpfs (ENOSPC). After each failure the target is unchanged, no temporary
// file is left, the error text is answered and nothing reports success.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <cstring>

#include "note_meta/note_header.h"
#include "reliability/reliability_support.h"
#include "system/fault_system.h"
#include "test_os.h"
#include "test_support.h"
#include "vault/atomic_write.h"

namespace penmoor::testing {
namespace {

constexpr const char* kTooLarge = "File too large (os error 27)";
constexpr const char* kNoSpace = "No space left on device (os error 28)";

struct CliAnswer {
  int exit_code = -1;
  std::string out, err;
};

#ifndef _WIN32
// One command in a penmoor-cli child whose files may not grow past `limit`.
// The limit binds every write past it, the index's 32 KiB -shm file too, so
// it is kept above that.
CliAnswer run_limited(const std::string& cmd, const Json& args, rlim_t limit) {
  Child child = Child::spawn({PENMOOR_CLI_PATH, cmd, to_json_text(args)}, {limit});
  child.close_stdin();
  CliAnswer a;
  a.out = child.read_all_stdout();
  a.err = child.read_all_stderr();
  int status = child.wait();
  a.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return a;
}
#endif

// Names in `dir` (recursively) that are temporary files of a write.
std::vector<std::string> temp_files_below(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (is_temp_file_name(it->path().filename().string())) out.push_back(it->path().string());
  return out;
}

std::string filler(size_t n) { return "<p>" + std::string(n, 'z') + "</p>"; }

class FaultInjection : public DataHomeTest {
 protected:
  // A connection held open for the test keeps the index's -wal and -shm
  // files in place, so a command's own open needs no new file space and
  // the failure lands where the test aims it. (Without one, a full disk
  // fails every index command at its open.)
  void hold_index(const fs::path& data) {
    fs::create_directories(data);
    auto c = open_index_db(data / kIndexDbName);
    ASSERT_TRUE(c.ok()) << c.error().text;
    held_ = std::make_unique<db::Connection>(std::move(c).value());
  }
  std::unique_ptr<db::Connection> held_;

  // A folder of `notes` notes with long header titles (a large trash
  // manifest), indexed.
  fs::path make_titled_folder(int notes, std::size_t title_bytes) {
    const fs::path folder = data_dir() / "Big folder";
    for (int i = 0; i < notes; ++i)
      write_all(folder / ("n" + std::to_string(i) + ".penm"),
                build_note_text(std::string(title_bytes, 'T') + std::to_string(i), "<p>x</p>"));
    EXPECT_TRUE(call("reconcile_tree", Json{{"root", data_dir().string()}}).ok());
    return folder;
  }

  // After a trash move that failed: the disk and the index as they were,
  // no temporary file left, nothing in the trash.
  void expect_nothing_trashed(const std::set<std::string>& listed_before,
                              const std::set<std::string>& disk_before) {
    EXPECT_EQ(disk_paths(data_dir()), disk_before);
    EXPECT_EQ(listed_paths(data_dir()), listed_before);
    EXPECT_EQ(temp_files_below(data_dir()), std::vector<std::string>{});
    auto trash = call("list_trash");
    ASSERT_TRUE(trash.ok());
    EXPECT_EQ(trash->size(), 0u) << trash->dump();
  }

  // A note created and indexed through the commands.
  fs::path make_note(const fs::path& folder, const std::string& title, const std::string& body) {
    auto made = call("create_note", Json{{"parent", folder.string()}, {"title", title}});
    EXPECT_TRUE(made.ok()) << made.error().text;
    fs::path p = (*made)["path"].get<std::string>();
    if (!body.empty()) {
      EXPECT_TRUE(call("save_file", Json{{"path", p.string()}, {"content", body}}).ok());
    }
    return p;
  }
};

#ifndef _WIN32
TEST_F(FaultInjection, SaveThatCannotBeWrittenLeavesTheNoteAsItWas) {
  hold_index(data_dir());
  fs::path note = make_note(data_dir(), "Plan", "<p>old</p>");
  const std::string before = read_all(note);
  CliAnswer a = run_limited("save_file",
                            Json{{"path", note.string()}, {"content", filler(64 << 10)}}, 16 << 10);
  EXPECT_EQ(a.exit_code, 1);
  EXPECT_EQ(a.out, "");
  EXPECT_EQ(a.err, std::string(kTooLarge) + "\n");
  EXPECT_EQ(read_all(note), before);
  EXPECT_EQ(temp_files_below(data_dir()), std::vector<std::string>{});
  ASSERT_TRUE(call("reconcile_tree", Json{{"root", data_dir().string()}}).ok());
  EXPECT_EQ(listed_paths(data_dir()), disk_paths(data_dir()));
}

TEST_F(FaultInjection, CreateNoteThatCannotBeWrittenIsNotIndexed) {
  hold_index(data_dir());
  // A title long enough that the header alone passes the limit.
  std::string title(100 << 10, 't');  // one argument of exec: under 128 KiB
  CliAnswer a =
      run_limited("create_note", Json{{"parent", data_dir().string()}, {"title", title}}, 64 << 10);
  EXPECT_EQ(a.exit_code, 1);
  EXPECT_EQ(a.err, std::string(kTooLarge) + "\n");
  EXPECT_EQ(temp_files_below(data_dir()), std::vector<std::string>{});
  EXPECT_EQ(disk_paths(data_dir()), std::set<std::string>{});
  EXPECT_EQ(listed_paths(data_dir()), std::set<std::string>{});
}

TEST_F(FaultInjection, TrashMoveWhoseManifestCannotBeWrittenKeepsTheFolderAndItsRows) {
  hold_index(data_dir());
  // Long header titles make a manifest of about 100 KiB.
  const fs::path folder = make_titled_folder(150, 500);
  const auto listed_before = listed_paths(data_dir());
  const auto disk_before = disk_paths(data_dir());
  ASSERT_EQ(listed_before.size(), 151u);

  // Nothing before the manifest grows a file past the limit; the manifest
  // does.
  CliAnswer a = run_limited("delete_folder", Json{{"path", folder.string()}}, 32 << 10);
  EXPECT_EQ(a.exit_code, 1);
  EXPECT_EQ(a.err, std::string(kTooLarge) + "\n");
  expect_nothing_trashed(listed_before, disk_before);
}

// The regular files below `dir`.
std::set<std::string> files_below(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) out.insert(it->path().string());
  return out;
}

TEST_F(FaultInjection, SnapshotCopyThatFailsHalfWayLeavesNoSnapshotAndTheSaveGoesOn) {
  // Linking fails across file systems, so the capture copies; the copy of
  // the 256 KiB note then runs into the limit.
  fs::path other = "/dev/shm";
  struct stat a_st {
  }, b_st{};
  hold_index(data_dir());
  if (::stat(other.c_str(), &a_st) != 0 || ::stat(data_dir().c_str(), &b_st) != 0 ||
      a_st.st_dev == b_st.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  fs::path store = other / ("penmoor-snapshots-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(store, ec);
  fs::create_directories(store);
  fs::create_directory_symlink(store, data_dir() / ".snapshots");

  fs::path note = make_note(data_dir(), "Big", filler(256 << 10));
  const auto store_before = files_below(store);
  auto listed_before = call("list_snapshots", Json{{"path", note.string()}});
  ASSERT_TRUE(listed_before.ok());
  CliAnswer a =
      run_limited("save_file", Json{{"path", note.string()}, {"content", "<p>new</p>"}}, 64 << 10);
  EXPECT_EQ(a.exit_code, 0) << a.err;
  EXPECT_NE(a.err.find("[snapshots] capture failed for"), std::string::npos) << a.err;
  EXPECT_EQ(std::string(note_body(read_all(note))), "<p>new</p>");
  EXPECT_EQ(files_below(store), store_before) << "a half-made snapshot stayed behind";
  auto listed = call("list_snapshots", Json{{"path", note.string()}});
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(*listed, *listed_before);
  fs::remove_all(store, ec);
}

#else
TEST_F(FaultInjection, SaveThatCannotBeWrittenLeavesTheNoteAsItWas) { GTEST_SKIP() << kNoRlimits; }
TEST_F(FaultInjection, CreateNoteThatCannotBeWrittenIsNotIndexed) { GTEST_SKIP() << kNoRlimits; }
TEST_F(FaultInjection, TrashMoveWhoseManifestCannotBeWrittenKeepsTheFolderAndItsRows) {
  GTEST_SKIP() << kNoRlimits;
}
TEST_F(FaultInjection, SnapshotCopyThatFailsHalfWayLeavesNoSnapshotAndTheSaveGoesOn) {
  GTEST_SKIP() << kNoRlimits;
}
#endif

TEST_F(FaultInjection, NothingPlantedAtTheTemporaryNameIsWrittenThrough) {
  struct Case {
    const char* what;
    void (*plant)(const fs::path& victim, const fs::path& at);
  };
  for (const Case& c : {
           Case{"a symbolic link",
                [](const fs::path&victim, const fs::path&at) { fs::create_symlink(victim, at); }},
           Case{"a second name of another file",
                [](const fs::path&victim, const fs::path&at) { fs::create_hard_link(victim, at); }},
       }) {
    if (kOnWindows && std::string(c.what) == "a symbolic link") continue;  // needs a privilege
    SCOPED_TRACE(c.what);
    fs::path note = data_dir() / "n.penm";
    write_all(note, "old");
    fs::path victim = root() / "victim";
    write_all(victim, "untouched");
    // The next temporary name this process will use.
    fs::path tmp =
        data_dir() / temp_file_name("n.penm", test_process_id(), TEMP_FILE_COUNTER.load());
    c.plant(victim, tmp);
    // The taken name is passed over; the write goes through the next one.
    Status st = atomic_write(note, "new");
    ASSERT_TRUE(st.ok()) << st.error().text;
    EXPECT_EQ(read_all(note), "new");
    EXPECT_EQ(read_all(victim), "untouched");
    EXPECT_TRUE(fs::exists(fs::symlink_status(tmp))) << "what was planted is left alone";
    fs::remove(tmp);
    fs::remove(victim);
  }
}

// A full disk, injected through the system seam: every file the commands
// create below the data folder takes 4 KiB and then fails with ENOSPC,
// while the index (SQLite's own files) is not touched. Runs anywhere; the
// tmpfs cases below need root.
class InjectedFullDisk : public FaultInjection {
 protected:
  void fill() {
    scope_.faults.write_budget = 4096;
    scope_.faults.fail_writes_below = data_dir().string();
  }
  void unfill() { scope_.faults.fail_writes_below.clear(); }
  FaultScope scope_;
};

TEST_F(InjectedFullDisk, SaveOnAFullDiskLeavesTheNoteAsItWas) {
  fs::path note = make_note(data_dir(), "Plan", "<p>old</p>");
  const std::string before = read_all(note);
  fill();
  auto r = call("save_file", Json{{"path", note.string()}, {"content", filler(32 << 10)}});
  unfill();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, kNoSpace);
  EXPECT_EQ(read_all(note), before);
  EXPECT_EQ(temp_files_below(data_dir()), std::vector<std::string>{});
  ASSERT_TRUE(call("reconcile_tree", Json{{"root", data_dir().string()}}).ok());
  EXPECT_EQ(listed_paths(data_dir()), disk_paths(data_dir()));
}

TEST_F(InjectedFullDisk, TrashMoveOnAFullDiskKeepsTheItemAndItsRow) {
  const fs::path folder = make_titled_folder(50, 200);
  const auto listed_before = listed_paths(data_dir());
  const auto disk_before = disk_paths(data_dir());
  fill();
  auto r = call("delete_folder", Json{{"path", folder.string()}});
  unfill();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, kNoSpace);
  expect_nothing_trashed(listed_before, disk_before);
}

#ifndef _WIN32
// A full file system: a small tmpfs, mounted where the test may (root with
// CAP_SYS_ADMIN); skipped elsewhere.
class FullDisk : public FaultInjection {
 protected:
  void SetUp() override {
    FaultInjection::SetUp();
    mnt_ = root() / "small";
    fs::create_directories(mnt_);
    if (::mount("tmpfs", mnt_.c_str(), "tmpfs", 0, "size=2m,nr_inodes=1024") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    mounted_ = true;
    setenv("XDG_DATA_HOME", mnt_.c_str(), 1);
  }
  void TearDown() override {
    if (mounted_) ::umount2(mnt_.c_str(), MNT_DETACH);
    FaultInjection::TearDown();
  }
  fs::path data() const { return mnt_ / "Penmoor Notes" / "data"; }
  // Fills the file system to the last byte.
  void fill() {
    int fd = ::open((mnt_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0);
    std::string chunk(4096, 'f');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    while (::write(fd, chunk.data(), 1) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
  }
  void unfill() { fs::remove(mnt_ / "filler"); }
  // Uses up every inode with empty files.
  void fill_inodes() {
    fs::create_directories(mnt_ / "inodes");
    for (int i = 0;; ++i) {
      int fd = ::open((mnt_ / "inodes" / std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
      if (fd < 0) {
        EXPECT_EQ(errno, ENOSPC);
        return;
      }
      ::close(fd);
    }
  }
  void unfill_inodes() { fs::remove_all(mnt_ / "inodes"); }

  fs::path mnt_;
  bool mounted_ = false;
};

TEST_F(FullDisk, SaveOnAFullDiskLeavesTheNoteAsItWas) {
  hold_index(data());
  fs::path note = make_note(data(), "Plan", "<p>old</p>");
  const std::string before = read_all(note);
  fill();
  auto r = call("save_file", Json{{"path", note.string()}, {"content", filler(32 << 10)}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, kNoSpace);
  EXPECT_EQ(read_all(note), before);
  EXPECT_EQ(temp_files_below(data()), std::vector<std::string>{});
  unfill();
  ASSERT_TRUE(call("reconcile_tree", Json{{"root", data().string()}}).ok());
  EXPECT_EQ(listed_paths(data()), disk_paths(data()));
}

TEST_F(FullDisk, TrashMoveOnAFullDiskKeepsTheItemAndItsRow) {
  hold_index(data());
  fs::path note = make_note(data(), "Keep me", "<p>body</p>");
  ASSERT_TRUE(call("reconcile_tree", Json{{"root", data().string()}}).ok());
  const auto listed_before = listed_paths(data());
  const std::string before = read_all(note);
  fill();
  auto r = call("delete_file", Json{{"path", note.string()}});
  unfill();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, kNoSpace);
  EXPECT_EQ(read_all(note), before);
  EXPECT_EQ(listed_paths(data()), listed_before);
  EXPECT_EQ(temp_files_below(data()), std::vector<std::string>{});
  auto trash = call("list_trash");
  ASSERT_TRUE(trash.ok());
  EXPECT_EQ(trash->size(), 0u) << trash->dump();
}

// Without a held connection the command cannot even open the index on a
// full disk; it says so and changes nothing.
TEST_F(FullDisk, IndexCommandsOnAFullDiskFailAtTheOpen) {
  fs::path note = make_note(data(), "Keep me", "<p>body</p>");
  const std::string before = read_all(note);
  fill();
  auto r = call("delete_file", Json{{"path", note.string()}});
  unfill();
  ASSERT_FALSE(r.ok());
  // Where the index keeps its log between commands the open succeeds and
  // the manifest is what fails; either way the disk is said to be full.
  EXPECT_EQ(r.error().text.rfind(kNoSpace, 0), 0u) << r.error().text;
  EXPECT_EQ(read_all(note), before);
  auto trash = call("list_trash");
  ASSERT_TRUE(trash.ok());
  EXPECT_EQ(trash->size(), 0u);
}

// Out of space or out of inodes, the index cannot grow its log or make its
// files: the command says so, with the index's path, instead of SQLite's
// "disk I/O error" or "unable to open database file".
TEST_F(FullDisk, IndexFailuresOnAFullDiskSayTheDiskIsFull) {
  const std::string expected = std::string(kNoSpace) + ": " + (data() / kIndexDbName).string();
  struct Case {
    const char* what;
    bool inodes;  // use up the inodes instead of the bytes
    const char* command;
  };
  const std::vector<Case> cases = {
      {"no space, reading a title", false, "get_title"},
      {"no space, creating a folder", false, "create_directory"},
      {"no inodes, reading a title", true, "get_title"},
      {"no inodes, creating a folder", true, "create_directory"},
  };
  fs::path note = make_note(data(), "Keep me", "<p>body</p>");
  fs::create_directories(data() / "made");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.inodes)
      fill_inodes();
    else
      fill();
    Json args = std::string(c.command) == "get_title" ? Json{{"path", note.string()}}
                                                      : Json{{"path", (data() / "made").string()}};
    auto r = call(c.command, args);
    c.inodes ? unfill_inodes() : unfill();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, expected);
    // Once there is room again the index works as before.
    EXPECT_TRUE(call(c.command, args).ok());
  }
}

TEST_F(FullDisk, RestoreOnAFullDiskLosesNothing) {
  hold_index(data());
  fs::path note = make_note(data(), "Trashed", "<p>precious</p>");
  const std::string before = read_all(note);
  ASSERT_TRUE(call("delete_file", Json{{"path", note.string()}}).ok());
  auto trash = call("list_trash");
  ASSERT_TRUE(trash.ok());
  ASSERT_EQ(trash->size(), 1u);
  fill();
  auto r = call("restore_trash_item", Json{{"id", (*trash)[0]["id"]}});
  unfill();
  if (r.ok()) {
    EXPECT_EQ(read_all(r->get<std::string>()), before);
  } else {
    // Either still in the trash or back in place; never neither.
    auto again = call("list_trash");
    ASSERT_TRUE(again.ok());
    bool in_place = fs::exists(note) && read_all(note) == before;
    EXPECT_TRUE(in_place || again->size() == 1u) << r.error().text;
  }
  ASSERT_TRUE(call("reconcile_tree", Json{{"root", data().string()}}).ok());
  EXPECT_EQ(listed_paths(data()), disk_paths(data()));
}

#else
TEST(FullDisk, SaveOnAFullDiskLeavesTheNoteAsItWas) { GTEST_SKIP() << kNoMounts; }
TEST(FullDisk, TrashMoveOnAFullDiskKeepsTheItemAndItsRow) { GTEST_SKIP() << kNoMounts; }
TEST(FullDisk, IndexCommandsOnAFullDiskFailAtTheOpen) { GTEST_SKIP() << kNoMounts; }
TEST(FullDisk, IndexFailuresOnAFullDiskSayTheDiskIsFull) { GTEST_SKIP() << kNoMounts; }
TEST(FullDisk, RestoreOnAFullDiskLosesNothing) { GTEST_SKIP() << kNoMounts; }
#endif

}  // namespace
}  // namespace penmoor::testing
