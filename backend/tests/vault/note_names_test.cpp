#include "vault/note_names.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "vault/paths.h"

namespace penmoor {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(NoteNames, StemsInAnEmptyFolder) {
  TempDir dir;
  const std::string e_acute = "\xC3\xA9";
  const std::pair<std::string, std::string> cases[] = {
      {"Plan: Q3/Q4?", "Plan Q3Q4"},
      {"a<b>c\\d:e*f|g\"h", "abcdefgh"},
      {"CON", "Untitled"},
      {"con.txt", "Untitled"},
      {"Lpt9", "Untitled"},
      {"com0.x.y", "Untitled"},
      {"aux.", "Untitled"},
      {"com10", "com10"},
      {"console", "console"},
      {"...", "Untitled"},
      {"", "Untitled"},
      {" \t\xE3\x80\x80 ", "Untitled"},
      {"Notes...", "Notes"},
      {"a. ", "a"},
      {"   Memo", "Memo"},
      {"tab\there", "tabhere"},
      {"c1\xC2\x80\xC2\x9F"
       "c1",
       "c1c1"},
      {"nbsp\xC2\xA0"
       "end",
       "nbsp\xC2\xA0"
       "end"},
      {"emoji \xF0\x9F\x8C\xB1 " + e_acute, "emoji \xF0\x9F\x8C\xB1 " + e_acute},
      {std::string(150, 'a'), std::string(100, 'a')},
      {std::string(99, 'a') + e_acute, std::string(99, 'a')},
      {std::string(99, 'a') + " b", std::string(99, 'a')},
      {".hidden", ".hidden"},
      {"bad\xff", "bad\xEF\xBF\xBD"},
      // Trims that expose a device name or a trailing blank are applied again.
      {"con ", "Untitled"},
      {"nul .", "Untitled"},
      {" prn", "Untitled"},
      {"aux\xE3\x80\x80", "Untitled"},
      // A stem whose file would look like a temporary file loses its leading dots.
      {".penm.tmp", "penm.tmp"},
      {"..x.penm.tmp-1", "x.penm.tmp-1"},
      {".penm.tm", ".penm.tm"},
  };
  for (const auto& [title, stem] : cases)
    EXPECT_EQ(unique_note_stem(dir.path(), title), stem) << "title: " << title;
}

TEST(NoteNames, SanitiserOnItsOwn) {
  const std::string e_acute = "\xC3\xA9";
  const std::pair<std::string, std::string> cases[] = {
      // 255-byte cut on a character boundary.
      {std::string(254, 'a') + e_acute, std::string(254, 'a')},
      {std::string(253, 'a') + e_acute, std::string(253, 'a') + e_acute},
      {std::string(300, 'b'), std::string(255, 'b')},
      // A cut that leaves trailing blanks or dots drops them.
      {std::string(250, 'c') + "     x", std::string(250, 'c')},
      {"con" + std::string(260, ' ') + "x", ""},
      // No white-space trim here: the folder rename keeps leading blanks.
      {"  lead", "  lead"},
      {"trail  ", "trail"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_file_name(in), out) << in.size();
}

TEST(NoteNames, NumbersPastTakenNames) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a dangling symbolic link, which Windows makes only with a privilege";
#endif
  TempDir dir;
  testing::write_all(dir.path() / "Idea.penm", "");
  testing::write_all(dir.path() / "Idea 2.penm", "");
  EXPECT_EQ(unique_note_stem(dir.path(), "Idea"), "Idea 3");

  fs::create_directories(dir.path() / "Plan.penm");
  EXPECT_EQ(unique_note_stem(dir.path(), "Plan"), "Plan 2");

  testing::write_all(dir.path() / "Untitled.penm", "");
  EXPECT_EQ(unique_note_stem(dir.path(), "???"), "Untitled 2");

  // A dangling link leaves its name free; a live one occupies it.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "Dangling.penm");
  EXPECT_EQ(unique_note_stem(dir.path(), "Dangling"), "Dangling");
  fs::create_symlink(dir.path() / "Idea.penm", dir.path() / "Link.penm");
  EXPECT_EQ(unique_note_stem(dir.path(), "Link"), "Link 2");
}

TEST(NoteNames, RetitlingKeepsItsOwnFile) {
#ifdef _WIN32
  GTEST_SKIP() << "needs two files whose names differ only in case; Windows names are case-blind";
#endif
  TempDir dir;
  fs::path idea = dir.path() / "Idea.penm";
  testing::write_all(idea, "");
  fs::path current = normalize_path(idea.string());
  EXPECT_EQ(unique_note_stem(dir.path(), "Idea?", current), "Idea");
  EXPECT_EQ(unique_note_stem(dir.path(), "Idea?"), "Idea 2");
  EXPECT_EQ(unique_note_stem(dir.path(), "IDEA", current), "IDEA");

  // Another note that differs only in case is another file here, not ours.
  testing::write_all(dir.path() / "IDEA.penm", "other");
  EXPECT_EQ(unique_note_stem(dir.path(), "IDEA", current), "IDEA 2");
  EXPECT_EQ(unique_note_stem(dir.path(), "Idea", current), "Idea");
  // A current file that does not exist owns nothing.
  EXPECT_EQ(unique_note_stem(dir.path(), "Idea", dir.path() / "gone.penm"), "Idea 2");
}

}  // namespace
}  // namespace penmoor
