// The trash through the commands the page calls: deleting into it, the
// listing, restoring (under a free name too), deleting items, emptying it,
// and the retention sweep.
#include "trash/trash_commands.h"

#include <functional>
#include <optional>

#include "index_fixture.h"
#include "test_os.h"
#include "trash/trash_ops.h"
#include "trash/trash_records.h"

namespace penmoor::testing {
namespace {

// Builds on IndexTest's data folder `base_` with helpers for the trash: its folder, the single
// item a test expects after one delete, and items made by hand from `manifest` text, so listing,
// parsing and retention can be tested without a delete.
class TrashTest : public IndexTest {
 protected:
  // The trash is a hidden folder directly inside the data folder; tests also drop stray files here
  // to check they are not taken for items.
  fs::path trash() const { return base_ / ".trash"; }

  // The one item folder in the trash.
  fs::path only_item() {
    // Only folders count as items, so stray files in the trash do not change this count.
    auto dirs = list_trash_dirs(base_);
    // EXPECT rather than ASSERT: a wrong count is recorded, and with several items the first one
    // is still returned.
    EXPECT_EQ(dirs.size(), 1u);
    // An empty path on no item lets the caller's own checks fail instead of reading past an empty
    // vector.
    return dirs.empty() ? fs::path() : dirs.front();
  }

  // An item's id is its folder name, which is what restore_trash_item and delete_trash_item take.
  std::string only_id() { return only_item().filename().string(); }

  // An item folder made by hand: a manifest text (none when empty) and a
  // payload file.
  fs::path make_item(const std::string& id, const std::string& manifest,
                     const std::string& payload = "Idea.penm") {
    fs::path dir = trash() / id;
    fs::create_directories(dir);
    // An empty manifest text leaves meta.json out entirely, giving an item the listing must
    // describe from its payload alone.
    if (!manifest.empty()) write_all(dir / "meta.json", manifest);
    // An empty payload name leaves the item with no payload, or with only a manifest.
    if (!payload.empty()) write_all(dir / payload, "<p>kept</p>");
    return dir;
  }

  // The version-1 object form with kind "file" and title "T"; `original` and `rows` are pasted in
  // unescaped, so callers pass plain paths and ready JSON.
  std::string manifest(const std::string& original, int64_t deleted_at,
                       const std::string& rows = "[]") {
    return R"({"version":1,"original_path":")" + original + R"(","kind":"file","title":"T",)" +
           R"("deleted_at":)" + std::to_string(deleted_at) + R"(,"rows":)" + rows + "}";
  }
};

// Deletes a folder holding a subfolder and two notes, restores it to its free original place, and
// compares each indexed field of every row against the state before the delete.
TEST_F(TrashTest, NestedFolderRoundTripKeepsEveryRow) {
  add_folder("Work", "coral", 2);
  add_folder("Work/Sub", "amber", 0);
  add_note("Work/Plan.penm", "<p>plan</p>", "emerald", "My Plan", 1);
  add_note("Work/Sub/Deep.penm", "<p>deep</p>", "", "Deep Title", 0);
  add_note("Work2.penm");
  auto before = rows();

  // delete_folder answers null on success; the folder leaves the disk and its rows leave the index
  // in the same call.
  EXPECT_TRUE(answer_of("delete_folder", {{"path", p("Work")}}).is_null());
  EXPECT_FALSE(fs::exists(base_ / "Work"));
  auto during = rows();
  EXPECT_EQ(during.size(), 1u);
  EXPECT_TRUE(during.count(p("Work2.penm")));

  fs::path item = only_item();
  auto meta = read_trash_meta(item);
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->kind, "folder");
  EXPECT_EQ(meta->original_path, p("Work"));
  // Four rows: Work, Work/Sub, Plan.penm and Deep.penm; Work2.penm stays in the index and out of
  // the manifest.
  EXPECT_EQ(meta->rows.size(), 4u);
  EXPECT_EQ(read_all(item / "Work" / "Sub" / "Deep.penm"), "<p>deep</p>");

  Json listed = answer_of("list_trash", Json::object());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["title"], "Work");
  EXPECT_EQ(listed[0]["kind"], "folder");
  EXPECT_EQ(listed[0]["original_path"], p("Work"));

  // Restore answers the path it put the item back at.
  EXPECT_EQ(answer_of("restore_trash_item", {{"id", only_id()}}), p("Work"));
  EXPECT_FALSE(fs::exists(item));
  EXPECT_EQ(read_all(base_ / "Work/Sub/Deep.penm"), "<p>deep</p>");
  auto after = rows();
  ASSERT_EQ(after.size(), before.size());
  // Every field but the id and manual position must come back as it was before the delete.
  for (const auto& [path, row] : before) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(after.count(path));
    const Row& back = after[path];
    EXPECT_EQ(back.title, row.title);
    EXPECT_EQ(back.is_dir, row.is_dir);
    EXPECT_EQ(back.parent, row.parent);
    EXPECT_EQ(back.accent_color, row.accent_color);
    EXPECT_EQ(back.display_title, row.display_title);
    EXPECT_EQ(back.modified_at, row.modified_at);
    EXPECT_EQ(back.created_at, row.created_at);
  }
  // Manual positions are not part of the manifest: restored rows are new
  // rows and sort after their siblings.
  EXPECT_FALSE(after[p("Work")].sort_index.has_value());
  // A row outside the deleted folder is never rewritten, so its id survives the delete and the
  // restore.
  EXPECT_EQ(after[p("Work2.penm")].id, before[p("Work2.penm")].id);
}

