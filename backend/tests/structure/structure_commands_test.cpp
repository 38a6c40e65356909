// Moving, renaming folders, the manual order and accent colours, through
// the commands the page calls.
#include <set>

#include "index_fixture.h"
#include "snapshots/snapshot_store.h"
#include "test_os.h"

namespace penmoor::testing {
namespace {

// The helpers wrap move_node and rename_folder. `move` and `rename` return the command's answer,
// and the `_error` forms return the refusal text. Every case can then state its paths relative to
// the data folder.
class StructureTest : public IndexTest {
 protected:
  // In this store a snapshot key is the note's relative path with "/" written as "%2F". For
  // example, Work/Sub/Deep.penm has the key "Work%2FSub%2FDeep.penm", as the moves below show.
  fs::path snapshots() const { return base_ / ".snapshots"; }
  // Writes one file under the key, so list_snapshots later counts exactly one entry when the key
  // has followed the note.
  void add_snapshot_dir(const std::string& key) { write_all(snapshots() / key / "1.penm", "old"); }
  // move_node answers with the item's new path. The tests compare that answer with the path they
  // expect.
  Json move(const std::string& item, const std::string& dest) {
    return answer_of("move_node", {{"path", p(item)}, {"newParent", p(dest)}});
  }
  std::string move_error(const std::string& item, const std::string& dest) {
    return error_of("move_node", {{"path", p(item)}, {"newParent", p(dest)}});
  }
  Json rename(const std::string& folder, const std::string& name) {
    return answer_of("rename_folder", {{"path", p(folder)}, {"newName", name}});
  }
  std::string rename_error(const std::string& folder, const std::string& name) {
    return error_of("rename_folder", {{"path", p(folder)}, {"newName", name}});
  }
  // Whether the tree the page reads lists the path.
  bool listed(const std::string& path) {
    // This is a linear scan over every entry read_tree returns, matching on the exact "path"
    // string.
    for (const auto& n : answer_of("read_tree", {{"root", p("")}}))
      if (n["path"] == path) return true;
    return false;
  }
};

// Work and everything under it gets new paths and parents. The moved top folder loses its manual
// sort_index (3 before), because it now sits among Dest's children. Sub keeps its index 1, because
// its siblings are unchanged.
TEST_F(StructureTest, MovingAFolderMovesItsRowsAndSnapshots) {
  add_folder("Work", std::nullopt, 3);
  add_folder("Work/Sub", std::nullopt, 1);
  add_note("Work/Sub/Deep.penm", "<p>d</p>", std::nullopt, std::nullopt, 0);
  add_folder("Work2");
  add_note("Work2/Other.penm");
  add_folder("Dest");
  add_snapshot_dir("Work%2FSub%2FDeep.penm");
  add_snapshot_dir("Work2%2FOther.penm");

  EXPECT_EQ(move("Work", "Dest"), p("Dest/Work"));
  EXPECT_EQ(read_all(base_ / "Dest/Work/Sub/Deep.penm"), "<p>d</p>");
  auto r = rows();
  EXPECT_FALSE(r.count(p("Work")));
  ASSERT_TRUE(r.count(p("Dest/Work")));
  EXPECT_EQ(r[p("Dest/Work")].parent, p("Dest"));
  // The moved folder's manual position is cleared rather than carried into a folder whose order it
  // never belonged to.
  EXPECT_FALSE(r[p("Dest/Work")].sort_index.has_value());
  EXPECT_EQ(r[p("Dest/Work/Sub")].parent, p("Dest/Work"));
  EXPECT_EQ(r[p("Dest/Work/Sub")].sort_index, 1);
  EXPECT_EQ(r[p("Dest/Work/Sub/Deep.penm")].parent, p("Dest/Work/Sub"));
  // Work2 starts with the letters "Work" but is not inside Work. A plain string-prefix rewrite
  // would wrongly move its rows and its snapshot key.
  EXPECT_TRUE(r.count(p("Work2")));
  EXPECT_EQ(r[p("Work2/Other.penm")].parent, p("Work2"));
  EXPECT_TRUE(fs::exists(snapshots() / "Dest%2FWork%2FSub%2FDeep.penm"));
  EXPECT_TRUE(fs::exists(snapshots() / "Work2%2FOther.penm"));
}

// Moving an item into the folder it already sits in is a no-op. The answer is the unchanged path,
// and the manual position 4 survives.
TEST_F(StructureTest, MovingIntoTheSameFolderChangesNothing) {
  add_folder("A");
  add_note("A/n.penm", "x", std::nullopt, std::nullopt, 4);
  EXPECT_EQ(move("A/n.penm", "A"), p("A/n.penm"));
  EXPECT_EQ(rows()[p("A/n.penm")].sort_index, 4);
}

// Every destination below resolves to the item's current parent: "F1/.", "F2/../F1", the link L1
// to F1, "F1//./", and "." or "F1/.." for the top-level Work. So nothing may change: the same row
// count, ids, positions and colours, the snapshot still found, and every old path still listed.
TEST_F(StructureTest, TheSameFolderSpelledOtherwiseChangesNothing) {
  add_folder("F1");
  add_note("F1/Note.penm", "x", "coral", std::nullopt, 4);
  add_folder("Work", std::nullopt, 2);
  add_note("Work/n.penm");
  add_folder("F2");
  add_snapshot_dir("F1%2FNote.penm");
  PENMOOR_TABLE_SYMLINK(base_ / "F1", base_ / "L1");
  auto before = rows();
  struct Case {
    std::string item, dest;
  };
  for (const Case& c : {
           Case{"F1/Note.penm", "F1/."},
           Case{"F1/Note.penm", "F2/../F1"},
           Case{"F1/Note.penm", "L1"},
           Case{"F1/Note.penm", "F1//./"},
           Case{"Work", "."},
           Case{"Work", "F1/.."},
       }) {
    // A case whose destination goes through L1 is left out when via_link says so. The other
    // spellings in the table still run.
    if (via_link(c.dest, {"L1"})) continue;
    SCOPED_TRACE(c.item + " -> " + c.dest);
    // The answer must be the item's own path, not a respelled form of it.
    EXPECT_EQ(move(c.item, c.dest), p(c.item));
    auto after = rows();
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [path, row] : before) {
      ASSERT_TRUE(after.count(path)) << path;
      EXPECT_EQ(after[path].id, row.id) << path;
      EXPECT_EQ(after[path].sort_index, row.sort_index) << path;
      EXPECT_EQ(after[path].accent_color, row.accent_color) << path;
    }
    // The snapshot is still found under the old key, so the store was not re-keyed to one of the
    // other spellings.
    EXPECT_EQ(answer_of("list_snapshots", {{"path", p("F1/Note.penm")}}).size(), 1u);
  }
  // This check runs once after all cases: no entry has dropped out of the tree the page reads.
  for (const auto& [path, row] : before) EXPECT_TRUE(listed(path)) << path;
}

// This is a chain of moves, each starting where the previous one left the folder. The destinations
// use ".", "..", the link L1 (to F1) and ToDeep (inside F1, leading to F2/Deep). The answer and
// every row must use the resolved path; for example, "L1/ToDeep" gives F2/Deep/Work.
TEST_F(StructureTest, ADestinationSpelledOtherwiseIsWrittenAsItsOnePath) {
  add_folder("Work", "coral");
  add_folder("Work/Sub");
  add_note("Work/Sub/n.penm");
  add_folder("F1");
  add_folder("F2");
  add_folder("F2/Deep");
  add_snapshot_dir("Work%2FSub%2Fn.penm");
  // Each row moves what the one before moved, some through the links.
  PENMOOR_SYMLINK_OR_SKIP(base_ / "F1", base_ / "L1");
  // ToDeep sits inside F1, so "L1/ToDeep" passes through two links before it reaches F2/Deep.
  PENMOOR_SYMLINK_OR_SKIP(base_ / "F2/Deep", base_ / "F1/ToDeep");
  struct Case {
    std::string from, dest, to;
  };
  for (const Case& c : {
           // The last case, "F2/Deep/../../.", resolves to the data folder itself, so Work returns
           // to the top level.
           Case{"Work", "F1/.", "F1/Work"},
           Case{"F1/Work", "F1/../F2", "F2/Work"},
           Case{"F2/Work", "L1", "F1/Work"},
           Case{"F1/Work", "L1/ToDeep", "F2/Deep/Work"},
           Case{"F2/Deep/Work", "F2/Deep/../../.", "Work"},
       }) {
    SCOPED_TRACE(c.from + " -> " + c.dest);
    EXPECT_EQ(move(c.from, c.dest), p(c.to));
    EXPECT_TRUE(fs::exists(base_ / c.to / "Sub/n.penm"));
    auto r = rows();
    ASSERT_TRUE(r.count(p(c.to))) << "rows lost the folder";
    // The accent colour travels with the folder's row through every move.
    EXPECT_EQ(r[p(c.to)].accent_color, "coral");
    EXPECT_EQ(r[p(c.to + "/Sub/n.penm")].parent, p(c.to + "/Sub"));
    for (const auto& [path, row] : r) {
      // Every row must begin with the data folder's own spelling. The remainder is then searched
      // for leftover "/." segments or link names, any of which would mean an unresolved path was
      // stored.
      ASSERT_EQ(path.rfind(p(""), 0), 0u) << path;
      const std::string rel = path.substr(p("").size());
      EXPECT_EQ(rel.find("/."), std::string::npos) << path;
      EXPECT_EQ(rel.find("L1"), std::string::npos) << path;
      EXPECT_EQ(rel.find("ToDeep"), std::string::npos) << path;
    }
    EXPECT_EQ(answer_of("list_snapshots", {{"path", p(c.to + "/Sub/n.penm")}}).size(), 1u);
    EXPECT_TRUE(listed(p(c.to + "/Sub/n.penm")));
  }
}

// The vault is opened as "Notes", a link to real. Answers and rows must keep the "Notes" spelling,
// while links inside the vault (L2 leading to F2) resolve to the folder they lead to. Each step is
// checked both before and after a reconcile, so the command's own rows and a fresh scan of the
// disk must agree.
TEST_F(StructureTest, AVaultReachedThroughALinkKeepsTheLinksSpelling) {
  const fs::path real = root() / "real";
  write_all(real / "F1/Note.penm", "<p>n</p>");
  fs::create_directories(real / "F2");
  write_all(real / "F3/Sub/n.penm", "<p>s</p>");
  PENMOOR_SYMLINK_OR_SKIP(real, root() / "Notes");
  // A link inside the vault is another name for the folder it leads to.
  PENMOOR_SYMLINK_OR_SKIP(real / "F2", real / "L2");
  const std::string vault = normalize_path((root() / "Notes").string());
  // Builds a path under the link spelling; an empty relative path means the vault itself.
  auto at = [&](const std::string& rel) { return rel.empty() ? vault : vault + "/" + rel; };
  // reconcile_tree answers null on success. This lambda shadows the fixture's helper so that it
  // scans the vault through the link.
  auto reconcile = [&] { EXPECT_TRUE(answer_of("reconcile_tree", {{"root", vault}}).is_null()); };
  auto listed = [&] {
    std::set<std::string> out;
    for (const auto& n : answer_of("read_tree", {{"root", vault}})) out.insert(n["path"]);
    return out;
  };
  reconcile();
  answer_of("set_accent", {{"path", at("F1/Note.penm")}, {"accentColor", "coral"}});
  answer_of("set_accent", {{"path", at("F3")}, {"accentColor", "amber"}});
  // The key comes from snapshot_key applied to the link spelling. list_snapshots after each step
  // then shows whether the key followed the note.
  write_all(snapshots() / snapshot_key(base_, at("F1/Note.penm")) / "1.penm", "old");

  // Where the coloured note and the coloured folder are after each step.
  struct Step {
    const char* name;
    Json args;
    std::string answer, note, folder;
  };
  // The second step names L2, so F3 lands in F2/F3. The fourth step names both the note and its
  // destination through L2, so it resolves to F2/G/Sub. The last step moves G back to the vault's
  // top level.
  const Step steps[] = {
      {"move_node",
       {{"path", at("F1/Note.penm")}, {"newParent", at("F2")}},
       "F2/Note.penm",
       "F2/Note.penm",
       "F3"},
      {"move_node",
       {{"path", at("F3")}, {"newParent", at("L2")}},
       "F2/F3",
       "F2/Note.penm",
       "F2/F3"},
      {"rename_folder", {{"path", at("F2/F3")}, {"newName", "G"}}, "F2/G", "F2/Note.penm", "F2/G"},
      {"move_node",
       {{"path", at("L2/Note.penm")}, {"newParent", at("L2/G/Sub")}},
       "F2/G/Sub/Note.penm",
       "F2/G/Sub/Note.penm",
       "F2/G"},
      {"move_node", {{"path", at("F2/G")}, {"newParent", vault}}, "G", "G/Sub/Note.penm", "G"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.name) + " " + s.args.dump());
    EXPECT_EQ(answer_of(s.name, s.args), at(s.answer));
    // The first pass checks the rows the command itself wrote. The reconcile at the end of that
    // pass rescans the disk, so the second pass checks the rescanned rows against the same
    // expectations.
    for (const char* when : {"before a reconcile", "after a reconcile"}) {
      SCOPED_TRACE(when);
      const auto shown = listed();
      EXPECT_TRUE(shown.count(at(s.note)));
      EXPECT_TRUE(shown.count(at(s.folder)));
      auto r = rows();
      // No row may escape into the real folder's spelling or into any path outside the vault.
      for (const auto& [path, row] : r) EXPECT_EQ(path.rfind(vault + "/", 0), 0u) << path;
      EXPECT_EQ(r[at(s.note)].accent_color, "coral");
      EXPECT_EQ(r[at(s.folder)].accent_color, "amber");
      reconcile();
    }
    // After every step the one snapshot is still listed at the note's current path.
    EXPECT_EQ(answer_of("list_snapshots", {{"path", at(s.note)}}).size(), 1u);
  }

