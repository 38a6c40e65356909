/*
 * Tests the vault's path helpers. normalize_path and parent_of are checked through tables, and
 * VaultPath through its text form, its parent and its name, including how it joins, compares and
 * keeps a network share's two leading separators. Other checks cover recovery-folder and
 * temporary-name detection, case-blind comparison and unix_secs. BaseDirTest cases run
 * resolve_base_dir and file_times under DataHomeTest, and on POSIX also check the modes of the
 * folders that saves and deletes create. index_spelling is checked against real symbolic links,
 * with the indexed roots supplied as a predicate; the remaining checks are on lies_below and
 * below_prefix.
 */
#include "vault/paths.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <functional>
#include <map>

#include "dispatch_support.h"
#include "test_os.h"
#include "test_support.h"
#include "vault/item_fs.h"

namespace penmoor {
namespace {

using testing::DataHomeTest;

// Backslashes become slashes, runs of separators collapse, and a trailing separator is dropped
// unless the path is only the root. "." and ".." are kept as written, and a leading "\\\\" becomes
// a single "/".
TEST(NormalizePath, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"/", "/"},
      {"\\", "/"},
      {"C:\\Users\\ann\\", "C:/Users/ann"},
      {"a//b///c", "a/b/c"},
      {"a//b/", "a/b"},
      {"a/", "a"},
      {"/a/", "/a"},
      {"/x", "/x"},
      {"C:\\", "C:"},
      {"\\\\server\\share", "/server/share"},
      {"\\\\a", "/a"},
      {"./x/../y", "./x/../y"},
      {"C:/Notes/Ideas", "C:/Notes/Ideas"},
      {"///", "/"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalize_path(in), want) << "input: " << in;
}

// A single component, a bare drive, the root and the empty string have no parent, while "/x" has
// the root "/" as its parent.
TEST(ParentOf, Table) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"a/b/c", "a/b"},     {"/x", "/"},         {"/a/b", "/a"},      {"C:/Users", "C:"},
      {"C:", std::nullopt}, {"x", std::nullopt}, {"/", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(parent_of(in), want) << "input: " << in;
}

// from_sent normalises the text once. name() is empty for the root, the empty path, "." and "..",
// and for a last segment that is not valid UTF-8, though last_segment() still returns that raw
// text.
TEST(VaultPath, MadeOnceFromWhatIsSent) {
  struct Case {
    const char* sent;
    const char* text;
    std::optional<std::string> parent;
    const char* last;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"C:\\Users\\ann\\", "C:/Users/ann", "C:/Users", "ann", "ann"},
      {"/v//Work///n.penm/", "/v/Work/n.penm", "/v/Work", "n.penm", "n.penm"},
      {"/x", "/x", "/", "x", "x"},
      {"/", "/", std::nullopt, "", std::nullopt},
      {"C:", "C:", std::nullopt, "C:", "C:"},
      {"", "", std::nullopt, "", std::nullopt},
      {"/v/F1/.", "/v/F1/.", "/v/F1", ".", std::nullopt},
      {"/v/F1/..", "/v/F1/..", "/v/F1", "..", std::nullopt},
      {"/v/bad\xFF", "/v/bad\xFF", "/v", "bad\xFF", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    // Each case checks that the parent given as text matches the text of the parent given as a
    // VaultPath.
    const VaultPath p = VaultPath::from_sent(c.sent);
    EXPECT_EQ(p.text(), c.text);
    EXPECT_EQ(p.parent_text(), c.parent);
    EXPECT_EQ(p.parent().has_value(), c.parent.has_value());
    if (p.parent()) {
      EXPECT_EQ(p.parent()->text(), *c.parent);
    }
    EXPECT_EQ(p.last_segment(), c.last);
    EXPECT_EQ(p.name(), c.name);
  }
  // Text the index answered is taken as it is.
  EXPECT_EQ(VaultPath::from_index("/v/a").text(), "/v/a");
}