// When the original place is taken again, the item comes back under a suffixed name and every row
// under it is rebased onto the new prefix.
TEST_F(TrashTest, RestoreUnderFreeNameRebasesRowsAndRenamesTheItem) {
  add_folder("Work", "coral");
  add_folder("Work/Sub");
  add_note("Work/Sub/A.penm", "<p>a</p>", std::nullopt, "Alpha");
  ASSERT_TRUE(answer_of("delete_folder", {{"path", p("Work")}}).is_null());
  add_folder("Work");  // the place is taken again

  EXPECT_EQ(answer_of("restore_trash_item", {{"id", only_id()}}), p("Work (restored)"));
  EXPECT_EQ(read_all(base_ / "Work (restored)/Sub/A.penm"), "<p>a</p>");
  auto r = rows();
  ASSERT_TRUE(r.count(p("Work (restored)")));
  const Row& item = r[p("Work (restored)")];
  EXPECT_EQ(item.title, "Work (restored)");
  // The folder's display title follows the new name, while the note below keeps its own display
  // title of "Alpha".
  EXPECT_EQ(item.display_title, "Work (restored)");
  EXPECT_EQ(item.accent_color, "coral");
  ASSERT_TRUE(r.count(p("Work (restored)/Sub")));
  // Parents are rebased as well as paths, one level down and two.
  EXPECT_EQ(r[p("Work (restored)/Sub")].parent, p("Work (restored)"));
  ASSERT_TRUE(r.count(p("Work (restored)/Sub/A.penm")));
  EXPECT_EQ(r[p("Work (restored)/Sub/A.penm")].parent, p("Work (restored)/Sub"));
  EXPECT_EQ(r[p("Work (restored)/Sub/A.penm")].display_title, "Alpha");
  EXPECT_TRUE(r.count(p("Work")));  // the folder now at the old place keeps its row
  EXPECT_FALSE(r.count(p("Work/Sub")));
}

// Each kind is deleted and its place refilled twice; the first round's restored copy stays on
// disk, so the second round must count up to "(restored 2)".
TEST_F(TrashTest, FreeNamesForNotesFoldersAndFilesWithoutExtension) {
  struct Case {
    std::string name;
    bool folder;
    std::vector<std::string> expected;
  };
  // The suffix goes before the extension for a note, and at the end for a folder or a file with no
  // extension such as "Readme".
  for (const Case& c :
       {Case{"Note.penm", false, {"Note (restored).penm", "Note (restored 2).penm"}},
        Case{"Folder", true, {"Folder (restored)", "Folder (restored 2)"}},
        Case{"Readme", false, {"Readme (restored)", "Readme (restored 2)"}}}) {
    SCOPED_TRACE(c.name);
    for (const auto& want : c.expected) {
      if (c.folder)
        add_folder(c.name);
      else
        add_note(c.name);
      // delete_file for notes and files, delete_folder for folders, as the page calls them.
      ASSERT_TRUE(
          answer_of(c.folder ? "delete_folder" : "delete_file", {{"path", p(c.name)}}).is_null());
      // Refilling the original place with something else forces the restore to look for a free
      // name.
      if (c.folder)
        fs::create_directories(base_ / c.name);
      else
        write_all(base_ / c.name, "other");
      // Round one of "Note.penm" gives "Note (restored).penm"; round two finds that taken too and
      // gives "Note (restored 2).penm".
      EXPECT_EQ(answer_of("restore_trash_item", {{"id", only_id()}}), p(want));
      auto r = rows();
      ASSERT_TRUE(r.count(p(want)));
      // A note's title is its name without the extension, while a folder's title is its whole
      // name.
      EXPECT_EQ(r[p(want)].title, c.folder ? want : fs::path(want).stem().string());
      // Put the note back where the next round expects it.
      std::error_code ec;
      // Only the filler at the original name is removed; the restored copies remain for the next
      // round.
      fs::remove_all(base_ / c.name, ec);
    }
  }
}

