/*
 * Tests for atomic_write and the temporary names it writes through: how temp_file_name builds a
 * name and keeps it within kMaxFileNameBytes, replacing and creating a target, refusing paths with
 * a NUL, and failures that must leave the target and its folder untouched. The listing helper lets
 * each test check that no temporary file is left behind. TEMP_FILE_COUNTER is read before a write,
 * so a test can see that each attempt took exactly one name.
 */
#include "vault/atomic_write.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"
#include "test_os.h"
#include "test_support.h"
#include "vault/paths.h"

namespace penmoor {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::TempDir;
using testing::write_all;

// Every entry of a folder tree, as paths relative to it.
std::vector<std::string> listing(const fs::path& root) {
  // Paths come back relative, with forward slashes, so the expected lists read the same on every
  // platform.
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out.push_back(sys::with_slashes(sys::utf8_path(fs::relative(e.path(), root))));
  // Directory iteration order is unspecified, so the entries are sorted before they are compared.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AtomicWrite, TemporaryNames) {
  // The short form is a dot, the name, ".tmp-", then the two numbers joined by a dash.
  EXPECT_EQ(temp_file_name("Plan.penm", 4312, 17), ".Plan.penm.tmp-4312-17");
  EXPECT_TRUE(is_temp_file_name(temp_file_name("Plan.penm", 4312, 17)));
}

TEST(AtomicWrite, LongNamesGetATemporaryNameThatFits) {
  TempDir dir;
  const std::string e_acute = "\xC3\xA9", emoji = "\xF0\x9F\x93\x9D";
  struct Case {
    std::string name;
  };
  for (const Case& c : {
           // 240 bytes plus ".tmp-7-1" still fits, which is why the last check expects this name
           // in its plain form.
           Case{std::string(235, 'a') + ".penm"},  // 240 bytes: fits as it is
           Case{std::string(236, 'b') + ".penm"},  // 241 bytes
           Case{std::string(250, 'c') + ".penm"},  // 255 bytes, the longest name
           Case{[&] {
             std::string n;
             // 125 two-byte characters plus ".penm" make 255 bytes, so any shortening must cut
             // between characters for the name to stay valid UTF-8.
             for (int i = 0; i < 125; ++i) n += e_acute;
             return n + ".penm";
           }()},
           Case{[&] {
             std::string n = "d";
             // 1 + 62 × 4 + 5 = 254 bytes, built from four-byte characters.
             for (int i = 0; i < 62; ++i) n += emoji;
             return n + ".penm";
           }()},
           Case{std::string(255, 'e')},  // no extension
       }) {
    SCOPED_TRACE(std::to_string(c.name.size()) + " bytes: " + c.name.substr(0, 12));
    // The longest counter and process id there can be.
    const std::string tmp = temp_file_name(c.name, 4'294'967'295u, UINT64_MAX);
    EXPECT_LE(tmp.size(), kMaxFileNameBytes);
    EXPECT_TRUE(is_valid_utf8(tmp));
    // Even a shortened name keeps the leading dot and the first five bytes of the target name.
    EXPECT_EQ(tmp.substr(0, 6), "." + c.name.substr(0, 5));
    // The shortened form still depends on the second number, so two temporaries made at once
    // cannot share a name.
    EXPECT_NE(tmp, temp_file_name(c.name, 4'294'967'295u, UINT64_MAX - 1));
    // Only targets ending in ".penm" are expected to give a name that is_temp_file_name
    // recognises.
    if (c.name.size() >= 5 && c.name.substr(c.name.size() - 5) == ".penm") {
      EXPECT_TRUE(is_temp_file_name(tmp));
    }

    const fs::path target = dir.path() / sys::os_path(c.name);
    auto st = atomic_write(target, "first");
    ASSERT_TRUE(st.ok()) << st.error().text;
    st = atomic_write(target, "second");
    ASSERT_TRUE(st.ok()) << st.error().text;
    EXPECT_EQ(read_all(target), "second");
    // Only the target remains after two writes, so the second write left no temporary behind.
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{c.name});
    // Removed so that the next case's listing holds only its own file.
    fs::remove(target);
  }
  EXPECT_EQ(temp_file_name(std::string(235, 'a') + ".penm", 7, 1),
            "." + std::string(235, 'a') + ".penm.tmp-7-1");
}

TEST(AtomicWrite, WritesAndReplacesLeavingNoTemporaryFile) {
  TempDir dir;
  // The folders "a" and "a/b" do not exist yet, and atomic_write is expected to create them.
  fs::path target = dir.path() / "a" / "b" / "n.penm";
  ASSERT_TRUE(atomic_write(target, "first").ok());
  EXPECT_EQ(read_all(target), "first");
  uint64_t before = TEMP_FILE_COUNTER.load();
  // The content holds an embedded NUL, so its length is given explicitly and all 12 bytes must
  // arrive.
  auto st = atomic_write(target, std::string("second\0bytes", 12));
  ASSERT_TRUE(st.ok()) << st.error().text;
  EXPECT_EQ(TEMP_FILE_COUNTER.load(), before + 1);
  EXPECT_EQ(read_all(target), std::string("second\0bytes", 12));
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"a", "a/b", "a/b/n.penm"}));
  // Empty content still produces a file, one of size zero.
  ASSERT_TRUE(atomic_write(target, "").ok());
  EXPECT_EQ(fs::file_size(target), 0u);