// join adds one slash, except after the root "/". at_or_below works on whole components and is
// case-sensitive, so "/v/Work2" and "/v/work/a" are not below "/v/Work".
TEST(VaultPath, JoinsAndComparesAsTheIndexDoes) {
  const VaultPath work = VaultPath::from_sent("/v/Work");
  EXPECT_EQ(work.join("n.penm").text(), "/v/Work/n.penm");
  EXPECT_EQ(VaultPath::from_sent("/").join("x").text(), "/x");
  EXPECT_EQ(VaultPath::from_sent("C:").join("x").text(), "C:/x");
  EXPECT_EQ(work.below_prefix(), "/v/Work/");
  EXPECT_TRUE(work.at_or_below(work));
  EXPECT_TRUE(work.join("a").at_or_below(work));
  EXPECT_FALSE(VaultPath::from_sent("/v/Work2").at_or_below(work));
  EXPECT_FALSE(VaultPath::from_sent("/v/work/a").at_or_below(work));
  EXPECT_FALSE(work.at_or_below(work.join("a")));
  // Mixed separators and a trailing backslash normalise to the same value, so the two compare
  // equal.
  EXPECT_EQ(VaultPath::from_sent("/v\\Work\\"), work);
  EXPECT_LT(VaultPath::from_sent("/v/A"), VaultPath::from_sent("/v/B"));
}

TEST(VaultPath, ANetworkPathKeepsItsTwoSeparatorsForTheFileSystem) {
  // The index text has one separator in front, as for any path; the file
  // work goes to the share, not to a folder of the current drive.
  const auto os_text = [](const VaultPath& p) { return sys::utf8_path(p.os()); };
  const auto want = [](const char* text) { return sys::utf8_path(sys::os_path(text)); };
  const VaultPath share = VaultPath::from_sent("\\\\nas\\notes");
  EXPECT_EQ(share.text(), "/nas/notes");
  // A share compares equal to the index text with one leading slash, so equality follows text(),
  // not the file-system form.
  EXPECT_EQ(share, VaultPath::from_index("/nas/notes"));
  EXPECT_EQ(os_text(share), want("//nas/notes"));
  const VaultPath note = share.join("Work").join("a.penm");
  EXPECT_EQ(note.text(), "/nas/notes/Work/a.penm");
  EXPECT_EQ(os_text(note), want("//nas/notes/Work/a.penm"));
  ASSERT_TRUE(note.parent().has_value());
  // The parent of a path on a share keeps the two leading separators as well.
  EXPECT_EQ(os_text(*note.parent()), want("//nas/notes/Work"));
  EXPECT_EQ(os_text(VaultPath::from_sent("//nas/notes/")), want("//nas/notes"));
  // One separator, or three, is the drive's own root.
  EXPECT_EQ(os_text(VaultPath::from_sent("/nas/notes")), want("/nas/notes"));
  // Three leading separators collapse to one, so this path is on the current drive, not a share.
  EXPECT_EQ(os_text(VaultPath::from_sent("///nas")), want("/nas"));
}

// ".trash" and ".snapshots" must match a whole component exactly, in the same case, with either
// kind of separator.
TEST(RecoveryFolder, ComponentsMatchExactly) {
  EXPECT_TRUE(in_recovery_folder("C:/v/.trash/x"));
  EXPECT_TRUE(in_recovery_folder("C:\\v\\.snapshots"));
  EXPECT_TRUE(in_recovery_folder("/home/a/vault/deep/.trash/n.penm"));
  EXPECT_FALSE(in_recovery_folder("C:/v/.Trash/x"));
  EXPECT_FALSE(in_recovery_folder("C:/v/.trash2/x"));
  EXPECT_FALSE(in_recovery_folder("C:/v/my.trash"));
}

// A name counts only if it has a leading dot and ".penm.tmp" in lower case; the "-n-n" suffix is
// optional.
TEST(TempFileName, Table) {
  EXPECT_TRUE(is_temp_file_name(".note.penm.tmp-4242-0"));
  EXPECT_TRUE(is_temp_file_name(".penm.tmp"));
  EXPECT_FALSE(is_temp_file_name("note.penm.tmp-1"));
  EXPECT_FALSE(is_temp_file_name(".note.PENM.tmp-1"));
  EXPECT_FALSE(is_temp_file_name(".penm.tm"));
  EXPECT_FALSE(is_temp_file_name(""));
}

// Only ASCII letters fold, so É and é differ, and "/" and "\\" also count as different.
TEST(SamePathIgnoreCase, AsciiOnly) {
  EXPECT_TRUE(same_path_ignore_case("C:/V/Note.penm", "c:/v/NOTE.PENM"));
  EXPECT_FALSE(same_path_ignore_case("a", "aa"));
  EXPECT_FALSE(same_path_ignore_case("\xC3\x89", "\xC3\xA9"));  // E/e with acute accent
  EXPECT_FALSE(same_path_ignore_case("a/b", "a\\b"));
}