// Trashing the note and then its folder means restoring only the note finds A present but A/B gone
// from disk and index.
TEST_F(TrashTest, RestoreRecreatesMissingAncestorsTopDown) {
  add_folder("A");
  add_folder("A/B");
  add_note("A/B/n.penm", "<p>n</p>");
  ASSERT_TRUE(answer_of("delete_file", {{"path", p("A/B/n.penm")}}).is_null());
  ASSERT_TRUE(answer_of("delete_folder", {{"path", p("A/B")}}).is_null());
  // A keeps its row (and its accent), B is gone from disk and index.
  {
    // The accent is written straight into the index so the restore can be seen to leave A's
    // existing row as it was.
    auto c = db();
    ASSERT_TRUE(c.exec("UPDATE penmoornotes SET accent_color = 'amber' WHERE title = 'A'").ok());
  }
  auto items = list_trash_impl(base_);
  // Two items: the note and the folder B.
  ASSERT_EQ(items.size(), 2u);
  std::string note_id;
  for (const auto& i : items)
    if (i.kind == "file") note_id = i.id;

  EXPECT_EQ(answer_of("restore_trash_item", {{"id", note_id}}), p("A/B/n.penm"));
  EXPECT_EQ(read_all(base_ / "A/B/n.penm"), "<p>n</p>");
  auto r = rows();
  ASSERT_TRUE(r.count(p("A/B")));
  EXPECT_TRUE(r[p("A/B")].is_dir);
  EXPECT_EQ(r[p("A/B")].parent, p("A"));
  EXPECT_EQ(r[p("A")].accent_color, "amber");
  EXPECT_TRUE(r.count(p("A/B/n.penm")));
  // B's row is made anew during the restore, after A's, so its id is larger.
  EXPECT_GT(r[p("A/B")].id, r[p("A")].id);
}

// Each fault makes the restore fail after it has started; the item, the disk and the index must
// all be as they were, and a later restore must still succeed.
TEST_F(TrashTest, AFailedRestoreLeavesTheItemAsItWas) {
  // Each fault makes the index refuse the restore's rows; `clear` takes it
  // away again.
  struct Case {
    std::string name;
    std::function<void()> make;
    std::function<void()> clear;
  };
  // The second connection has to outlive `make` so that its transaction holds until `clear` rolls
  // it back.
  std::optional<db::Connection> writer;
  const std::vector<Case> cases = {
      {"another connection holds a write transaction",
       [&] {
         writer.emplace(db());
         // BEGIN IMMEDIATE takes the database's write lock at once, so the restore cannot write
         // its rows.
         ASSERT_TRUE(writer->exec("BEGIN IMMEDIATE").ok());
       },
       [&] {
         ASSERT_TRUE(writer->exec("ROLLBACK").ok());
         writer.reset();
       }},
      {"the index refuses a row",
       [&] {
         // The trigger aborts every insert into penmoornotes, so any row the restore writes is
         // refused.
         ASSERT_TRUE(db().exec("CREATE TRIGGER refuse BEFORE INSERT ON penmoornotes "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                         .ok());
       },
       [&] { ASSERT_TRUE(db().exec("DROP TRIGGER refuse").ok()); }},
  };
  // A different folder per case keeps one case's rows and files from meeting the next one's.
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A note whose folder has gone since: the restore must make it anew.
    const std::string folder = "Gone" + std::to_string(k++);
    add_folder(folder, "amber");
    add_note(folder + "/n.penm", "<p>kept</p>", std::nullopt, "Kept");
    ASSERT_TRUE(answer_of("delete_file", {{"path", p(folder + "/n.penm")}}).is_null());
    // With the folder gone from disk and index, the restore must make both the folder and its row
    // before the note's.
    fs::remove_all(base_ / folder);
    ASSERT_TRUE(db().exec("DELETE FROM penmoornotes WHERE path = '" + p(folder) + "'").ok());
    const std::string id = only_id();
    const std::vector<TrashItem> listed = list_trash_impl(base_);
    std::vector<std::string> paths_before;
    // Paths of all rows, in the map's order, to compare after the failure.
    for (const auto& [path, row] : rows()) paths_before.push_back(path);

    c.make();
    // Any error text will do; only that the restore failed is checked.
    EXPECT_FALSE(error_of("restore_trash_item", {{"id", id}}).empty());
    c.clear();

    const std::vector<TrashItem> after = list_trash_impl(base_);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].id, id);
    EXPECT_EQ(after[0].original_path, listed[0].original_path);
    EXPECT_EQ(after[0].title, "Kept");
    // The payload is still in the same item folder, under its own name.
    EXPECT_EQ(read_all(only_item() / "n.penm"), "<p>kept</p>");
    // The folder the failed restore had to make must not be left behind on disk.
    EXPECT_FALSE(fs::exists(base_ / folder));
    std::vector<std::string> paths_after;
    for (const auto& [path, row] : rows()) paths_after.push_back(path);
    // No row written by the failed restore survives, not even the recreated folder's.
    EXPECT_EQ(paths_after, paths_before);

    // And it can still be restored, rows and all.
    EXPECT_EQ(answer_of("restore_trash_item", {{"id", id}}), p(folder + "/n.penm"));
    // After `clear` the same id restores, with the folder remade and the note's display title
    // kept.
    EXPECT_EQ(read_all(base_ / folder / "n.penm"), "<p>kept</p>");
    auto r = rows();
    EXPECT_TRUE(r.count(p(folder)));
    EXPECT_EQ(r[p(folder + "/n.penm")].display_title, "Kept");
    EXPECT_TRUE(list_trash_impl(base_).empty());
  }
}

