// The names Windows refuses or takes for others, through the commands the
// page calls: device names, trailing dots and spaces, the characters it
// reserves, names that differ only in letter case from a sibling, paths
// with backslashes, names beyond ASCII and paths past the classic length
// limit. Built for Windows only (the Wine tier runs it): on Linux these are
// ordinary names.
#include <algorithm>
#include <string>
#include <vector>

#include "index_fixture.h"
#include "note_meta/note_header.h"
#include "system/system.h"

namespace penmoor::testing {
namespace {

class WindowsNamesTest : public IndexTest {
 protected:
  // Normalised path text of `rel` (UTF-8) inside the data folder, joined
  // as text: fs::path's "/" would take "a:b" for a path on drive a:.
  std::string at(const std::string& rel) const {
    const std::string root = normalize_path(sys::utf8_path(base_));
    return rel.empty() ? root : root + "/" + rel;
  }
  fs::path disk(const std::string& rel) const { return sys::os_path(at(rel)); }
  // The names in a folder of the data folder, as the disk spells them,
  // the index's own files left out.
  std::vector<std::string> names_in(const std::string& rel) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(disk(rel)))
      if (std::string name = sys::utf8_path(e.path().filename()); name.rfind(kIndexDbName, 0) != 0)
        out.push_back(name);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(WindowsNamesTest, CreateDirectoryRefusesNamesWindowsWouldChange) {
  const std::string invalid = "Invalid argument (os error 22)";
  for (const char* name : {"AUX", "con", "Nul.txt", "COM1", "lpt9.x", "Dot.", "Space ", "a<b",
                           "a>b", "a:b", "q?", "star*", "pipe|", "quo\"te", "Deep/CON/Sub"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(error_of("create_directory", {{"path", at(name)}}), invalid);
    EXPECT_EQ(rows().count(at(name)), 0u);
  }
  // Nothing was made, under another name either ("Dot" for "Dot."); the
  // last row is refused before its first folder is made.
  EXPECT_EQ(names_in(""), std::vector<std::string>{});
  // Names that only resemble them are ordinary.
  for (const char* name : {"CONSOLE", "com10", "Dot.d", ".hidden", "a b", "Café"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(answer_of("create_directory", {{"path", at(name)}}).is_null());
    EXPECT_TRUE(fs::is_directory(disk(name)));
    EXPECT_EQ(rows().count(at(name)), 1u);
  }
}

TEST_F(WindowsNamesTest, NoteAndFolderNamesPassTheSanitiserFirst) {
  struct Case {
    std::string title, file;
  };
  for (const Case& c : {
           Case{"CON", "Untitled.penm"},
           Case{"aux.txt", "Untitled 2.penm"},
           Case{"dot.", "dot.penm"},
           Case{"Plan: Q3/Q4?", "Plan Q3Q4.penm"},
           Case{"trailing   ", "trailing.penm"},
       }) {
    SCOPED_TRACE(c.title);
    Json n = answer_of("create_note", {{"parent", at("")}, {"title", c.title}});
    EXPECT_EQ(n["path"], at(c.file));
    EXPECT_EQ(n["display_title"], c.title);
    EXPECT_TRUE(fs::is_regular_file(disk(c.file)));
  }
  add_folder("Work");
  EXPECT_EQ(error_of("rename_folder", {{"path", at("Work")}, {"newName", "NUL"}}),
            "Cannot rename to blank");
  Json renamed = answer_of("rename_folder", {{"path", at("Work")}, {"newName", "Archive."}});
  EXPECT_EQ(renamed, at("Archive"));
  EXPECT_TRUE(fs::is_directory(disk("Archive")));
}

TEST_F(WindowsNamesTest, ANameThatDiffersOnlyInCaseFromASiblingIsThatSibling) {
  add_folder("Work");
  add_folder("Other");
  add_note("Other/plan.penm", "<p>other</p>");
  add_note("Plan.penm", "<p>plan</p>");
  add_note("Budget.penm", "<p>budget</p>");

  // A folder: it exists, in the disk's spelling; no second row for it.
  const size_t before = rows().size();
  EXPECT_TRUE(answer_of("create_directory", {{"path", at("work")}}).is_null());
  EXPECT_TRUE(answer_of("create_directory", {{"path", at("WORK/New")}}).is_null());
  EXPECT_EQ(rows().count(at("work")), 0u);
  EXPECT_EQ(rows().count(at("Work/New")), 1u);
  EXPECT_EQ(rows().size(), before + 1);
  // Paths sent in another case are read in the index's spelling.
  EXPECT_TRUE(answer_of("set_accent", {{"path", at("work")}, {"accentColor", "coral"}}).is_null());
  EXPECT_EQ(answer_of("get_accent", {{"path", at("Work")}}), "coral");

  // A note: the next free name, as for a taken name.
  Json made = answer_of("create_note", {{"parent", at("")}, {"title", "plan"}});
  EXPECT_EQ(made["path"], at("plan 2.penm"));
  Json retitled = answer_of("set_title", {{"path", at("plan 2.penm")}, {"newTitle", "budget"}});
  EXPECT_EQ(retitled["path"], at("budget 2.penm"));
  // Its own name in another case is its own: the file is re-cased.
  Json recased = answer_of("set_title", {{"path", at("Plan.penm")}, {"newTitle", "PLAN"}});
  EXPECT_EQ(recased["path"], at("PLAN.penm"));
  EXPECT_EQ(read_all(disk("PLAN.penm")), build_note_text("PLAN", "<p>plan</p>"));

  // A move or a rename onto a twin is refused with the taken-name texts.
  EXPECT_EQ(error_of("move_node", {{"path", at("PLAN.penm")}, {"newParent", at("Other")}}),
            "A note named 'PLAN.penm' already exists in that folder");
  EXPECT_EQ(error_of("rename_folder", {{"path", at("Work")}, {"newName", "other"}}),
            "A folder named 'other' already exists");
  EXPECT_EQ(read_all(disk("Other/plan.penm")), "<p>other</p>");
  // A folder re-cased is renamed.
  EXPECT_EQ(answer_of("rename_folder", {{"path", at("Work")}, {"newName", "WORK"}}), at("WORK"));
  EXPECT_EQ(names_in(""), (std::vector<std::string>{"Budget.penm", "Other", "PLAN.penm", "WORK",
                                                    "budget 2.penm"}));
}

TEST_F(WindowsNamesTest, LettersBeyondAsciiFoldAsTheFileSystemFoldsThem) {
  // Made through the commands: the fixture's helpers join narrow text.
  ASSERT_TRUE(answer_of("create_directory", {{"path", at("Été")}}).is_null());
  ASSERT_TRUE(answer_of("create_directory", {{"path", at("Øst")}}).is_null());
  for (const char* title : {"café", "ωmega"})
    ASSERT_EQ(answer_of("create_note", {{"parent", at("")}, {"title", title}})["path"],
              at(std::string(title) + ".penm"));

  // Its own name in another case is its own: the file is re-cased.
  EXPECT_EQ(answer_of("set_title", {{"path", at("café.penm")}, {"newTitle", "CAFÉ"}})["path"],
            at("CAFÉ.penm"));
  // Another note's name in another case is taken: the next free name.
  EXPECT_EQ(answer_of("create_note", {{"parent", at("")}, {"title", "ΩMEGA"}})["path"],
            at("ΩMEGA 2.penm"));
  // Paths sent in another case are read in the index's spelling.
  EXPECT_TRUE(answer_of("set_accent", {{"path", at("øST")}, {"accentColor", "coral"}}).is_null());
  EXPECT_EQ(answer_of("get_accent", {{"path", at("Øst")}}), "coral");
  // A folder renamed onto a sibling's twin is refused; re-cased, renamed.
  EXPECT_EQ(error_of("rename_folder", {{"path", at("Été")}, {"newName", "øST"}}),
            "A folder named 'øST' already exists");
  EXPECT_EQ(answer_of("rename_folder", {{"path", at("Été")}, {"newName", "ÉTÉ"}}), at("ÉTÉ"));
  EXPECT_EQ(names_in(""),
            (std::vector<std::string>{"CAFÉ.penm", "ÉTÉ", "Øst", "ΩMEGA 2.penm", "ωmega.penm"}));
}

TEST_F(WindowsNamesTest, BackslashesNonAsciiNamesAndLongPaths) {
  add_folder("Work");
  add_folder("Dest");
  // Backslash paths as a Windows dialog gives them.
  std::string back = sys::utf8_path(base_ / "Work");
  ASSERT_NE(back.find('\\'), std::string::npos);
  Json n = answer_of("create_note", {{"parent", back}, {"title", "Café €"}});
  EXPECT_EQ(n["path"], at("Work/Café €.penm"));
  EXPECT_TRUE(fs::is_regular_file(disk("Work/Café €.penm")));
  EXPECT_EQ(names_in("Work"), std::vector<std::string>{"Café €.penm"});
  EXPECT_EQ(answer_of("move_node", {{"path", sys::utf8_path(base_ / "Work")},
                                    {"newParent", sys::utf8_path(base_ / "Dest")}}),
            at("Dest/Work"));
  EXPECT_TRUE(fs::is_regular_file(disk("Dest/Work/Café €.penm")));
  Json listed = answer_of("read_tree", {{"root", sys::utf8_path(base_)}});
  bool found = false;
  for (const auto& node : listed) found |= node["path"] == at("Dest/Work/Café €.penm");
  EXPECT_TRUE(found) << to_json_text(listed);

  // Past the classic 260 characters.
  std::string deep = "Long";
  while (sys::utf8_path(disk(deep)).size() < 300) deep += "/" + std::string(40, 'l');
  EXPECT_TRUE(answer_of("create_directory", {{"path", at(deep)}}).is_null());
  Json long_note = answer_of("create_note", {{"parent", at(deep)}, {"title", "Far"}});
  EXPECT_EQ(long_note["path"], at(deep + "/Far.penm"));
  ASSERT_TRUE(answer_of("save_file", {{"path", at(deep + "/Far.penm")}, {"content", "<p>far</p>"}})
                  .is_null());
  EXPECT_EQ(answer_of("read_file", {{"path", at(deep + "/Far.penm")}}), "<p>far</p>");
  // A note written there by another program is found by the reconcile.
  write_all(sys::os_path(at(deep + "/Outside.penm")), "<p>out</p>");
  ASSERT_TRUE(answer_of("reconcile_tree", {{"root", at("")}}).is_null());
  EXPECT_EQ(rows().count(at(deep + "/Far.penm")), 1u);
  EXPECT_EQ(rows().count(at(deep + "/Outside.penm")), 1u);
}

}  // namespace
}  // namespace penmoor::testing