TEST(UnixSecs, DropsFractionsAndClampsBeforeEpoch) {
  using namespace std::chrono;
  auto epoch = system_clock::time_point{};
  // Fractions are dropped: 500 ms gives 0 and 1900 ms gives 1, while times before the epoch clamp
  // to 0.
  EXPECT_EQ(unix_secs(epoch + milliseconds(500)), 0);
  EXPECT_EQ(unix_secs(epoch - seconds(1)), 0);
  EXPECT_EQ(unix_secs(epoch + milliseconds(1900)), 1);
}

class BaseDirTest : public DataHomeTest {};

// A second call must find the folder the first one made and answer the same path.
TEST_F(BaseDirTest, CreatesDataFolderUnderXdgDataHome) {
  auto dir = resolve_base_dir();
  ASSERT_TRUE(dir.ok()) << dir.error().text;
  EXPECT_EQ(*dir, data_dir());
  EXPECT_TRUE(fs::is_directory(*dir));
  // A second call finds it and creates nothing new.
  auto again = resolve_base_dir();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *dir);
}

#ifndef _WIN32
// Folder modes are POSIX: on Windows the data folder is private through the
// access list the user's profile passes on.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  // Only the permission and special bits are kept; a stat failure gives 0, which matches no
  // expected mode.
  return st.st_mode & 07777;
}