  // A note made through the link inside the vault is listed at once.
  Json made = answer_of("create_note", {{"parent", at("L2")}, {"title", "Idea"}});
  // A note made with the link L2 as its parent is answered and parented under F2. The file really
  // lands in real/F2.
  EXPECT_EQ(made["path"], at("F2/Idea.penm"));
  EXPECT_EQ(made["parent"], at("F2"));
  EXPECT_TRUE(listed().count(at("F2/Idea.penm")));
  EXPECT_TRUE(fs::exists(real / "F2/Idea.penm"));
}

// XDG_DATA_HOME points at a link to root(), so the data folder is spelled under "linked". base_
// was fixed in SetUp and keeps the real spelling. Items named in either spelling, or with "..",
// must be answered and stored under the linked spelling, and the accent must stay on the row.
TEST_F(StructureTest, ADataFolderBehindALinkKeepsItsSpelling) {
  // The same data folder reached through a link to the per-user data home,
  // as with a home folder on another disk.
  PENMOOR_SYMLINK_OR_SKIP(root(), root() / "linked");
  setenv("XDG_DATA_HOME", (root() / "linked").string().c_str(), 1);
  const std::string linked = normalize_path((root() / "linked/Penmoor Notes/data").string());
  fs::create_directories(base_ / "F2");
  write_all(base_ / "F1/Note.penm", "<p>n</p>");
  // Reconciling under the linked spelling creates the rows in that spelling before the accent is
  // set.
  EXPECT_TRUE(answer_of("reconcile_tree", {{"root", linked}}).is_null());
  answer_of("set_accent", {{"path", linked + "/F1/Note.penm"}, {"accentColor", "coral"}});
  struct Case {
    std::string item, dest, answer;
  };
  for (const Case& c : {
           // The item spelled where the data folder really is.
           Case{p("F1/Note.penm"), linked + "/F2", "F2/Note.penm"},
           Case{linked + "/F2/Note.penm", p("F1"), "F1/Note.penm"},
           Case{p("F1/../F1/Note.penm"), p("F2"), "F2/Note.penm"},
       }) {
    SCOPED_TRACE(c.item + " -> " + c.dest);
    // The first and third cases name the item by its real spelling, yet the answer is always given
    // under the linked spelling.
    EXPECT_EQ(answer_of("move_node", {{"path", c.item}, {"newParent", c.dest}}),
              linked + "/" + c.answer);
    auto r = rows();
    ASSERT_TRUE(r.count(linked + "/" + c.answer));
    EXPECT_EQ(r[linked + "/" + c.answer].accent_color, "coral");
    for (const auto& [path, row] : r) EXPECT_EQ(path.rfind(linked + "/", 0), 0u) << path;
  }
}

