// Another program (a sync client, a text editor) rewrites a note that the
// page has open. The next save must keep that program's text as a
// snapshot, even inside the ten-minute throttle, so that it can be brought
// back; the app's own writes never count as such a change. When the other
// program moves, renames or removes the note or its folder, the next save
// writes the text again at the old place, keeping the note's title, and its
// answer says so.
#include <chrono>
#include <fstream>

#include "dispatch_support.h"
#include "note_meta/note_header.h"
#include "snapshots/snapshot_store.h"
#include "snapshots/snapshot_test_support.h"
#include "test_support.h"
#include "vault/paths.h"

namespace penmoor::testing {
namespace {

class OutsideEditTest : public SnapshotTest {
 public:
  void SetUp() override {
    SnapshotTest::SetUp();
    note_ = sys::utf8_path(base_ / "Folder" / "Note.penm");
    write_all(note_, build_note_text("Note", "<p>first</p>"));
  }

  Result<Json> save(const std::string& body) {
    return call("save_file", {{"path", note_}, {"content", body}});
  }
  void saved(const std::string& body) {
    auto r = save(body);
    ASSERT_TRUE(r.ok()) << r.error().text;
  }
  void opened() {
    auto r = call("read_file", {{"path", note_}});
    ASSERT_TRUE(r.ok()) << r.error().text;
  }
  std::vector<int64_t> snapshot_times() {
    auto r = call("list_snapshots", {{"path", note_}});
    EXPECT_TRUE(r.ok());
    std::vector<int64_t> out;
    if (r.ok())
      for (const Json& e : *r) out.push_back(e["ts_millis"].get<int64_t>());
    return out;
  }
  std::string snapshot_text(int64_t t) {
    return read_all(base_ / ".snapshots" / snapshot_key(base_, note_) /
                    (std::to_string(t) + ".penm"));
  }