// Work and Work2 share a name prefix; deleting Work must take only its own rows.
TEST_F(TrashTest, FolderRowsArePickedByPathPrefixNotByName) {
  add_folder("Work");
  add_note("Work/a.penm");
  add_folder("Work2");
  add_note("Work2/b.penm");
  ASSERT_TRUE(answer_of("delete_folder", {{"path", p("Work")}}).is_null());
  auto meta = read_trash_meta(only_item());
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->rows.size(), 2u);
  for (const auto& row : meta->rows)
    EXPECT_TRUE(row.path == p("Work") || row.path.rfind(p("Work") + "/", 0) == 0) << row.path;
  auto r = rows();
  EXPECT_TRUE(r.count(p("Work2")));
  EXPECT_TRUE(r.count(p("Work2/b.penm")));
  EXPECT_FALSE(r.count(p("Work")));
  EXPECT_FALSE(r.count(p("Work/a.penm")));
}

TEST_F(TrashTest, DeletingEdgeCases) {
  // A note without a row: empty rows, the stem as title.
  write_all(base_ / "Loose.penm", "x");
  // A note on disk with no row still goes to the trash, titled by its stem, with an empty row
  // list.
  ASSERT_TRUE(answer_of("delete_file", {{"path", p("Loose.penm")}}).is_null());
  auto meta = read_trash_meta(only_item());
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->title, "Loose");
  EXPECT_TRUE(meta->rows.empty());
  // The written manifest is pretty-printed, with a space after each colon.
  EXPECT_NE(read_all(only_item() / "meta.json").find("\"rows\": []"), std::string::npos);
  // Emptying the trash here lets the later checks expect it empty.
  ASSERT_TRUE(answer_of("purge_trash", {{"all", true}}).is_null());

  // A note already gone; a folder already gone only loses its rows.
  EXPECT_EQ(error_of("delete_file", {{"path", p("Gone.penm")}}),
            "Cannot move to trash: no file at " + p("Gone.penm"));
  // A folder that exists only in the index is not trashed; its rows are dropped and the call still
  // answers null.
  add_row("Vanished", true);
  add_row("Vanished/x.penm", false);
  ASSERT_TRUE(answer_of("delete_folder", {{"path", p("Vanished")}}).is_null());
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(list_trash_dirs(base_).empty());

  // The root and the empty path are refused before anything is looked at.
  EXPECT_EQ(error_of("delete_file", {{"path", "/"}}), "Refusing to trash an empty or root path");
  EXPECT_EQ(error_of("delete_file", {{"path", ""}}), "Refusing to trash an empty or root path");
  // A path ending in ".." is refused as a name, reported with slashes whatever the platform's
  // separator.
  EXPECT_EQ(error_of("delete_folder", {{"path", (base_ / "..").string()}}),
            "Invalid item name: " + sys::with_slashes((base_ / "..").string()));

  // Inside the recovery folders nothing is deleted.
  fs::create_directories(base_ / ".snapshots/K");
  write_all(base_ / ".snapshots/K/1.penm", "s");
  // Anything inside .snapshots or .trash is refused, so the recovery folders cannot be trashed or
  // nested.
  EXPECT_EQ(error_of("delete_file", {{"path", p(".snapshots/K/1.penm")}}),
            "Cannot move items into or out of the recovery folders");
  EXPECT_EQ(error_of("delete_folder", {{"path", p(".trash")}}),
            "Cannot move items into or out of the recovery folders");
  // Nor through a link that leads there (where links can be made).
  if (!testing::kOnWindows) {
    // The check follows links: a path through SL resolves into .snapshots and is refused the same
    // way.
    ASSERT_TRUE(testing::make_symlink(base_ / ".snapshots", base_ / "SL"));
    EXPECT_EQ(error_of("delete_file", {{"path", p("SL/K/1.penm")}}),
              "Cannot move items into or out of the recovery folders");
    EXPECT_EQ(error_of("delete_folder", {{"path", p("SL/K")}}),
              "Cannot move items into or out of the recovery folders");
    // Removes only the link, not the folder it leads to.
    fs::remove(base_ / "SL");
  }
  EXPECT_TRUE(fs::exists(base_ / ".snapshots/K/1.penm"));
  EXPECT_TRUE(list_trash_dirs(base_).empty());

  // A payload named like the manifest cannot overwrite it.
  add_folder("meta.json");
  // The folder would land in the item beside its meta.json; the move fails rather than replace the
  // manifest.
  write_all(base_ / "meta.json/inner.penm", "inner");
  EXPECT_EQ(error_of("delete_folder", {{"path", p("meta.json")}}),
            "Move to trash failed: File exists (os error 17)");
  // The failed move leaves the folder, its contents and its row where they were, and no item.
  EXPECT_EQ(read_all(base_ / "meta.json/inner.penm"), "inner");
  EXPECT_TRUE(list_trash_dirs(base_).empty());
  EXPECT_TRUE(rows().count(p("meta.json")));
}