TEST_F(BaseDirTest, TheFoldersPenmoorMakesAreTheUsersAlone) {
  // The notes, their versions and the trash are readable by the user alone
  // when Penmoor makes their folders; a folder it finds is left as it is.
  const mode_t old_mask = ::umask(022);
  struct Case {
    const char* what;
    std::function<void(const fs::path& data)> before;
    std::map<std::string, unsigned> modes;  // below XDG_DATA_HOME
  };
  // This simulates folders the user made, with mode 0755.
  auto made = [](const fs::path& p) {
    fs::create_directories(p);
    fs::permissions(p, static_cast<fs::perms>(0755));
  };
  // In the first case every folder is new, so every mode is 0700. In the others the folders that
  // already exist keep 0755, and only the recovery folders created by the save and delete get
  // 0700.
  const std::vector<Case> cases = {
      {"nothing there yet",
       [](const fs::path&) {},
       {{"Penmoor Notes", 0700},
        {"Penmoor Notes/data", 0700},
        {"Penmoor Notes/data/.snapshots", 0700},
        {"Penmoor Notes/data/.trash", 0700}}},
      {"a data folder the user made",
       made,
       {{"Penmoor Notes", 0755},
        {"Penmoor Notes/data", 0755},
        {"Penmoor Notes/data/.snapshots", 0700},
        {"Penmoor Notes/data/.trash", 0700}}},
      {"recovery folders the user made",
       [&](const fs::path& data) {
         made(data / ".trash");
         made(data / ".snapshots");
       },
       {{"Penmoor Notes/data", 0755},
        {"Penmoor Notes/data/.snapshots", 0755},
        {"Penmoor Notes/data/.trash", 0755}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty tree.
    fs::remove_all(root() / "Penmoor Notes");
    c.before(data_dir());
    // A note of its own per case: the save throttle keeps one per note.
    const std::string note = (data_dir() / ("Note " + std::to_string(++n) + ".penm")).native();
    // Two saves and a delete are expected to make the .snapshots and .trash folders whose modes
    // are then checked.
    for (const char* body : {"<p>1</p>", "<p>2</p>"}) {  // the second keeps the first
      auto saved = testing::call("save_file", {{"path", note}, {"content", body}});
      ASSERT_TRUE(saved.ok()) << saved.error().text;
    }
    auto deleted = testing::call("delete_file", {{"path", note}});
    ASSERT_TRUE(deleted.ok()) << deleted.error().text;
    for (const auto& [rel, mode] : c.modes) {
      SCOPED_TRACE(rel);
      EXPECT_EQ(mode_of(root() / rel), mode);
    }
  }
  ::umask(old_mask);
}
#endif  // !_WIN32

// A regular file at the data path is still answered as success, and it is not replaced.
TEST_F(BaseDirTest, FileInPlaceIsAnsweredAsIs) {
  testing::write_all(data_dir(), "not a folder");
  auto dir = resolve_base_dir();
  ASSERT_TRUE(dir.ok());
  EXPECT_TRUE(fs::is_regular_file(*dir));
}

TEST_F(BaseDirTest, RelativeXdgDataHomeIsIgnored) {
  PENMOOR_SKIP_ON_WINDOWS("the default there is the roaming application data folder");
  // A relative XDG_DATA_HOME is ignored, and the default under HOME/.local/share is used instead.
  setenv("XDG_DATA_HOME", "relative/dir", 1);
  setenv("HOME", root().string().c_str(), 1);
  auto dir = resolve_base_dir();
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(*dir, root() / ".local" / "share" / "Penmoor Notes" / "data");
}

TEST_F(BaseDirTest, UncreatableFolderGivesErrorText) {
  // A file where a parent folder must go cannot be worked around, even as root.
  testing::write_all(root() / "Penmoor Notes", "blocker");
  auto dir = resolve_base_dir();
  ASSERT_FALSE(dir.ok());
  // rfind with position 0 checks that the text starts with the prefix.
  EXPECT_EQ(dir.error().text.rfind("Failed to create base directory: ", 0), 0u) << dir.error().text;
  EXPECT_NE(dir.error().text.find("(os error "), std::string::npos);
}

TEST_F(BaseDirTest, FileTimesOfMissingFileFail) {
  auto t = file_times(root() / "missing.penm");
  ASSERT_FALSE(t.ok());
  // A missing file gives an error carrying the operating system's error code; an existing one
  // gives positive times.
  EXPECT_NE(t.error().text.find("(os error 2)"), std::string::npos);
  testing::write_all(root() / "n.penm", "x");
  auto t2 = file_times(root() / "n.penm");
  ASSERT_TRUE(t2.ok());
  EXPECT_GT(t2->modified_at, 0);
  EXPECT_GT(t2->created_at, 0);
}

// "Notes" links to "real", and L1 and F1.penm.lnk link to real/F1. The predicate names "Notes" and
// "data" as indexed roots. Intermediate links and dot segments are resolved, yet the spelling
// under "Notes" is kept because the index knows that root.
TEST(IndexSpelling, TheSpellingTheIndexKnowsWins) {
  testing::TempDir tmp;
  const std::string t = normalize_path(tmp.path().string());
  const fs::path base = tmp.path() / "data";
  fs::create_directories(tmp.path() / "real/F1");
  fs::create_directories(tmp.path() / "real/F2");
  fs::create_directories(base / "D1");
  PENMOOR_SYMLINK_OR_SKIP(tmp.path() / "real", tmp.path() / "Notes");
  PENMOOR_SYMLINK_OR_SKIP(tmp.path() / "real/F1", tmp.path() / "real/L1");
  PENMOOR_SYMLINK_OR_SKIP(tmp.path() / "real/F1", tmp.path() / "real/F1.penm.lnk");
  // The index was built with the root "Notes" and with the data folder.
  auto indexed = [&](const std::string& p) { return p == t + "/Notes" || p == t + "/data"; };
  struct Case {
    std::string sent;
    LastLink last;
    std::string spelled;
  };
  // With Keep the last component stays as written, even when it is a link; Follow resolves it.
  // Parts that do not exist yet are appended as written.
  const Case cases[] = {
      {t + "/Notes/F1/Note.penm", LastLink::Keep, t + "/Notes/F1/Note.penm"},
      {t + "/Notes/F1/./Note.penm", LastLink::Keep, t + "/Notes/F1/Note.penm"},
      {t + "/Notes/F2/../F1/Note.penm", LastLink::Keep, t + "/Notes/F1/Note.penm"},
      {t + "/Notes/L1/Note.penm", LastLink::Keep, t + "/Notes/F1/Note.penm"},
      {t + "/Notes/L1", LastLink::Follow, t + "/Notes/F1"},
      {t + "/Notes/L1/", LastLink::Follow, t + "/Notes/F1"},
      // An item that is itself a link stays that entry.
      {t + "/Notes/L1", LastLink::Keep, t + "/Notes/L1"},
      {t + "/Notes/F1.penm.lnk", LastLink::Keep, t + "/Notes/F1.penm.lnk"},
      // Not there yet: taken as written below where it exists.
      {t + "/Notes/L1/New/x.penm", LastLink::Keep, t + "/Notes/F1/New/x.penm"},
      {t + "/real/F1/x.penm", LastLink::Keep, t + "/real/F1/x.penm"},
      {t + "/data/D1/../D1/x.penm", LastLink::Keep, t + "/data/D1/x.penm"},
      // Answered as sent, for the commands' own refusals.
      {"", LastLink::Keep, ""},
      {"rel/../x.penm", LastLink::Keep, "rel/../x.penm"},
      {t + "/Notes/F1/.", LastLink::Keep, t + "/Notes/F1/."},
      {t + "/Notes/F1/..", LastLink::Keep, t + "/Notes/F1/.."},
      {t + "/Notes/F1//Note.penm/", LastLink::Keep, t + "/Notes/F1//Note.penm/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    // The path arrives normalised; the answer is normalised text.
    EXPECT_EQ(index_spelling(base, VaultPath::from_sent(c.sent), c.last, indexed).text(),
              normalize_path(c.spelled));
  }
}

// With two leading separators, text() shows one, while os() keeps both for the file work.
TEST(IndexSpelling, APathSentWithTwoSeparatorsInFrontKeepsThemForTheFileWork) {
  // On Linux two leading separators name the root, so the data folder is
  // reachable that way too; on Windows they name a share, which needs a
  // server.
  PENMOOR_SKIP_ON_WINDOWS("a network share needs a server");
  testing::TempDir tmp;
  const std::string t = normalize_path(tmp.path().string());
  fs::create_directories(tmp.path() / "data/F1");
  const fs::path base = tmp.path() / "data";
  auto indexed = [](const std::string&) { return false; };
  const VaultPath spelled = index_spelling(base, VaultPath::from_sent("/" + t + "/data/F1/n.penm"),
                                           LastLink::Keep, indexed);
  EXPECT_EQ(spelled.text(), t + "/data/F1/n.penm");
  EXPECT_EQ(sys::utf8_path(spelled.os()), "/" + t + "/data/F1/n.penm");
}

// The predicate counts its calls.
TEST(IndexSpelling, TheIndexIsAskedOnlyWhenSpellingsDiffer) {
  testing::TempDir tmp;
  const std::string t = normalize_path(tmp.path().string());
  fs::create_directories(tmp.path() / "data/F1");
  fs::create_directories(tmp.path() / "real");
  PENMOOR_SYMLINK_OR_SKIP(tmp.path() / "real", tmp.path() / "Notes");
  int asked = 0;
  auto indexed = [&](const std::string&) {
    ++asked;
    return false;
  };
  const fs::path base = tmp.path() / "data";
  auto spelled = [&](const std::string& sent, LastLink last) {
    return index_spelling(base, VaultPath::from_sent(sent), last, indexed).text();
  };
  // Neither path passes through a link, so the spelling matches what was sent and the index is not
  // asked.
  EXPECT_EQ(spelled(t + "/data/F1/n.penm", LastLink::Keep), t + "/data/F1/n.penm");
  EXPECT_EQ(spelled(t + "/data/F1/../F1", LastLink::Follow), t + "/data/F1");
  EXPECT_EQ(asked, 0);
  // Nothing known: the longest spelling that leads there.
  EXPECT_EQ(spelled(t + "/Notes/n.penm", LastLink::Keep), t + "/Notes/n.penm");
  EXPECT_GT(asked, 0);
}

// A path is below the prefix only if it lies strictly under it and no later component is exactly
// "." or "..". Names that merely contain dots, and a trailing "//", are fine.
TEST(LiesBelow, NoPartBelowThePrefixIsADotOrTwo) {
  struct Case {
    const char* path;
    bool below;
  };
  const std::vector<Case> cases = {
      {"/v/a", true},       {"/v/a/b.penm", true}, {"/v", false},     {"/v/", false},
      {"/w/a", false},      {"/v/.", false},       {"/v/..", false},  {"/v/./a", false},
      {"/v/a/../b", false}, {"/v/a/..", false},    {"/v/a/.", false}, {"/v/...", true},
      {"/v/.a", true},      {"/v/..a/b", true},    {"/v/a./b", true}, {"/v/a..", true},
      {"/v/a/.b/c.", true}, {"/v//.", false},      {"/v/a//", true},  {"/v/.trash", true},
      {"/v/a/b/...", true},
  };
  for (const Case& k : cases) EXPECT_EQ(lies_below(k.path, "/v/"), k.below) << k.path;
}

// below_prefix adds one slash, except to the root, which stays "/".
TEST(BelowPrefix, TheFileSystemRootKeepsOneSlash) {
  EXPECT_EQ(below_prefix("/"), "/");
  EXPECT_EQ(below_prefix("/a"), "/a/");
  EXPECT_EQ(below_prefix("C:"), "C:/");
}

}  // namespace
}  // namespace penmoor