// Each case must fail with exactly this text. After the loop, the disk and the rows are checked to
// be as they were. The recovery folders are refused whether named directly, through the links TL
// and SL, or through "..". Naming the data folder as the item is refused, because the whole vault
// would move with it.
TEST_F(StructureTest, MoveRefusals) {
  add_folder("Work");
  add_folder("Work/Sub");
  add_note("Plan.penm");
  add_folder("Other");
  add_note("Other/Plan.penm", "<p>other</p>");
  add_folder("Other/Work");
  // One entry in .trash, so that later a count of one shows nothing was moved in.
  fs::create_directories(base_ / ".trash/1-0");
  // Links into the recovery folders lead there, whatever they are called.
  PENMOOR_TABLE_SYMLINK(base_ / ".trash", base_ / "TL");
  PENMOOR_TABLE_SYMLINK(base_ / ".snapshots", base_ / "Work/SL");
  fs::create_directories(base_ / ".snapshots");
  // Elsewhere lies outside the data folder; if it stays empty, the vault was not moved there.
  fs::create_directories(base_.parent_path() / "Elsewhere");
  struct Case {
    std::string item, dest, text;
  };
  for (const Case& c : {
           // The whole vault would go with it.
           Case{"", "../Elsewhere", "The data folder cannot be moved"},
           Case{"../data", "Work", "The data folder cannot be moved"},
           Case{"Gone.penm", "Work", "The item to move no longer exists"},
           Case{"Plan.penm", "Nowhere", "The destination folder does not exist"},
           Case{"Plan.penm", "Other/Plan.penm", "The destination folder does not exist"},
           Case{"Plan.penm", ".trash/1-0", "Cannot move items into or out of the recovery folders"},
           Case{".trash/1-0", "Work", "Cannot move items into or out of the recovery folders"},
           Case{"Plan.penm", "TL", "Cannot move items into or out of the recovery folders"},
           Case{"Other", "TL/1-0", "Cannot move items into or out of the recovery folders"},
           Case{"Plan.penm", "Work/SL", "Cannot move items into or out of the recovery folders"},
           Case{"Plan.penm", "Work/../TL", "Cannot move items into or out of the recovery folders"},
           Case{"TL/1-0", "Work", "Cannot move items into or out of the recovery folders"},
           Case{"Work", "Work", "Cannot move a folder into itself"},
           Case{"Work", "Work/Sub", "Cannot move a folder into itself"},
           Case{"Plan.penm", "Other", "A note named 'Plan.penm' already exists in that folder"},
           Case{"Work", "Other", "A note named 'Work' already exists in that folder"},
       }) {
    // Cases through TL or SL are left out when via_link says so, as in the tables above.
    if (via_link(c.item, {"TL", "SL"}) || via_link(c.dest, {"TL", "SL"})) continue;
    SCOPED_TRACE(c.item + " -> " + c.dest);
    EXPECT_EQ(move_error(c.item, c.dest), c.text);
  }
  EXPECT_EQ(read_all(base_ / "Other/Plan.penm"), "<p>other</p>");
  EXPECT_TRUE(fs::exists(base_ / "Plan.penm"));
  EXPECT_TRUE(fs::is_directory(base_ / "Other"));
  EXPECT_TRUE(fs::is_directory(base_ / ".trash/1-0"));
  // Exactly one entry remains in .trash, the original 1-0, so no refused move reached it.
  EXPECT_EQ(std::distance(fs::directory_iterator(base_ / ".trash"), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(base_ / ".snapshots"));
  EXPECT_TRUE(rows().count(p("Work/Sub")));
  EXPECT_TRUE(fs::is_empty(base_.parent_path() / "Elsewhere"));
}

TEST_F(StructureTest, ANameThatDiffersOnlyInCaseIsAnotherNote) {
  // On Windows such a name is the same entry (windows_names_test.cpp).
  PENMOOR_SKIP_ON_WINDOWS("names there ignore letter case");
  add_folder("x");
  add_note("x/Note.penm", "<p>lower</p>");
  add_folder("X");
  add_note("X/Note.penm", "<p>upper</p>");
  // On a file system that tells letter case apart, x and X are two folders. Here each holds a
  // Note.penm, and the move is refused as a clash without touching either file.
  EXPECT_EQ(move_error("x/Note.penm", "X"),
            "A note named 'Note.penm' already exists in that folder");
  EXPECT_EQ(read_all(base_ / "x/Note.penm"), "<p>lower</p>");
  EXPECT_EQ(read_all(base_ / "X/Note.penm"), "<p>upper</p>");
}

TEST_F(StructureTest, AFailedMoveRenamesNothingBack) {
  // What sits at the target (here a link that resolves to the item) is
  // another entry, never the item itself, and must not be renamed over the
  // item; a stale row at the target fails the transaction before the disk
  // rename.
  add_note("Plan.penm", "<p>plan</p>");
  add_folder("Dest");
  // Puts a row at Dest/Plan.penm with no file behind it. The link is then placed at that same
  // path.
  add_row("Dest/Plan.penm", false, "coral");
  PENMOOR_SYMLINK_OR_SKIP(base_ / "Plan.penm", base_ / "Dest/Plan.penm");
  auto before = rows();

  EXPECT_EQ(move_error("Plan.penm", "Dest"),
            "A note named 'Plan.penm' already exists in that folder");
  // Plan.penm is still a regular file: the link at the target was not renamed over it.
  EXPECT_FALSE(fs::is_symlink(base_ / "Plan.penm"));
  EXPECT_EQ(read_all(base_ / "Plan.penm"), "<p>plan</p>");
  EXPECT_TRUE(fs::is_symlink(base_ / "Dest/Plan.penm"));
  auto after = rows();
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(after[p("Plan.penm")].id, before[p("Plan.penm")].id);
  EXPECT_EQ(after[p("Dest/Plan.penm")].accent_color, "coral");

  // Without the link the stale row still fails the move and the note stays.
  fs::remove(base_ / "Dest/Plan.penm");
  // With the link gone, nothing blocks the disk side of the move. The row update then hits the
  // unique path column, and the database's own message comes back. The note stays where it was.
  EXPECT_EQ(move_error("Plan.penm", "Dest"), "UNIQUE constraint failed: penmoornotes.path");
  EXPECT_EQ(read_all(base_ / "Plan.penm"), "<p>plan</p>");
  EXPECT_FALSE(fs::exists(base_ / "Dest/Plan.penm"));
}

// A folder on another file system than the vault, when the machine has one.
std::optional<fs::path> other_volume_dir() {
  // Returns no value when the machine has no second file system; the caller skips in that case.
  return testing::folder_on_other_device(fs::temp_directory_path());
}

// A rename across file systems fails with the OS cross-device error. The row changes made for the
// move must be rolled back: the same row count, sort_index 2 kept, the child's parent unchanged,
// and the file still in place.
TEST_F(StructureTest, AFailedDiskRenameRollsTheRowsBack) {
  auto other = other_volume_dir();
  if (!other) GTEST_SKIP() << "no second file system";
  add_folder("Work", "coral", 2);
  add_note("Work/n.penm", "<p>n</p>");
  auto before = rows();
  auto e = error_of("move_node", {{"path", p("Work")}, {"newParent", other->string()}});
  std::error_code ec;
  // The other folder is removed before the assertions, because a failing ASSERT below would return
  // before any cleanup.
  fs::remove_all(*other, ec);
  EXPECT_EQ(e, "Move failed: Invalid cross-device link (os error 18)");
  auto after = rows();
  // If the rollback failed, the rows would be re-keyed under the other volume's path.
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[p("Work")].sort_index, 2);
  EXPECT_EQ(after[p("Work/n.penm")].parent, p("Work"));
  EXPECT_EQ(read_all(base_ / "Work/n.penm"), "<p>n</p>");
}