  // Permissions the user set survive the rewrite (Windows has no modes).
  if (!testing::kOnWindows) {
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(atomic_write(target, "private").ok());
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }
}

TEST(AtomicWrite, CreateNewNeverReplacesAnExistingFile) {
  TempDir dir;
  fs::path target = dir.path() / "n.penm";
  ASSERT_TRUE(atomic_write(target, "new note", WriteMode::CreateNew).ok());
  EXPECT_EQ(read_all(target), "new note");
  auto again = atomic_write(target, "other note", WriteMode::CreateNew);
  ASSERT_FALSE(again.ok());
  // CreateNew reports the operating system's "file exists" text and keeps the first content.
  EXPECT_EQ(again.error().text, os_error_text(EEXIST));
  EXPECT_EQ(read_all(target), "new note");
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"n.penm"});
}

TEST(AtomicWrite, APathWithANulIsRefused) {
  TempDir dir;
  write_all(dir.path() / "x", "other file");
  // The NUL ends the path text inside the existing file "x"; the write is refused with EINVAL and
  // "x" keeps its content.
  auto st = atomic_write(dir.path().string() + "/x" + std::string(1, '\0') + "/n.penm", "text");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text, os_error_text(EINVAL));
  EXPECT_EQ(read_all(dir.path() / "x"), "other file");
}

TEST(AtomicWrite, FailuresLeaveTargetAndFolderAsTheyWere) {
  TempDir dir;
  // The target is a folder with something in it: the rename fails.
  write_all(dir.path() / "busy.penm" / "inside.txt", "keep");
  uint64_t before = TEMP_FILE_COUNTER.load();
  // The target is a folder that is not empty, so putting the new file in its place fails.
  auto st = atomic_write(dir.path() / "busy.penm", "new");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text, "Is a directory (os error 21)");
  EXPECT_EQ(TEMP_FILE_COUNTER.load(), before + 1) << "the counter moves once a name is formed";
  EXPECT_EQ(read_all(dir.path() / "busy.penm" / "inside.txt"), "keep");
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"busy.penm", "busy.penm/inside.txt"}));

  // The folder cannot be created because a file stands in its place.
  write_all(dir.path() / "file", "data");
  // A regular file stands where a parent folder must be created.
  st = atomic_write(dir.path() / "file" / "sub" / "n.penm", "new");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text, "Not a directory (os error 20)");
  EXPECT_EQ(read_all(dir.path() / "file"), "data");

  // No file name.
  fs::path dots = dir.path() / "x" / "..";
  st = atomic_write(dots, "new");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text, "Invalid target file name: " + dots.string());
  EXPECT_EQ(listing(dir.path()),
            (std::vector<std::string>{"busy.penm", "busy.penm/inside.txt", "file", "x"}));
}

TEST(AtomicWrite, ReadOnlyFolderKeepsTheTarget) {
  // Skipped unless testing::modes_bind() holds.
  if (!testing::modes_bind()) GTEST_SKIP() << testing::kModesDoNotBind;
  TempDir dir;
  fs::path folder = dir.path() / "ro";
  write_all(folder / "n.penm", "old");
  // Read and execute only: no new entry can be made in the folder, so the old target and a
  // one-entry listing must survive.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  auto st = atomic_write(folder / "n.penm", "new");
  EXPECT_FALSE(st.ok());
  EXPECT_EQ(read_all(folder / "n.penm"), "old");
  EXPECT_EQ(listing(folder), (std::vector<std::string>{"n.penm"}));
}

}  // namespace
}  // namespace penmoor