TEST_F(TrashTest, AnItemOnAnotherVolumeStaysWhereItIs) {
  // Gives a folder on a different file system from the data folder, or nothing when there is none.
  auto other = testing::folder_on_other_device(base_);
  if (!other) GTEST_SKIP() << "no second file system";
  const fs::path tmpl = *other;
  fs::path note = tmpl / "Far.penm";
  write_all(note, "far");
  // The note's path is absolute and outside the data folder.
  auto e = error_of("delete_file", {{"path", note.string()}});
  std::string kept = read_all(note);
  std::error_code ec;
  // The folder on the other device is cleaned up before the checks.
  fs::remove_all(tmpl, ec);
  // The move into the trash is a rename, which fails across devices; the note stays and no item is
  // made.
  EXPECT_EQ(e, "Move to trash failed: Invalid cross-device link (os error 18)");
  EXPECT_EQ(kept, "far");
  EXPECT_TRUE(list_trash_dirs(base_).empty());
}

// Listing order is newest first, using deleted_at from the manifest and the item folder's file
// time when there is none.
TEST_F(TrashTest, ListingOrderAndItemsWithoutManifest) {
  make_item("5-9", manifest(p("a.penm"), 100));
  make_item("5-10", manifest(p("b.penm"), 100));
  make_item("4-0", manifest(p("c.penm"), 50));
  make_item("6-0", manifest(p("d.penm"), 200));
  fs::path bare = make_item("7-0", "", "Idea.penm");
  ASSERT_TRUE(testing::set_file_time(bare, 300));
  fs::path empty = make_item("8-0", "", "");
  ASSERT_TRUE(testing::set_file_time(empty, 10));
  // A plain file in the trash is not an item and is not listed.
  write_all(trash() / "stray.txt", "not an item");

  Json listed = answer_of("list_trash", Json::object());
  std::vector<std::string> ids;
  for (const auto& i : listed) ids.push_back(i["id"]);
  // Ties at 100 are ordered 5-9 before 5-10, by the number after the dash and not as text, where
  // "5-10" would sort first; 7-0 at 300 leads and 8-0 at 10 is last.
  EXPECT_EQ(ids, (std::vector<std::string>{"7-0", "6-0", "5-9", "5-10", "4-0", "8-0"}));
  // Without a manifest the listing points at the payload inside the trash, titles it by the
  // payload's stem, calls it a file and dates it by the folder's time.
  EXPECT_EQ(to_json_text(listed[0]),
            R"({"id":"7-0","original_path":)" +
                to_json_text(Json(sys::utf8_path(trash() / "7-0" / "Idea.penm"))) +
                R"(,"title":"Idea","kind":"file","deleted_at":300})");
  // With neither manifest nor payload the item is still listed, with a placeholder title and an
  // empty original path.
  EXPECT_EQ(listed[5]["title"], "(unknown)");
  EXPECT_EQ(listed[5]["original_path"], "");
  EXPECT_EQ(listed[5]["kind"], "file");
}

// Opening a FIFO for reading would block until a writer came, so the reader must check the file's
// type before reading it.
TEST_F(TrashTest, AManifestThatIsNoFileReadsAsAbsent) {
  // A pipe or a folder under the manifest's name: the listing neither waits
  // on it nor fails, and the item is listed from its payload.
  fs::path piped = make_item("1-0", "", "Idea.penm");
  if (!testing::kOnWindows) {  // no FIFOs there
    ASSERT_TRUE(testing::make_fifo(piped / "meta.json"));
  }
  fs::path folder = make_item("2-0", "", "Plan.penm");
  fs::create_directories(folder / "meta.json");
  // Both read as no manifest at all, not as an error.
  EXPECT_FALSE(read_trash_meta(piped).has_value());
  EXPECT_FALSE(read_trash_meta(folder).has_value());
  Json listed = answer_of("list_trash", Json::object());
  ASSERT_EQ(listed.size(), 2u);
  // Each falls back to its payload, so both are listed as files.
  for (const auto& item : listed) EXPECT_EQ(item["kind"], "file") << to_json_text(item);
}

TEST_F(TrashTest, RestoreWithoutManifestGoesToTheDataFolder) {
  make_item("1-0", "", "Idea.penm");
  // Without a manifest the payload goes to the top of the data folder under its own name, with no
  // rows written.
  EXPECT_EQ(answer_of("restore_trash_item", {{"id", "1-0"}}), p("Idea.penm"));
  EXPECT_EQ(read_all(base_ / "Idea.penm"), "<p>kept</p>");
  EXPECT_TRUE(rows().empty());
  EXPECT_FALSE(fs::exists(trash() / "1-0"));

  // A manifest alone is not enough; with no payload the restore fails.
  make_item("2-0", manifest(p("x.penm"), 1), "");
  EXPECT_EQ(error_of("restore_trash_item", {{"id", "2-0"}}),
            "Trash item 2-0 has no payload to restore");
  EXPECT_EQ(error_of("restore_trash_item", {{"id", "3-0"}}), "Trash item not found: 3-0");
}