TEST_F(StructureTest, RenamingAFolder) {
  add_folder("Work", "coral");
  add_folder("Work/Sub");
  add_note("Work/Sub/n.penm");
  add_folder("Work2");
  add_note("Work2/m.penm");
  add_snapshot_dir("Work%2FSub%2Fn.penm");
  add_snapshot_dir("Work2%2Fm.penm");

  // The "/" typed in "Jo/b" is dropped from the name, giving Job. Title and display title follow,
  // the accent stays, children get new parents, and snapshot keys are rewritten. Work2 is
  // untouched.
  EXPECT_EQ(rename("Work", "Jo/b"), p("Job"));
  auto r = rows();
  ASSERT_TRUE(r.count(p("Job")));
  EXPECT_EQ(r[p("Job")].title, "Job");
  EXPECT_EQ(r[p("Job")].display_title, "Job");
  EXPECT_EQ(r[p("Job")].accent_color, "coral");
  EXPECT_EQ(r[p("Job/Sub/n.penm")].parent, p("Job/Sub"));
  EXPECT_TRUE(r.count(p("Work2/m.penm")));
  EXPECT_TRUE(fs::exists(base_ / "Job/Sub/n.penm"));
  EXPECT_TRUE(fs::exists(snapshots() / "Job%2FSub%2Fn.penm"));
  EXPECT_TRUE(fs::exists(snapshots() / "Work2%2Fm.penm"));

  // Letter case only, and the same name.
  EXPECT_EQ(rename("Job", "job"), p("job"));
  EXPECT_EQ(rows()[p("job")].display_title, "job");
  EXPECT_TRUE(fs::is_directory(base_ / "job"));
  // Renaming to the current name answers the unchanged path.
  EXPECT_EQ(rename("job", "job"), p("job"));
  // ".Trash" differs in letter case from the reserved ".trash" and is accepted, so the
  // reserved-name check compares the exact spelling.
  EXPECT_EQ(rename("job", ".Trash"), p(".Trash"));
}

