
/*
 * Tests the note commands through the command layer over a temporary vault, checking both the
 * files on disk and the rows in penmoornotes. A save keeps the file's existing header and the
 * row's colour, creation time, sort index and id, and snapshots the old content. The file write
 * goes ahead even when the index cannot be opened or is locked by another connection. In the
 * locked case the row is left for the next reconcile. Paths into the .trash and .snapshots
 * recovery folders are refused, even when reached through links. Paths written through links are
 * stored in the root's spelling. Clashing titles get numbered file names, while the display title
 * keeps the text as sent.
 */
#include <algorithm>

#include "note_meta/note_header.h"
#include "test_os.h"
#include "tree/vault_fixture.h"
#include "vault/paths.h"

namespace penmoor::testing {
namespace {

class NoteTest : public VaultTest {
 protected:
  // A note created through the command, as the page creates one.
  std::string create(const std::string& parent, const std::string& title) {
    // Returns the created note's path, or an empty string when the answer is not an object, so
    // callers can assert on emptiness.
    Json n = ok("create_note", {{"parent", parent}, {"title", title}});
    return n.is_object() ? n["path"].get<std::string>() : std::string();
  }
};

// The exact header that build_note_text writes for the title "Plan".
const char kHeaderPlan[] = "<!--penmoor:{\"v\":1,\"title\":\"Plan\"}-->\n";

TEST_F(NoteTest, ReadFileAnswersTheBodyOfNotesOnly) {
  write_all(vault_ / "h.penm", std::string(kHeaderPlan) + "<p>body</p>");
  write_all(vault_ / "empty.penm", "");
  write_all(vault_ / "a.PENM", "x");
  write_all(vault_ / "a.txt", "x");
  write_all(vault_ / "bad.penm", "\xff\xfe");
  // read_file strips the header and returns only the body.
  EXPECT_EQ(ok("read_file", {{"path", v("h.penm")}}), "<p>body</p>");
  EXPECT_EQ(ok("read_file", {{"path", v("empty.penm")}}), "");
  // The extension check is exact and case-sensitive: "a.PENM", a file named just ".penm", and a
  // name with no extension are all refused before any read.
  for (const char* name : {"a.PENM", "a.txt", ".penm", "noext"})
    EXPECT_EQ(fails("read_file", {{"path", v(name)}}), "Unsupported file type") << name;
  EXPECT_EQ(fails("read_file", {{"path", v("missing.penm")}}),
            "No such file or directory (os error 2)");
  // Bytes that are not valid UTF-8 make the read fail instead of being replaced.
  EXPECT_EQ(fails("read_file", {{"path", v("bad.penm")}}), "stream did not contain valid UTF-8");
  fs::create_directory(vault_ / "dir.penm");
  EXPECT_EQ(fails("read_file", {{"path", v("dir.penm")}}), "Is a directory (os error 21)");
  // A FIFO named like a note is refused with errno 22.
  if (!testing::kOnWindows) {  // no FIFOs there
    ASSERT_TRUE(testing::make_fifo(vault_ / "pipe.penm"));
    EXPECT_EQ(fails("read_file", {{"path", v("pipe.penm")}}), "Invalid argument (os error 22)");
  }
}

TEST_F(NoteTest, SaveKeepsTheHeaderAndTheRowsColourAndCreationTime) {
  const std::string p = create(v(), "Plan");
  // This sets every row; the save below must leave all of these fields alone except modified_at.
  exec(
      "UPDATE penmoornotes SET accent_color = 'emerald', created_at = 11, modified_at = 12, "
      "sort_index = 4");
  const NoteNode before = *row(p);
  // The save answers null and writes the existing header in front of the new body.
  ASSERT_EQ(ok("save_file", {{"path", p}, {"content", "<p>new</p>"}}), Json(nullptr));
  EXPECT_EQ(read_all(p), std::string(kHeaderPlan) + "<p>new</p>");
  NoteNode after = *row(p);
  EXPECT_EQ(after.id, before.id);
  EXPECT_EQ(after.accent_color, std::optional<std::string>("emerald"));
  EXPECT_EQ(after.created_at, 11);
  EXPECT_EQ(after.sort_index, 4);
  EXPECT_EQ(after.display_title, "Plan");
  // modified_at is refreshed to the current time, with five seconds of slack.
  EXPECT_GE(after.modified_at, now_secs() - 5);
  // The content before the save was kept as a snapshot.
  EXPECT_EQ(ok("list_snapshots", {{"path", p}}).size(), 1u);
}

TEST_F(NoteTest, SaveToANewPathWritesTheBodyAloneAndAddsARow) {
  // Saving to a path with no file yet creates the missing folder and writes the body with no
  // header. The row takes its title from the file stem.
  const std::string p = v("Fresh/new.penm");  // its folder does not exist yet
  ASSERT_EQ(ok("save_file", {{"path", p}, {"content", "<p>x</p>"}}), Json(nullptr));
  EXPECT_EQ(read_all(p), "<p>x</p>");
  auto r = row(p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->title, "new");
  EXPECT_FALSE(r->is_dir);
  EXPECT_EQ(r->accent_color, std::nullopt);
  EXPECT_EQ(r->display_title, "new");
  EXPECT_GE(r->created_at, now_secs() - 5);
  // parent is the normalized folder path.
  EXPECT_EQ(r->parent, normalize_path(v("Fresh")));
}

TEST_F(NoteTest, SaveWithAnUnopenableIndexStillWritesTheNote) {
  const std::string p = create(v(), "Plan");
  // A folder at the database's path makes every open fail, yet the note file is still written
  // before the error is returned.
  fs::remove(data_dir() / kIndexDbName);
  fs::create_directory(data_dir() / kIndexDbName);  // no database can open here
  EXPECT_EQ(fails("save_file", {{"path", p}, {"content", "<p>kept</p>"}}),
            "unable to open database file");
  EXPECT_EQ(read_all(p), std::string(kHeaderPlan) + "<p>kept</p>");

  // create_directory likewise makes the folder and only then reports the index error.
  EXPECT_EQ(fails("create_directory", {{"path", v("NewDir")}}), "unable to open database file");
  EXPECT_TRUE(fs::is_directory(vault_ / "NewDir"));
}

TEST_F(NoteTest, SaveBehindALockedIndexWritesTheNoteAndLeavesTheRowToTheReconcile) {
  // Another process holds the index's write lock for as long as it likes.
  // The note file is what counts: the save writes it, says nothing is
  // wrong, and logs the row it could not update; the next reconcile
  // catches the row up.
  struct Case {
    const char* what;
    const char* begin;
    // When existing is false, the path names a file that has neither a note nor a row before the
    // save.
    bool existing;  // the note and its row exist before the save
  };
  const std::vector<Case> cases = {
      {"an immediate transaction over an existing note", "BEGIN IMMEDIATE", true},
      {"an exclusive transaction over an existing note", "BEGIN EXCLUSIVE", true},
      {"an immediate transaction over a new note", "BEGIN IMMEDIATE", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string p = c.existing ? create(v(), c.what) : v(std::string(c.what) + ".penm");
    ASSERT_FALSE(p.empty());
    // Setting modified_at to 7 marks the row as stale, so the test can tell whether the save
    // touched it; a new note matches no row here.
    exec("UPDATE penmoornotes SET modified_at = 7 WHERE path = '" + normalize_path(p) + "'");
    {
      // A second connection opens the transaction, and the no-op UPDATE gives it a write, so the
      // save's index update meets "database is locked".
      db::Connection holder = db();
      ASSERT_TRUE(holder.exec(c.begin).ok());
      ASSERT_TRUE(holder.exec("UPDATE penmoornotes SET sort_index = sort_index").ok());
      ::testing::internal::CaptureStderr();
      auto r = call("save_file", {{"path", p}, {"content", "<p>last words</p>"}});
      const std::string err = ::testing::internal::GetCapturedStderr();
      ASSERT_TRUE(r.ok()) << r.error().text;
      EXPECT_EQ(r.value(), Json(nullptr));
      EXPECT_EQ(std::string(note_body(read_all(p))), "<p>last words</p>");
      // The save reports success and logs exactly this one line, with the path in forward slashes.
      EXPECT_EQ(err, "[index] the row of " + sys::with_slashes(p) +
                         " is left to the next reconcile: database is locked\n");
      // Rolling back frees the lock before the reconcile below needs it.
      ASSERT_TRUE(holder.exec("ROLLBACK").ok());
    }
    auto stale = row(p);
    // An existing row is still at 7, and a new note has no row at all, until the reconcile runs.
    EXPECT_TRUE(c.existing ? stale && stale->modified_at == 7 : !stale);
    reconcile(v());
    auto caught_up = row(p);
    ASSERT_TRUE(caught_up);
    EXPECT_GT(caught_up->modified_at, 7);
  }
}

TEST_F(NoteTest, WritesInsideTheRecoveryFoldersAreRefused) {
  ASSERT_TRUE(call("get_base_dir_path").ok());
  const std::string refusal = "Cannot create notes inside the recovery folders";
  const std::string in_trash = (data_dir() / ".trash/x.penm").string();
  // The .snapshots name is refused deep inside the vault too, not only in the data folder.
  const std::string in_snaps = v("deep/.snapshots/sub");
  EXPECT_EQ(fails("save_file", {{"path", in_trash}, {"content", "x"}}), refusal);
  EXPECT_EQ(fails("create_directory", {{"path", in_snaps}}), refusal);
  EXPECT_EQ(fails("create_note", {{"parent", v(".trash")}, {"title", "t"}}), refusal);
  EXPECT_FALSE(fs::exists(in_trash));
  EXPECT_FALSE(fs::exists(in_snaps));
  // The refusal comes before any folder is made, so not even an empty .trash appears in the vault.
  EXPECT_FALSE(fs::exists(vault_ / ".trash"));
}

TEST_F(NoteTest, LinksIntoTheRecoveryFoldersAreRefused) {
  ASSERT_TRUE(call("get_base_dir_path").ok());
  write_all(data_dir() / ".trash/1-0/t.penm", "trashed");
  fs::create_directories(data_dir() / ".snapshots");
  // Each link in the vault points at a recovery folder in the data folder; the macro skips the
  // test when links cannot be made.
  PENMOOR_SYMLINK_OR_SKIP(data_dir() / ".trash", vault_ / "TL");
  PENMOOR_SYMLINK_OR_SKIP(data_dir() / ".snapshots", vault_ / "SL");
  const std::string create = "Cannot create notes inside the recovery folders";
  const std::string retitle = "Cannot retitle items inside the recovery folders";
  struct Case {
    const char* cmd;
    Json args;
    std::string refusal;
  };
  const Case cases[] = {
      {"save_file", {{"path", v("TL/x.penm")}, {"content", "x"}}, create},
      {"save_file", {{"path", v("TL/1-0/t.penm")}, {"content", "x"}}, create},
      {"create_directory", {{"path", v("TL/sub")}}, create},
      {"create_directory", {{"path", v("SL")}}, create},
      {"create_note", {{"parent", v("TL")}, {"title", "t"}}, create},
      {"create_note", {{"parent", v("TL/1-0")}, {"title", "t"}}, create},
      {"create_note", {{"parent", v("SL/new")}, {"title", "t"}}, create},
      {"set_title", {{"path", v("TL/1-0/t.penm")}, {"newTitle", "x"}}, retitle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
    EXPECT_EQ(fails(c.cmd, c.args), c.refusal);
  }
  std::vector<std::string> in_recovery;
  // The walk lists what the data folder holds, leaving out the "1-0" folder itself. Only the
  // set-up entries may be present, proving that no command wrote through the links.
  for (const auto& e : fs::recursive_directory_iterator(data_dir()))
    if (!e.is_directory() || e.path().filename() != "1-0")
      in_recovery.push_back(fs::relative(e.path(), data_dir()).string());
  std::sort(in_recovery.begin(), in_recovery.end());
  EXPECT_EQ(in_recovery, (std::vector<std::string>{".snapshots", ".trash", ".trash/1-0/t.penm",
                                                   "penmoor_data.db"}));
  EXPECT_EQ(read_all(data_dir() / ".trash/1-0/t.penm"), "trashed");
}

TEST_F(NoteTest, NotesWrittenThroughLinksAreRowsInTheRootsSpelling) {
  // The vault root is reached through a link; F1 is also reached through
  // L1, a link inside the vault.
  write_all(vault_ / "F1/Note.penm", "<p>n</p>");
  // The vault is reached through the link Notes, and F1 is also reached through the link L1 inside
  // the vault.
  PENMOOR_SYMLINK_OR_SKIP(vault_, root() / "Notes");
  PENMOOR_SYMLINK_OR_SKIP(vault_ / "F1", vault_ / "L1");
  // This link spelling of the root is what every row and answer must use.
  const std::string notes = normalize_path((root() / "Notes").string());
  auto at = [&](const std::string& rel) { return notes + "/" + rel; };
  reconcile(notes);
  struct Case {
    const char* cmd;
    Json args;
    std::string row;  // the row the call writes, below the root
  };
  const Case cases[] = {
      {"create_note", {{"parent", at("L1")}, {"title", "Idea"}}, "F1/Idea.penm"},
      {"create_note", {{"parent", at("F1/./")}, {"title", "Plan"}}, "F1/Plan.penm"},
      {"save_file", {{"path", at("L1/Saved.penm")}, {"content", "<p>s</p>"}}, "F1/Saved.penm"},
      {"save_file", {{"path", at("F1/../F1/Note.penm")}, {"content", "<p>t</p>"}}, "F1/Note.penm"},
      {"create_directory", {{"path", at("L1/Sub")}}, "F1/Sub"},
      {"set_title", {{"path", at("L1/Note.penm")}, {"newTitle", "Retitled"}}, "F1/Retitled.penm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
    Json answer = ok(c.cmd, c.args);
    if (answer.is_object()) {
      EXPECT_EQ(answer["path"], at(c.row));
    }
    ASSERT_TRUE(row(at(c.row)).has_value());
    EXPECT_EQ(row(at(c.row))->parent, at("F1"));
    bool listed = false;
    for (const auto& n : ok("read_tree", {{"root", notes}}))
      listed = listed || n["path"] == at(c.row);
    EXPECT_TRUE(listed);
    // The index dump must not hold the real vault path, the L1 link spelling, or any "/./" or
    // "/../" segment.
    for (const std::string& bad : {v(), at("L1"), std::string("/./"), std::string("/../")}) {
      EXPECT_EQ(dump().find(bad), std::string::npos) << bad;
    }
  }
}

TEST_F(NoteTest, CreateNoteChoosesFreeNamesAndKeepsTheTitleAsSent) {
  // The first note takes "Plan.penm" and the second the next free number, "Plan 2.penm".
  EXPECT_EQ(create(v(), "Plan"), normalize_path(v("Plan.penm")));
  Json second = ok("create_note", {{"parent", v()}, {"title", "Plan"}});
  EXPECT_EQ(second["path"], normalize_path(v("Plan 2.penm")));
  EXPECT_EQ(second["display_title"], "Plan");
  EXPECT_EQ(second["sort_index"], nullptr);
  EXPECT_EQ(second["accent_color"], nullptr);
  Json odd = ok("create_note", {{"parent", v()}, {"title", "a/b: \"c\" -->"}});
  // The file name drops '/', ':', '"' and '>' from the title, so "a/b: \"c\" -->" becomes "ab c
  // --". The display title keeps the text exactly as sent.
  EXPECT_EQ(odd["title"], "ab c --");
  EXPECT_EQ(odd["display_title"], "a/b: \"c\" -->");
  EXPECT_EQ(ok("get_title", {{"path", odd["path"]}}), "a/b: \"c\" -->");
  Json untitled = ok("create_note", {{"parent", v()}, {"title", ""}});
  // An empty title falls back to "Untitled.penm", while the header stores the empty title.
  EXPECT_EQ(untitled["path"], normalize_path(v("Untitled.penm")));
  EXPECT_EQ(untitled["display_title"], "");
  EXPECT_EQ(read_all(vault_ / "Untitled.penm"), "<!--penmoor:{\"v\":1,\"title\":\"\"}-->\n");
}

TEST_F(NoteTest, CreateDirectoryKeepsAnExistingRowsColourAndTimes) {
  ASSERT_EQ(ok("create_directory", {{"path", v("A/B")}}), Json(nullptr));
  EXPECT_TRUE(fs::is_directory(vault_ / "A/B"));
  // This updates every row; the repeated create_directory must leave the colour and times as they
  // are.
  exec("UPDATE penmoornotes SET accent_color = 'coral', created_at = 3, modified_at = 9999999999");
  ASSERT_EQ(ok("create_directory", {{"path", v("A/B")}}), Json(nullptr));
  auto r = row(v("A/B"));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_dir);
  EXPECT_EQ(r->title, "B");
  EXPECT_EQ(r->accent_color, std::optional<std::string>("coral"));
  EXPECT_EQ(r->created_at, 3);
  EXPECT_EQ(r->modified_at, 9999999999);
  write_all(vault_ / "file", "");
  // A path held by a plain file makes create_directory fail.
  EXPECT_FALSE(fails("create_directory", {{"path", v("file")}}).empty());
}

TEST_F(NoteTest, TitleAndParentFallBackOnTheFile) {
  write_all(vault_ / "h.penm", std::string(kHeaderPlan));
  write_all(vault_ / "plain.penm", "<p/>");
  EXPECT_EQ(ok("get_title", {{"path", v("h.penm")}}), "Plan");
  EXPECT_EQ(ok("get_title", {{"path", v("plain.penm")}}), "plain");
  // A missing file still answers its stem as the title, with no error.
  EXPECT_EQ(ok("get_title", {{"path", v("missing.penm")}}), "missing");
  exec(
      "INSERT INTO penmoornotes (path, title, is_dir, parent, display_title) VALUES "
      "('" +
      normalize_path(v("h.penm")) +
      "', 'h', 0, '/elsewhere', 'Stored'),"
      "('top', 'top', 1, NULL, NULL)");
  // Once a row exists, its stored display_title wins over the file's header.
  EXPECT_EQ(ok("get_title", {{"path", v("h.penm")}}), "Stored");
  EXPECT_EQ(ok("get_parent", {{"path", v("h.penm")}}), "/elsewhere");
  EXPECT_EQ(ok("get_parent", {{"path", v("plain.penm")}}), normalize_path(v()));
  // A row with a NULL parent, or a bare relative name with no row, fails with the same message.
  EXPECT_EQ(fails("get_parent", {{"path", "top"}}), "No parent directory found");
  EXPECT_EQ(fails("get_parent", {{"path", "notes"}}), "No parent directory found");
}

TEST_F(NoteTest, SetTitleRenamesTheFileAndMovesItsSnapshots) {
  const std::string p = create(v(), "Plan");
  ASSERT_TRUE(call("save_file", {{"path", p}, {"content", "<p>v1</p>"}}).ok());
  ASSERT_EQ(ok("list_snapshots", {{"path", p}}).size(), 1u);
  const int64_t id = row(p)->id;

  // The rename keeps the row's id and moves the note's snapshot along with it.
  Json n = ok("set_title", {{"path", p}, {"newTitle", "Budget"}});
  EXPECT_EQ(n["path"], normalize_path(v("Budget.penm")));
  EXPECT_EQ(n["id"], id);
  EXPECT_EQ(n["title"], "Budget");
  EXPECT_EQ(n["display_title"], "Budget");
  EXPECT_FALSE(fs::exists(p));
  EXPECT_EQ(read_all(vault_ / "Budget.penm"),
            "<!--penmoor:{\"v\":1,\"title\":\"Budget\"}-->\n<p>v1</p>");
  EXPECT_EQ(ok("list_snapshots", {{"path", n["path"]}}).size(), 1u);
  EXPECT_FALSE(row(p));

  // Another note holds the name: the next number is taken.
  const std::string q = create(v(), "Other");
  // "Budget.penm" is taken, so the next numbered name is used.
  EXPECT_EQ(ok("set_title", {{"path", q}, {"newTitle", "Budget"}})["path"],
            normalize_path(v("Budget 2.penm")));
}

TEST_F(NoteTest, SetTitleKeepsOrRecasesTheNotesOwnName) {
  const std::string p = create(v(), "Plan");
  // "Plan?" turns into the same file name, so the path stays and only the display title changes.
  Json same = ok("set_title", {{"path", p}, {"newTitle", "Plan?"}});
  EXPECT_EQ(same["path"], p);
  EXPECT_EQ(same["display_title"], "Plan?");
  // A change in letter case alone still renames the file.
  Json recased = ok("set_title", {{"path", p}, {"newTitle", "plan"}});
  EXPECT_EQ(recased["path"], normalize_path(v("plan.penm")));
  EXPECT_TRUE(fs::exists(vault_ / "plan.penm"));
}

TEST_F(NoteTest, SetTitleNeverOverwritesANoteThatDiffersOnlyInCase) {
  // Two such notes cannot be made there (windows_names_test.cpp).
  PENMOOR_SKIP_ON_WINDOWS("names there ignore letter case");
  write_all(vault_ / "Idea.penm", "<p>lower</p>");
  write_all(vault_ / "IDEA.penm", "<p>upper</p>");
  reconcile(v());
  const NoteNode upper = *row(v("IDEA.penm"));
  // "IDEA.penm" is a different file, so the rename takes "IDEA 2.penm" and leaves that file and
  // its row untouched.
  Json n = ok("set_title", {{"path", v("Idea.penm")}, {"newTitle", "IDEA"}});
  EXPECT_EQ(n["path"], normalize_path(v("IDEA 2.penm")));
  EXPECT_EQ(read_all(vault_ / "IDEA.penm"), "<p>upper</p>");
  EXPECT_EQ(read_all(vault_ / "IDEA 2.penm"),
            "<!--penmoor:{\"v\":1,\"title\":\"IDEA\"}-->\n<p>lower</p>");
  EXPECT_EQ(to_json_text(Json(*row(v("IDEA.penm")))), to_json_text(Json(upper)));
}

TEST_F(NoteTest, SetTitleRefusesWhatIsNoNoteAndIndexesAnUnindexedOne) {
  write_all(vault_ / "a.txt", "");
  // A file below a .trash folder inside the vault counts as being in the recovery folders.
  write_all(vault_ / ".trash/t.penm", "");
  EXPECT_EQ(fails("set_title", {{"path", v("a.txt")}, {"newTitle", "x"}}),
            "Only .penm notes have a display title.");
  EXPECT_EQ(fails("set_title", {{"path", v(".trash/t.penm")}, {"newTitle", "x"}}),
            "Cannot retitle items inside the recovery folders");
  EXPECT_EQ(fails("set_title", {{"path", v("gone.penm")}, {"newTitle", "x"}}),
            "No such file or directory (os error 2)");

  write_all(vault_ / "loose.penm", "<p>b</p>");
  // The note has no row yet; the set_title answer takes created_at from the file's own times.
  const FileTimes t = *file_times(vault_ / "loose.penm");
  Json n = ok("set_title", {{"path", v("loose.penm")}, {"newTitle", "Loose"}});
  EXPECT_EQ(n["path"], normalize_path(v("Loose.penm")));
  EXPECT_EQ(n["display_title"], "Loose");
  EXPECT_EQ(n["created_at"], t.created_at);
  EXPECT_EQ(n["parent"], normalize_path(v()));
}

TEST_F(NoteTest, ALargeNoteRoundTrips) {
  const std::string p = create(v(), "Big");
  // A 50 MiB body, which must survive both the save and the read unchanged.
  const std::string body = "<p>" + std::string(50u << 20, 'x') + "</p>";
  ASSERT_EQ(ok("save_file", {{"path", p}, {"content", body}}), Json(nullptr));
  Json back = ok("read_file", {{"path", p}});
  EXPECT_EQ(back.get_ref<const std::string&>().size(), body.size());
  EXPECT_EQ(ok("get_title", {{"path", p}}), "Big");
  reconcile(v());
  EXPECT_EQ(row(p)->display_title, "Big");
}

TEST_F(NoteTest, APathHoldingNulIsRefused) {
  // An embedded NUL fails with errno 22, and nothing is written at the path that comes before it.
  const std::string p = v("a.penm") + std::string(1, '\0') + "b";
  EXPECT_EQ(fails("save_file", {{"path", p}, {"content", "x"}}), "Invalid argument (os error 22)");
  EXPECT_FALSE(fs::exists(vault_ / "a.penm"));
}

}  // namespace
}  // namespace penmoor::testing