// Ids that are empty, "." or "..", hold a separator or a NUL are refused by restore and delete
// alike, before anything is touched.
TEST_F(TrashTest, BadIdsAreRefusedAndTouchNothing) {
  add_note("Keep.penm", "<p>keep</p>");
  make_item("1-0", manifest(p("Idea.penm"), 1));
  const std::string long_id(300, 'x');
  // Built with an explicit length so the NUL stays inside the string.
  const std::string nul_id("a\0b", 3);
  for (const std::string& id : {std::string(), std::string("."), std::string(".."),
                                std::string("a/b"), std::string("a\\b"), nul_id}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(error_of("restore_trash_item", {{"id", id}}), "Invalid trash id: " + id);
    EXPECT_EQ(error_of("delete_trash_item", {{"id", id}}), "Invalid trash id: " + id);
  }
  // A 300-character id passes the check and is simply not found.
  EXPECT_EQ(error_of("restore_trash_item", {{"id", long_id}}), "Trash item not found: " + long_id);
  // Deleting an item that does not exist answers null rather than failing.
  EXPECT_TRUE(answer_of("delete_trash_item", {{"id", long_id}}).is_null());
  EXPECT_TRUE(answer_of("delete_trash_item", {{"id", "9-9"}}).is_null());
  EXPECT_EQ(read_all(base_ / "Keep.penm"), "<p>keep</p>");
  EXPECT_TRUE(fs::exists(trash() / "1-0" / "Idea.penm"));
  // The index file is among the things a bad id must not reach.
  EXPECT_TRUE(fs::exists(base_ / kIndexDbName));

  // A plain file in the trash is not an item.
  write_all(trash() / "stray", "s");
  // A plain file named like an id is refused with the system's error and stays in place.
  EXPECT_EQ(error_of("delete_trash_item", {{"id", "stray"}}), "Not a directory (os error 20)");
  EXPECT_TRUE(fs::exists(trash() / "stray"));
  // A real item is removed whole, folder and payload.
  EXPECT_TRUE(answer_of("delete_trash_item", {{"id", "1-0"}}).is_null());
  EXPECT_FALSE(fs::exists(trash() / "1-0"));
}

// Manifests that fail any check read as absent, so the item falls back to its payload rather than
// writing paths or rows from them.
TEST_F(TrashTest, UntrustworthyManifestsReadAsAbsent) {
  const std::string good = manifest(p("Idea.penm"), 7);
  ASSERT_TRUE(parse_trash_meta(good).has_value());
  const std::string outside_row =
      R"([{"path":"/etc/passwd","title":"p","is_dir":false,"modified_at":1,"created_at":1}])";
  struct Case {
    const char* what;
    std::string text;
  };
  for (const Case& c : {
           // Cutting the last five characters leaves unbalanced text.
           Case{"truncated", good.substr(0, good.size() - 5)},
           Case{"duplicate key", R"({"version":1,"version":1,)" + good.substr(13)},
           Case{"relative path", manifest("../../escape.penm", 7)},
           Case{"dot-dot inside", manifest(p("a") + "/../../../escape.penm", 7)},
           Case{"into the recovery folders", manifest(p(".snapshots/x.penm"), 7)},
           Case{"row outside the item", manifest(p("Idea.penm"), 7, outside_row)},
           Case{"is_dir as a number",
                manifest(p("Idea.penm"), 7,
                         R"([{"path":")" + p("Idea.penm") +
                             R"(","title":"I","is_dir":1,"modified_at":1,"created_at":1}])")},
           Case{"fraction", manifest(p("Idea.penm"), 7) + " "},  // valid, checked below
       }) {
    SCOPED_TRACE(c.what);
    // The case text has a trailing space; it checks both a fraction and trailing white space.
    if (std::string(c.what) == "fraction") {
      std::string f = c.text;
      // Turns the deleted_at of 7 into 7.0, which a whole-seconds field refuses.
      f.replace(f.find("7,"), 1, "7.0");
      EXPECT_FALSE(parse_trash_meta(f).has_value());
      EXPECT_TRUE(parse_trash_meta(c.text).has_value());  // trailing white space is fine
      continue;
    }
    EXPECT_FALSE(parse_trash_meta(c.text).has_value());
  }

  // A tampered manifest falls back: the payload comes back into the data
  // folder, no row is written, nothing outside is touched.
  make_item("1-0", manifest("../../escape.penm", 7, outside_row));
  Json listed = answer_of("list_trash", Json::object());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["title"], "Idea");
  EXPECT_EQ(answer_of("restore_trash_item", {{"id", "1-0"}}), p("Idea.penm"));
  EXPECT_TRUE(rows().empty());
  // Nothing is written outside the data folder.
  EXPECT_FALSE(fs::exists(root() / "escape.penm"));
}