// Each case must be refused with exactly this text, and no x may appear in or beside the data
// folder. A missing folder gets the same answer as a note. A name of only spaces and the name
// "CON" both get the blank message. SL/K reaches the snapshot store through a link and is refused
// like the direct path.
TEST_F(StructureTest, RenameRefusals) {
  add_folder("Work");
  add_folder("Work2");
  add_note("n.penm");
  fs::create_directories(base_ / ".snapshots/K");
  PENMOOR_TABLE_SYMLINK(base_ / ".snapshots", base_ / "SL");
  struct Case {
    std::string folder, name, text;
  };
  for (const Case& c : {
           Case{"n.penm", "x", "Only folders can be renamed here"},
           // The whole vault would go with it, and the next start would
           // find an empty data folder.
           Case{"", "x", "The data folder cannot be renamed"},
           Case{"..", "x", "The data folder cannot be renamed"},
           Case{"Work/../..", "x", "The data folder cannot be renamed"},
           Case{"Gone", "x", "Only folders can be renamed here"},
           Case{"Work", "   ", "Cannot rename to blank"},
           Case{"Work", "CON", "Cannot rename to blank"},
           Case{".snapshots/K", "x", "The recovery folders cannot be renamed"},
           Case{"SL/K", "x", "The recovery folders cannot be renamed"},
           Case{"Work", ".trash", "That name is reserved by the app"},
           Case{"Work", ".snapshots", "That name is reserved by the app"},
           Case{"Work", "Work2", "A folder named 'Work2' already exists"},
       }) {
    // Cases through SL are left out when via_link says so.
    if (via_link(c.folder, {"SL"})) continue;
    SCOPED_TRACE(c.folder + " -> " + c.name);
    EXPECT_EQ(rename_error(c.folder, c.name), c.text);
  }
  EXPECT_TRUE(fs::is_directory(base_ / "Work"));
  EXPECT_TRUE(fs::is_directory(base_ / ".snapshots/K"));
  EXPECT_TRUE(rows().count(p("Work")));
  EXPECT_FALSE(fs::exists(base_ / "x"));
  EXPECT_FALSE(fs::exists(base_.parent_path() / "x"));

  // A stale row at the new path fails the rename; the folder stays put.
  add_row("Job", true);
  // The disk rename would succeed, but the row update hits the unique path column first. Work
  // stays, and no Job folder is made.
  EXPECT_EQ(rename_error("Work", "Job"), "UNIQUE constraint failed: penmoornotes.path");
  EXPECT_TRUE(fs::is_directory(base_ / "Work"));
  EXPECT_FALSE(fs::exists(base_ / "Job"));
}