  std::string note_;
};

// The ways another program puts its text in the note's place.
void replace_by_rename(const std::string& note, const std::string& text) {
  write_all(note + ".sync-tmp", text);
  fs::rename(note + ".sync-tmp", note);
}
void rewrite_in_place(const std::string& note, const std::string& text) {
  std::ofstream out(note, std::ios::binary | std::ios::trunc);
  out << text;
}
// Same size, same file: only the modification time tells. It is set
// forward so that a coarse file-system clock cannot hide the write.
void rewrite_in_place_same_size(const std::string& note, const std::string& text) {
  const auto before = fs::last_write_time(note);
  rewrite_in_place(note, text);
  fs::last_write_time(note, before + std::chrono::seconds(2));
}

TEST_F(OutsideEditTest, TheOtherProgramsTextIsKeptBeforeTheSaveReplacesIt) {
  struct Case {
    const char* what;
    void (*edit)(const std::string& note, const std::string& text);
    std::string outside;  // the other program's text
    bool saved_before;    // the page saved once before the edit
  };
  const std::string same_size = build_note_text("Note", "<p>FIRST</p>");
  const std::vector<Case> cases = {
      {"replaced by a rename", replace_by_rename, build_note_text("Note", "<p>synced</p>"), true},
      {"rewritten in place", rewrite_in_place, build_note_text("Note", "<p>edited there</p>"),
       true},
      {"rewritten in place, same size", rewrite_in_place_same_size,
       build_note_text("Note", "<p>EDITS</p>"), true},
      {"changed before the first save", replace_by_rename, build_note_text("Note", "<p>x</p>"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    note_ = sys::utf8_path(base_ / c.what / "Note.penm");
    write_all(note_, build_note_text("Note", "<p>first</p>"));
    opened();
    if (c.saved_before) saved("<p>mine 1</p>");
    const size_t before = snapshot_times().size();

    g_snapshot_now += 1'000;  // well inside the throttle window
    c.edit(note_, c.outside);
    const int64_t t_edit = g_snapshot_now += 1'000;
    saved("<p>mine 2</p>");

    EXPECT_EQ(std::string(note_body(read_all(note_))), "<p>mine 2</p>");
    const std::vector<int64_t> times = snapshot_times();
    ASSERT_EQ(times.size(), before + 1);
    ASSERT_EQ(times.front(), t_edit);
    EXPECT_EQ(snapshot_text(t_edit), c.outside);

    // "Restore Previous Version" takes the newest snapshot.
    g_snapshot_now += 1'000;
    auto r = call("restore_snapshot", {{"path", note_}, {"tsMillis", t_edit}});
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(read_all(note_), c.outside);
  }
}

TEST_F(OutsideEditTest, TheAppsOwnWritesAreNoOutsideChange) {
  struct Case {
    const char* what;
    void (*between)(OutsideEditTest& t);
  };
  const std::vector<Case> cases = {
      {"another save", [](OutsideEditTest& t) { t.saved("<p>mine 2</p>"); }},
      {"a retitle that keeps the file name",
       [](OutsideEditTest& t) {
         auto r = call("set_title", {{"path", t.note_}, {"newTitle", "Note?"}});
         ASSERT_TRUE(r.ok()) << r.error().text;
         ASSERT_EQ(r->at("path").get<std::string>(), normalize_path(t.note_));
       }},
      {"a restore",
       [](OutsideEditTest& t) {
         const int64_t first = t.snapshot_times().back();
         g_snapshot_now += 600'000;  // the restore's own capture is a new one
         auto r = call("restore_snapshot", {{"path", t.note_}, {"tsMillis", first}});
         ASSERT_TRUE(r.ok()) << r.error().text;
       }},
      {"the page opening it again", [](OutsideEditTest& t) { t.opened(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    note_ = sys::utf8_path(base_ / c.what / "Note.penm");
    write_all(note_, build_note_text("Note", "<p>first</p>"));
    opened();
    saved("<p>mine 1</p>");
    g_snapshot_now += 1'000;
    c.between(*this);
    const size_t before = snapshot_times().size();
    g_snapshot_now += 1'000;
    saved("<p>mine 3</p>");
    EXPECT_EQ(snapshot_times().size(), before);
  }
}

TEST_F(OutsideEditTest, ASaveThatFailsAfterKeepingTheOutsideTextDoesNotKeepItAgain) {
  PENMOOR_SKIP_ON_WINDOWS(kNoRlimits);
  opened();
  saved("<p>mine 1</p>");
  g_snapshot_now += 1'000;
  replace_by_rename(note_, build_note_text("Note", "<p>synced</p>"));
  g_snapshot_now += 1'000;
  {
    FileSizeLimit cap(16 * 1024);
    auto r = save("<p>" + std::string(64 * 1024, 'z') + "</p>");
    ASSERT_FALSE(r.ok());
  }
  const size_t kept = snapshot_times().size();
  EXPECT_EQ(kept, 2u);
  g_snapshot_now += 1'000;
  saved("<p>mine 2</p>");
  EXPECT_EQ(snapshot_times().size(), kept);
}

// The ways another program takes the note away from its path. `moved` is
// where its file went (empty when it was removed).
struct Away {
  const char* what;
  std::string (*take)(const fs::path& note);
  bool folder_gone;  // the note's folder went with it
};

std::string moved_to_other_folder(const fs::path& note) {
  fs::path to = note.parent_path().parent_path() / "Elsewhere" / "Note.penm";
  fs::create_directories(to.parent_path());
  fs::rename(note, to);
  return sys::utf8_path(to);
}
std::string renamed_in_place(const fs::path& note) {
  fs::path to = note.parent_path() / "Renamed.penm";
  fs::rename(note, to);
  return sys::utf8_path(to);
}
std::string removed(const fs::path& note) {
  fs::remove(note);
  return "";
}
std::string folder_renamed(const fs::path& note) {
  fs::path to = note.parent_path().parent_path() / "Renamed folder";
  fs::rename(note.parent_path(), to);
  return sys::utf8_path(to / note.filename());
}
std::string folder_removed(const fs::path& note) {
  fs::remove_all(note.parent_path());
  return "";
}

TEST_F(OutsideEditTest, ANoteTakenAwayOutsideIsSavedAgainAtItsPlaceAndTheAnswerSaysSo) {
  const std::vector<Away> ways = {
      {"moved to another folder", moved_to_other_folder, false},
      {"renamed", renamed_in_place, false},
      {"removed", removed, false},
      {"its folder renamed", folder_renamed, true},
      {"its folder removed", folder_removed, true},
  };
  int n = 0;
  for (const Away& way : ways) {
    for (bool saved_before : {false, true}) {
      SCOPED_TRACE(std::string(way.what) + (saved_before ? ", after a save" : ", before a save"));
      const fs::path place = base_ / ("case " + std::to_string(++n));
      const fs::path folder = place / "Folder";
      note_ = sys::utf8_path(folder / "Note.penm");
      write_all(note_, build_note_text("My display title", "<p>first</p>"));
      ASSERT_TRUE(call("reconcile_tree", {{"root", sys::utf8_path(base_)}}).ok());
      opened();
      if (saved_before) saved("<p>mine 1</p>");
      const std::string before = read_all(note_);

      const std::string moved = way.take(note_);
      auto r = save("<p>mine 2</p>");
      ASSERT_TRUE(r.ok()) << r.error().text;

      // The text is at the old place, behind the note's own header.
      EXPECT_EQ(read_all(note_), build_note_text("My display title", "<p>mine 2</p>"));
      if (!moved.empty()) {
        EXPECT_EQ(read_all(moved), before);
      }
      // The answer tells what was saved where, as the index now holds it.
      ASSERT_TRUE(r->is_object()) << r->dump();
      EXPECT_EQ(r->at("saved_again"), true);
      const Json& node = r->at("note");
      EXPECT_EQ(node.at("path"), normalize_path(note_));
      EXPECT_EQ(node.at("display_title"), "My display title");
      EXPECT_EQ(node.at("is_dir"), false);
      const Json& folders = r->at("folders");
      if (way.folder_gone) {
        ASSERT_EQ(folders.size(), 1u) << folders.dump();
        EXPECT_EQ(folders[0].at("path"), normalize_path(sys::utf8_path(folder)));
        EXPECT_EQ(folders[0].at("is_dir"), true);
      } else {
        EXPECT_EQ(folders, Json::array());
      }
      // The tree lists the note where it lies.
      auto tree = call("read_tree", {{"root", sys::utf8_path(base_)}});
      ASSERT_TRUE(tree.ok()) << tree.error().text;
      bool listed = false;
      for (const Json& row : *tree)
        if (row.at("path") == normalize_path(note_))
          listed = row.at("display_title") == "My display title";
      EXPECT_TRUE(listed) << tree->dump();

      // Told once: the next save is an ordinary one.
      auto again = save("<p>mine 3</p>");
      ASSERT_TRUE(again.ok()) << again.error().text;
      EXPECT_TRUE(again->is_null()) << again->dump();
      EXPECT_EQ(read_all(note_), build_note_text("My display title", "<p>mine 3</p>"));
    }
  }
}

TEST_F(OutsideEditTest, ASaveWhereNoSeenNoteWasIsAnOrdinarySave) {
  struct Case {
    const char* what;
    void (*before)(OutsideEditTest& t);
  };
  const std::vector<Case> cases = {
      {"a path never read or written", [](OutsideEditTest&) {}},
      {"a note this process retitled to another name",
       [](OutsideEditTest& t) {
         t.opened();
         auto r = call("set_title", {{"path", t.note_}, {"newTitle", "Other name"}});
         ASSERT_TRUE(r.ok()) << r.error().text;
         ASSERT_NE(r->at("path").get<std::string>(), normalize_path(t.note_));
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    note_ = sys::utf8_path(base_ / ("plain " + std::to_string(++n)) / "Note.penm");
    write_all(note_, build_note_text("Note", "<p>first</p>"));
    c.before(*this);
    fs::remove(note_);
    auto r = save("<p>new</p>");
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_TRUE(r->is_null()) << r->dump();
    EXPECT_EQ(read_all(note_), "<p>new</p>");
  }
}

}  // namespace
}  // namespace penmoor::testing