// Manifests may also be positional arrays: version, original path, kind, title, deleted_at and the
// rows.
TEST_F(TrashTest, ManifestForms) {
  const std::string rowless_array = R"([1, ")" + p("n.penm") + R"(", "file", "N", 5, []])";
  auto a = parse_trash_meta(rowless_array);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->deleted_at, 5);
  // The array form without its rows element is refused.
  EXPECT_FALSE(parse_trash_meta(R"([1, ")" + p("n.penm") + R"(", "file", "N", 5])").has_value());
  // A row can be an array too; its fourth element, null, reads as no parent and its fifth as the
  // accent.
  const std::string row_array = R"([1, ")" + p("n.penm") + R"(", "file", "N", 5, [[")" +
                                p("n.penm") + R"(", "n", false, null, "coral", null, 1, 2]]])";
  auto b = parse_trash_meta(row_array);
  ASSERT_TRUE(b.has_value());
  ASSERT_EQ(b->rows.size(), 1u);
  EXPECT_EQ(b->rows[0].accent_color, "coral");
  EXPECT_FALSE(b->rows[0].parent.has_value());

  // Extra keys are skipped; a missing or repeated "rows" is not a manifest.
  auto extra = parse_trash_meta(R"({"extra":{"x":1},)" + manifest(p("n.penm"), 3).substr(1));
  ASSERT_TRUE(extra.has_value());
  std::string no_rows = manifest(p("n.penm"), 3);
  // Cutting at ,"rows" leaves a manifest with every field but rows.
  no_rows = no_rows.substr(0, no_rows.find(R"(,"rows")")) + "}";
  EXPECT_FALSE(parse_trash_meta(no_rows).has_value());
  // The rows key appended after an existing one is a repeat and is refused.
  EXPECT_FALSE(
      parse_trash_meta(manifest(p("n.penm"), 3).substr(0, manifest(p("n.penm"), 3).size() - 1) +
                       R"(,"rows":[]})")
          .has_value());

  // The written form reads back unchanged.
  TrashMeta m;
  m.original_path = p("W");
  m.kind = "folder";
  m.title = "Tab\there \"q\" ü/";
  m.deleted_at = 42;
  // A single folder row for the manifest written below.
  m.rows.push_back({0, p("W"), "W", true, base_.string(), std::nullopt, "W", 1, 2, std::nullopt});
  std::string text = write_trash_meta(m);
  // The written form is indented; its first 18 characters are the brace, a newline, two spaces and
  // "version": 1, with a newline.
  EXPECT_EQ(text.substr(0, 18), "{\n  \"version\": 1,\n");
  // The tab and the quotes are escaped, while ü and the slash are written as they are.
  EXPECT_NE(text.find("\"title\": \"Tab\\there \\\"q\\\" ü/\""), std::string::npos);
  // The written text has no trailing newline.
  EXPECT_NE(text.back(), '\n');
  auto back = parse_trash_meta(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->title, m.title);
  EXPECT_EQ(back->rows[0].display_title, "W");
}

TEST_F(TrashTest, TrashIdsAndItemNames) {
  // Ids are made by a counter: the number after the dash goes up by one per call.
  std::string a = next_trash_id(), b = next_trash_id();
  auto seq = [](const std::string& id) { return std::stoull(id.substr(id.find('-') + 1)); };
  EXPECT_EQ(seq(b), seq(a) + 1);
  // Dots alone, a leading space and the manifest's name are all valid ids.
  for (const char* ok : {"...", " x", "meta.json"}) EXPECT_TRUE(is_valid_trash_id(ok)) << ok;

  fs::path dir = make_item("1-0", "", "");
  write_all(dir / "meta.json", "{}");
  // The manifest is never taken for the payload, so an item holding only meta.json has none.
  EXPECT_FALSE(find_trash_payload(dir).has_value());
  if (!kOnWindows) {  // there META.JSON is meta.json
    // The match on meta.json is exact, so a differently cased name on a case-sensitive file system
    // is a payload.
    write_all(dir / "META.JSON", "x");
    ASSERT_TRUE(find_trash_payload(dir).has_value());
    EXPECT_EQ(find_trash_payload(dir)->filename(), "META.JSON");
  }
}

TEST_F(TrashTest, EmptyingTheTrash) {
  add_note("a.penm");
  add_note("b.penm");
  ASSERT_TRUE(answer_of("delete_file", {{"path", p("a.penm")}}).is_null());
  ASSERT_TRUE(answer_of("delete_file", {{"path", p("b.penm")}}).is_null());
  // Emptying removes item folders only; a plain file in the trash stays.
  write_all(trash() / "stray.txt", "s");
  EXPECT_EQ(list_trash_dirs(base_).size(), 2u);
  EXPECT_TRUE(answer_of("purge_trash", {{"all", true}}).is_null());
  EXPECT_TRUE(list_trash_dirs(base_).empty());
  EXPECT_TRUE(fs::exists(trash() / "stray.txt"));
  // all=false is accepted and answers null too.
  EXPECT_TRUE(answer_of("purge_trash", {{"all", false}}).is_null());
}

// Sparse files give the sizes without writing the bytes.
void sparse_file(const fs::path& p, uint64_t size) {
  // Creates the file and its parent folders before resizing.
  write_all(p, "");
  std::error_code ec;
  // Resizing an empty file to `size` gives that length without writing the bytes.
  fs::resize_file(p, size, ec);
  ASSERT_FALSE(ec) << ec.message();
}