// Listed ids get positions 0, 1, 2 in order, and unlisted children keep their index. An id that is
// not a child of A fails the whole call, and nothing is written. For a repeated id, the later
// position wins: {x, z, x} gives z 1 and x 2. An empty list changes nothing.
TEST_F(StructureTest, ReorderingChildren) {
  add_folder("A");
  add_note("A/x.penm", "x", std::nullopt, std::nullopt, 7);
  add_note("A/y.penm");
  add_note("A/z.penm", "z", std::nullopt, std::nullopt, 9);
  add_folder("A2");
  add_note("A2/w.penm", "w", std::nullopt, std::nullopt, 5);
  auto r = rows();
  int64_t x = r[p("A/x.penm")].id, y = r[p("A/y.penm")].id, z = r[p("A/z.penm")].id,
          w = r[p("A2/w.penm")].id;
  auto reorder = [&](std::vector<int64_t> ids) {
    return call("reorder_children", {{"parent", p("A")}, {"orderedIds", ids}});
  };

  ASSERT_TRUE(reorder({y, x}).ok());
  r = rows();
  EXPECT_EQ(r[p("A/y.penm")].sort_index, 0);
  EXPECT_EQ(r[p("A/x.penm")].sort_index, 1);
  // z was not in the list, so it keeps its earlier index 9 and is not renumbered.
  EXPECT_EQ(r[p("A/z.penm")].sort_index, 9);  // not listed, kept

  // w is a child of A2, and 999999 has no row at all. Both are refused in the same way, by id and
  // parent.
  for (int64_t bad : {w, int64_t{999999}}) {
    auto res = reorder({z, bad, x});
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error().text, "id " + std::to_string(bad) + " is not a child of " + p("A"));
  }
  r = rows();
  // z was listed ahead of the bad id, yet its index 9 is unchanged. So a failed reorder writes
  // none of its list.
  EXPECT_EQ(r[p("A/z.penm")].sort_index, 9);
  EXPECT_EQ(r[p("A2/w.penm")].sort_index, 5);

  ASSERT_TRUE(reorder({x, z, x}).ok());  // a repeated id ends at its later position
  r = rows();
  EXPECT_EQ(r[p("A/x.penm")].sort_index, 2);
  EXPECT_EQ(r[p("A/z.penm")].sort_index, 1);
  ASSERT_TRUE(reorder({}).ok());
  // The empty list leaves x at the 2 it was given by the repeated-id call.
  EXPECT_EQ(rows()[p("A/x.penm")].sort_index, 2);
}

// get_accent answers null for a note that never had a colour. An empty string set later is stored
// and read back as "", not as null.
TEST_F(StructureTest, AccentColours) {
  add_note("n.penm");
  EXPECT_TRUE(answer_of("get_accent", {{"path", p("n.penm")}}).is_null());
  EXPECT_TRUE(answer_of("set_accent", {{"path", p("n.penm")}, {"accentColor", "coral"}}).is_null());
  EXPECT_EQ(answer_of("get_accent", {{"path", p("n.penm")}}), "coral");
  EXPECT_TRUE(answer_of("set_accent", {{"path", p("n.penm")}, {"accentColor", ""}}).is_null());
  EXPECT_EQ(answer_of("get_accent", {{"path", p("n.penm")}}), "");

  // On disk without a row: a row is made from the file.
  write_all(base_ / "Loose.penm", "x");
  fs::create_directories(base_ / "Dir");
  // set_accent on an entry that exists on disk but has no row creates one. The title is the file
  // name without ".penm", is_dir follows the entry, the parent is the data folder, and the
  // modification time comes from the file.
  ASSERT_TRUE(
      answer_of("set_accent", {{"path", p("Loose.penm")}, {"accentColor", "amber"}}).is_null());
  ASSERT_TRUE(answer_of("set_accent", {{"path", p("Dir")}, {"accentColor", "emerald"}}).is_null());
  auto r = rows();
  EXPECT_EQ(r[p("Loose.penm")].title, "Loose");
  EXPECT_FALSE(r[p("Loose.penm")].is_dir);
  EXPECT_EQ(r[p("Loose.penm")].accent_color, "amber");
  EXPECT_EQ(r[p("Loose.penm")].parent, p(""));
  EXPECT_GT(r[p("Loose.penm")].modified_at, 0);
  EXPECT_EQ(r[p("Dir")].title, "Dir");
  EXPECT_TRUE(r[p("Dir")].is_dir);

  // A path whose last name is "." or ".." names no item of its own: no row
  // is made under that name.
  for (const std::string rel : {"Nowhere.penm", "Dir/.", "Dir/..", "Dir/./.."}) {
    SCOPED_TRACE(rel);
    // The error repeats the sent path, written with forward slashes.
    const std::string sent = (base_ / rel).string();
    EXPECT_EQ(error_of("set_accent", {{"path", sent}, {"accentColor", "coral"}}),
              "No note or folder found at '" + sys::with_slashes(sent) + "'");
    EXPECT_FALSE(rows().count(normalize_path(sent)));
  }
  // Three rows remain: n.penm, Loose.penm and Dir. None of the refused paths added one.
  EXPECT_EQ(rows().size(), 3u);
}

}  // namespace
}  // namespace penmoor::testing