// Kept unsigned 64-bit so 60 MiB products do not overflow int.
constexpr uint64_t kMiB = 1024 * 1024;

// Items exactly at the maximum age stay and one second older go; an item dated in the future
// stays, and one without manifest is aged by its folder's time.
TEST_F(TrashTest, RetentionByAge) {
  const int64_t now = 10'000'000;
  make_item("1-0", manifest(p("a.penm"), now - kTrashMaxAgeSecs));
  make_item("2-0", manifest(p("b.penm"), now - kTrashMaxAgeSecs - 1));
  make_item("3-0", manifest(p("c.penm"), now + 1000));  // dated in the future
  fs::path bare = make_item("4-0", "", "old.penm");
  ASSERT_TRUE(testing::set_file_time(bare, now - kTrashMaxAgeSecs - 5));
  // The sweep takes the current time as an argument so the ages are fixed.
  purge_expired_trash_at(base_, now);
  EXPECT_TRUE(fs::exists(trash() / "1-0"));
  EXPECT_FALSE(fs::exists(trash() / "2-0"));
  EXPECT_TRUE(fs::exists(trash() / "3-0"));
  EXPECT_FALSE(fs::exists(trash() / "4-0"));
}

// Five items of 60 MiB each, 300 MiB in all, with deleted_at rising from 1-0 to 5-0; none is old
// enough to expire.
TEST_F(TrashTest, RetentionBySizeRemovesOnlyTheOldest) {
  const int64_t now = 10'000'000;
  for (int i = 0; i < 5; ++i) {
    std::string id = std::to_string(i + 1) + "-0";
    make_item(id, manifest(p("n" + std::to_string(i) + ".penm"), now - 1000 + i), "");
    sparse_file(trash() / id / ("n" + std::to_string(i) + ".penm"), 60 * kMiB);
  }
  // The size is the payload's length, counted as a sparse file's length and not as what is written
  // to disk.
  EXPECT_EQ(trash_item_size(trash() / "1-0"), static_cast<uint64_t>(60 * kMiB));
  purge_expired_trash_at(base_, now);
  // Only 1-0, the earliest deleted, is removed for size; the four newer items stay.
  EXPECT_FALSE(fs::exists(trash() / "1-0"));
  for (int i = 2; i <= 5; ++i) EXPECT_TRUE(fs::exists(trash() / (std::to_string(i) + "-0")));
}

// 7 bytes for the nested meta.json plus 5 for a.penm give 12; the top-level manifest and the link
// add nothing.
TEST_F(TrashTest, SizeCountsThePayloadOnly) {
  fs::path dir = make_item("1-0", "", "");
  sparse_file(dir / "meta.json", 100 * kMiB);    // the manifest never counts
  sparse_file(dir / "Folder" / "meta.json", 7);  // a payload's own file does
  sparse_file(dir / "Folder" / "a.penm", 5);
  PENMOOR_TABLE_SYMLINK(dir / "Folder" / "a.penm", dir / "Folder" / "link");  // never counted
  EXPECT_EQ(trash_item_size(dir), 12u);
}

// Twelve expired folders of 150 files: the sweep runs on a thread while restores take the same
// items out.
TEST_F(TrashTest, SweepAndRestoreDoNotRace) {
  // Expired folders: the sweep wants them gone while restores move them
  // out. Each comes back whole or not at all, never with files missing.
  constexpr int kFolders = 12, kFiles = 150;
  for (int i = 0; i < kFolders; ++i) {
    std::string name = "F" + std::to_string(i);
    for (int k = 0; k < kFiles; ++k) write_all(base_ / name / (std::to_string(k) + ".penm"), "x");
    ASSERT_TRUE(answer_of("delete_folder", {{"path", p(name)}}).is_null());
  }
  for (const auto& dir : list_trash_dirs(base_)) {
    auto m = read_trash_meta(dir);
    ASSERT_TRUE(m.has_value());
    // Rewriting deleted_at as 1 makes every item expired to the sweep.
    m->deleted_at = 1;
    write_all(dir / "meta.json", write_trash_meta(*m));
  }
  auto items = list_trash_impl(base_);
  // The sweeper and the restores run at the same time.
  std::thread sweeper([&] { purge_expired_trash(base_); });
  int restored = 0;
  // Restores walk the listing from its end.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    auto r = call("restore_trash_item", {{"id", it->id}});
    // A restore may only fail because the sweep removed the item first.
    if (!r.ok()) {
      EXPECT_EQ(r.error().text, "Trash item not found: " + it->id);
      continue;
    }
    ++restored;
    size_t files = 0;
    // A restored folder must hold all 150 files, never a part of them.
    for (auto e = fs::directory_iterator(it->original_path); e != fs::directory_iterator(); ++e)
      ++files;
    EXPECT_EQ(files, static_cast<size_t>(kFiles)) << it->original_path;
  }
  sweeper.join();
  // After both are done every item was either restored or swept.
  EXPECT_TRUE(list_trash_dirs(base_).empty());
  EXPECT_LE(restored, kFolders);
}

}  // namespace
}  // namespace penmoor::testing
