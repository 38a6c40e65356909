#include "db/index_db.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "test_os.h"
#include "test_support.h"

namespace penmoor {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The table as each old version of the program created it.
constexpr const char* kV1Table =
    "CREATE TABLE penmoornotes ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " path TEXT NOT NULL UNIQUE,"
    " title TEXT NOT NULL,"
    " is_dir INTEGER NOT NULL CHECK (is_dir IN (0,1)),"
    " parent TEXT,"
    " accent_color TEXT,"
    " modified_at INTEGER NOT NULL DEFAULT (unixepoch()),"
    " created_at INTEGER NOT NULL DEFAULT (unixepoch()));";

// Opens the file directly with the index's flags, bypassing open_index_db so no migration runs;
// EXPECT is used because gtest's ASSERT cannot appear in a function that returns a value.
db::Connection raw(const fs::path& p) {
  auto c = db::Connection::open(p.string(), kIndexOpenFlags);
  EXPECT_TRUE(c.ok()) << c.error().text;
  return std::move(c).value();
}

// A failed ASSERT only returns from this helper, so the failure is recorded and the calling test
// carries on.
void exec(db::Connection& c, const std::string& sql) {
  auto st = c.exec(sql);
  ASSERT_TRUE(st.ok()) << st.error().text << " in " << sql;
}

// Reads the version through fetch_user_version; -999 marks a failed read and can never equal an
// expected version.
int64_t user_version(db::Connection& c) {
  auto st = c.prepare("PRAGMA user_version;");
  EXPECT_TRUE(st.ok());
  auto v = fetch_user_version(*st);
  EXPECT_TRUE(v.ok());
  return v.ok() ? *v : -999;
}

// Column 1 of table_info is the column name; an empty list means the table does not exist.
std::vector<std::string> column_names(db::Connection& c) {
  std::vector<std::string> out;
  auto st = c.prepare("PRAGMA table_info(penmoornotes);");
  EXPECT_TRUE(st.ok());
  while (*st->step()) out.push_back(st->column_text(1));
  return out;
}

// Rows as text: id|path|parent|accent|created|modified|title, then (at the
// current version) display_title|sort_index.
std::vector<std::string> dump(db::Connection& c, bool current = true) {
  // COALESCE turns NULL into "<null>", so NULL stays distinct from an empty string (the empty
  // accent colour below relies on this). With current false, the two later columns are left out so
  // that a version-1 table can be dumped.
  auto st = c.prepare(std::string("SELECT id, path, COALESCE(parent, '<null>'), "
                                  "COALESCE(accent_color, '<null>'), created_at, modified_at, "
                                  "title") +
                      (current ? ", COALESCE(display_title, '<null>'), COALESCE(sort_index, "
                                 "'<null>')"
                               : "") +
                      " FROM penmoornotes ORDER BY id");
  EXPECT_TRUE(st.ok()) << st.error().text;
  std::vector<std::string> out;
  while (st.ok() && *st->step()) {
    std::string row;
    // Columns are joined with "|", with no separator before the first.
    for (int i = 0; i < st->column_count(); ++i) row += (i ? "|" : "") + st->column_text(i);
    out.push_back(row);
  }
  return out;
}

class IndexDbTest : public ::testing::Test {
 protected:
  fs::path db_path() const { return tmp_.path() / kIndexDbName; }

  // A database at `version` with the schema that version had.
  db::Connection make_at_version(int version) {
    // Version 0 leaves no table; versions 1 and 2 share the same table; from version 3 on,
    // sort_index is added; no version here gets display_title.
    db::Connection c = raw(db_path());
    if (version >= 1) exec(c, kV1Table);
    if (version >= 3) exec(c, "ALTER TABLE penmoornotes ADD COLUMN sort_index INTEGER;");
    exec(c, "PRAGMA user_version = " + std::to_string(version) + ";");
    return c;
  }

  // Owns the directory that holds each test's database file.
  TempDir tmp_;
};

TEST_F(IndexDbTest, NewFileGetsTheCurrentSchema) {
  // A file that does not exist is created and brought straight to version 4 in one call.
  auto c = open_index_db(db_path());
  ASSERT_TRUE(c.ok()) << c.error().text;
  // Autocommit means no transaction is left open after the open returns.
  EXPECT_TRUE(c->autocommit());
  EXPECT_EQ(user_version(*c), 4);
  EXPECT_EQ(column_names(*c),
            (std::vector<std::string>{"id", "path", "title", "is_dir", "parent", "accent_color",
                                      "modified_at", "created_at", "sort_index", "display_title"}));
  auto sql = c->prepare("SELECT sql FROM sqlite_master WHERE name = 'penmoornotes'");
  ASSERT_TRUE(sql.ok() && *sql->step());
  // The stored CREATE text keeps the source layout, including alignment and the trailing SQL
  // comment, so it is matched literally.
  EXPECT_NE(
      sql->column_text(0).find(
          "            path         TEXT    NOT NULL UNIQUE,     -- full path within the vault\n"
          "            title        TEXT    NOT NULL,\n"),
      std::string::npos)
      << sql->column_text(0);
  auto mode = c->prepare("PRAGMA journal_mode;");
  ASSERT_TRUE(mode.ok() && *mode->step());
  EXPECT_EQ(mode->column_text(0), "wal");

  // Defaults and AUTOINCREMENT as the table promises.
  exec(*c, "INSERT INTO penmoornotes (path, title, is_dir) VALUES ('a', 'a', 0)");
  exec(*c, "DELETE FROM penmoornotes");
  exec(*c, "INSERT INTO penmoornotes (path, title, is_dir) VALUES ('b', 'b', 0)");
  // The next insert still gets id 2 after the table was emptied: AUTOINCREMENT never reuses an id,
  // whereas a plain INTEGER PRIMARY KEY would hand out 1 again.
  EXPECT_EQ(c->last_insert_rowid(), 2);
}

TEST_F(IndexDbTest, CurrentFileOpensEvenWhileAnotherConnectionWrites) {
  ASSERT_TRUE(open_index_db(db_path()).ok());
  db::Connection writer = raw(db_path());
  // BEGIN IMMEDIATE takes the write lock and holds it while the second open runs.
  exec(writer, "BEGIN IMMEDIATE");
  exec(writer, "INSERT INTO penmoornotes (path, title, is_dir) VALUES ('x', 'x', 0)");
  // No migration runs, so no write lock is needed and nothing waits.
  auto c = open_index_db(db_path());
  ASSERT_TRUE(c.ok()) << c.error().text;
  EXPECT_EQ(user_version(*c), 4);
  exec(writer, "ROLLBACK");
}

TEST_F(IndexDbTest, VersionsAboveCurrentOrNegativeAreLeftAlone) {
  // 9 is above the current version 4 and -1 is negative; neither file has a table.
  for (int v : {9, -1}) {
    fs::remove(db_path());
    {
      db::Connection c = raw(db_path());
      exec(c, "PRAGMA user_version = " + std::to_string(v) + ";");
    }
    auto c = open_index_db(db_path());
    ASSERT_TRUE(c.ok()) << v << ": " << c.error().text;
    EXPECT_EQ(user_version(*c), v);
    // An empty column list shows that no step created or altered the table.
    EXPECT_TRUE(column_names(*c).empty()) << "no step may run at version " << v;
  }
}

TEST_F(IndexDbTest, VersionOneNormalisesAndMergesPaths) {
  {
    db::Connection c = make_at_version(1);
    exec(c,
         "INSERT INTO penmoornotes (id, path, title, is_dir, parent, accent_color, modified_at, "
         "created_at) VALUES "
         // Equal times: the later row survives, the earliest creation time wins.
         "(1, 'C:\\V\\a.penm', 'a', 0, 'C:\\V', NULL, 100, 50),"
         "(2, 'C:/V/a.penm', 'a', 0, 'C:/V', 'coral', 100, 70),"
         // The survivor's empty colour is a value and stays.
         "(3, 'C:\\V\\b.penm', 'b', 0, NULL, 'coral', 100, 10),"
         "(4, 'C:/V/b.penm', 'b', 0, NULL, '', 100, 20),"
         // Case is not folded.
         "(5, 'C:/W/A.penm', 'A', 0, 'C:/W', NULL, 1, 1),"
         "(6, 'C:/W/a.penm', 'a', 0, 'C:/W', NULL, 1, 1),"
         // A lone row is rewritten with its parent.
         "(7, 'C:\\V\\\\b\\', 'b', 1, NULL, NULL, 5, 5),"
         // The newest survives although earlier; a colourless survivor takes the
         // first colour of the group.
         "(8, 'D:\\n.penm', 'new', 0, NULL, NULL, 300, 30),"
         "(9, 'D:/n.penm', 'old', 0, NULL, 'amber', 200, 20),"
         "(10, 'D://n.penm', 'older', 0, NULL, 'emerald', 100, 40),"
         "(11, 'plain', 'plain', 0, 'junk', NULL, 1, 1)");
  }
  // Rows 8 to 10 all normalise to D:/n.penm. Row 8 has the newest modified_at, 300, so it survives
  // and keeps its title "new". Its own colour is NULL, so it takes amber, the first colour by id.
  // It takes created_at 20, the smallest of 30, 20 and 40.
  auto c = open_index_db(db_path());
  ASSERT_TRUE(c.ok()) << c.error().text;
  EXPECT_EQ(user_version(*c), 4);
  // Parents are recomputed from the normalised path: row 4's NULL becomes C:/V, row 8's becomes
  // D:, and row 11's "junk" becomes NULL because "plain" has no separator. Row 7's doubled and
  // trailing backslashes collapse to C:/V/b. At version 4, display_title is copied from title and
  // sort_index stays NULL.
  EXPECT_EQ(dump(*c), (std::vector<std::string>{
                          "2|C:/V/a.penm|C:/V|coral|50|100|a|a|<null>",
                          "4|C:/V/b.penm|C:/V||10|100|b|b|<null>",
                          "5|C:/W/A.penm|C:/W|<null>|1|1|A|A|<null>",
                          "6|C:/W/a.penm|C:/W|<null>|1|1|a|a|<null>",
                          "7|C:/V/b|C:/V|<null>|5|5|b|b|<null>",
                          "8|D:/n.penm|D:|amber|20|300|new|new|<null>",
                          "11|plain|<null>|<null>|1|1|plain|plain|<null>",
                      }));
}

TEST_F(IndexDbTest, VersionTwoWithSortIndexPresentSkipsTheAlter) {
  {
    // The column the version-2 step would add is already there, so that step must notice it rather
    // than fail on a duplicate ALTER.
    db::Connection c = make_at_version(2);
    exec(c, "ALTER TABLE penmoornotes ADD COLUMN sort_index INTEGER;");
    exec(c,
         "INSERT INTO penmoornotes (id, path, title, is_dir, parent, modified_at, created_at, "
         "sort_index) VALUES (1, 'C:/V/x', 'x', 1, 'C:/V', 3, 2, 7)");
  }
  auto c = open_index_db(db_path());
  ASSERT_TRUE(c.ok()) << c.error().text;
  EXPECT_EQ(user_version(*c), 4);
  // The existing sort_index value 7 is kept.
  EXPECT_EQ(dump(*c), (std::vector<std::string>{"1|C:/V/x|C:/V|<null>|2|3|x|x|7"}));
}

TEST_F(IndexDbTest, VersionTwoAndThreeKeepRowsAndFillDisplayTitles) {
  {
    db::Connection c = make_at_version(2);
    exec(c,
         "INSERT INTO penmoornotes (id, path, title, is_dir, parent, accent_color, modified_at, "
         "created_at) VALUES (1, 'C:/V/a.penm', 'a', 0, 'C:/V', 'coral', 10, 9)");
  }
  {
    auto c = open_index_db(db_path());
    ASSERT_TRUE(c.ok()) << c.error().text;
    // Without sort_index beforehand, the column is added as NULL, and display_title is filled from
    // title.
    EXPECT_EQ(dump(*c), (std::vector<std::string>{"1|C:/V/a.penm|C:/V|coral|9|10|a|a|<null>"}));
  }
  // The WAL and shared-memory files go too, so the next database at this path does not pick up the
  // old journal.
  fs::remove(db_path());
  fs::remove(fs::path(db_path()).concat("-wal"));
  fs::remove(fs::path(db_path()).concat("-shm"));
  {
    // A display_title column already there: present titles are not touched.
    db::Connection c = make_at_version(3);
    exec(c, "ALTER TABLE penmoornotes ADD COLUMN display_title TEXT;");
    exec(c,
         "INSERT INTO penmoornotes (id, path, title, is_dir, modified_at, created_at, sort_index, "
         "display_title) VALUES (1, 'a', 'a', 0, 1, 1, 0, NULL), (2, 'b', 'b', 0, 1, 1, NULL, "
         "'Bee')");
  }
  auto c = open_index_db(db_path());
  ASSERT_TRUE(c.ok()) << c.error().text;
  EXPECT_EQ(user_version(*c), 4);
  // Row 1's NULL display_title is filled from its title, while row 2's "Bee" is kept.
  EXPECT_EQ(dump(*c), (std::vector<std::string>{"1|a|<null>|<null>|1|1|a|a|0",
                                                "2|b|<null>|<null>|1|1|b|Bee|<null>"}));
}

TEST_F(IndexDbTest, FailingStepLeavesThePreviousVersionIntact) {
  std::vector<std::string> before;
  {
    db::Connection c = make_at_version(1);
    exec(c,
         "INSERT INTO penmoornotes (id, path, title, is_dir, modified_at, created_at) VALUES "
         "(1, 'C:\\V\\a.penm', 'a', 0, 1, 1), (2, 'C:/V/a.penm', 'a', 0, 2, 2)");
    // The survivor's update fails after the duplicate was already deleted.
    exec(c,
         "CREATE TRIGGER no_updates BEFORE UPDATE ON penmoornotes "
         "BEGIN SELECT RAISE(ABORT, 'updates refused'); END;");
    // Captured without the later columns, since the file is still at version 1.
    before = dump(c, false);
  }
  auto failed = open_index_db(db_path());
  ASSERT_FALSE(failed.ok());
  // The trigger's message comes back unchanged as the open's error.
  EXPECT_EQ(failed.error().text, "updates refused");
  {
    db::Connection c = raw(db_path());
    // Autocommit shows the failed step did not leave its transaction open.
    EXPECT_TRUE(c.autocommit());
    EXPECT_EQ(user_version(c), 1);
    EXPECT_EQ(dump(c, false), before) << "the deletion must have been rolled back";
    exec(c, "DROP TRIGGER no_updates");
  }
  // The next open runs the step again.
  auto c = open_index_db(db_path());
  ASSERT_TRUE(c.ok()) << c.error().text;
  EXPECT_EQ(user_version(*c), 4);
  // Row 2 survives as the later-modified row and takes created_at 1 from row 1.
  EXPECT_EQ(dump(*c), (std::vector<std::string>{"2|C:/V/a.penm|C:/V|<null>|1|2|a|a|<null>"}));
}

TEST_F(IndexDbTest, FailingLastStepKeepsEarlierStepsCommitted) {
  {
    db::Connection c = make_at_version(2);
    // A row is needed because a BEFORE UPDATE trigger only fires when an UPDATE touches a row.
    exec(c, "INSERT INTO penmoornotes (path, title, is_dir) VALUES ('a', 'a', 0)");
    exec(c,
         "CREATE TRIGGER no_updates BEFORE UPDATE ON penmoornotes "
         "BEGIN SELECT RAISE(ABORT, 'updates refused'); END;");
  }
  auto failed = open_index_db(db_path());
  ASSERT_FALSE(failed.ok());
  db::Connection c = raw(db_path());
  // Version 3 shows that the sort_index step committed on its own. The failed step's added
  // display_title column is gone, so sort_index is still the last column.
  EXPECT_EQ(user_version(c), 3);
  auto cols = column_names(c);
  EXPECT_EQ(cols.back(), "sort_index") << "the ALTER of the failed step is rolled back";
}

TEST_F(IndexDbTest, ConcurrentOpensOfAnOldFileAllSucceed) {
  {
    db::Connection c = make_at_version(1);
    // One transaction commits all 2000 inserts together.
    exec(c, "BEGIN");
    for (int i = 0; i < 2000; ++i)
      exec(c, "INSERT INTO penmoornotes (path, title, is_dir) VALUES ('C:\\V\\n" +
                  std::to_string(i) + "', 'n', 0)");
    exec(c, "COMMIT");
  }
  std::atomic<int> failures{0};
  std::string first_error;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      auto c = open_index_db(db_path());
      // fetch_add returns the previous count, so only the first failing thread writes first_error
      // and no two threads write the string.
      if (!c.ok() && failures.fetch_add(1) == 0) first_error = c.error().text;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0) << first_error;
  db::Connection c = raw(db_path());
  EXPECT_EQ(user_version(c), 4);
  auto n = c.prepare("SELECT count(*) FROM penmoornotes WHERE path LIKE 'C:/V/n%'");
  ASSERT_TRUE(n.ok() && *n->step());
  // All 2000 distinct paths are present with forward slashes, so none was lost or merged.
  EXPECT_EQ(n->column_int64(0), 2000);
}

TEST_F(IndexDbTest, BadFilesGiveErrorsAndStayUntouched) {
  // Not a database: the pragma batch fails and the bytes stay as they were.
  std::string junk(4096, '\x5a');
  testing::write_all(db_path(), junk);
  auto c = open_index_db(db_path());
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().text, "file is not a database");
  EXPECT_EQ(testing::read_all(db_path()), junk);

  // A folder that does not exist.
  auto missing = open_index_db(tmp_.path() / "nope" / kIndexDbName);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text, "unable to open database file");
  // No folder is created for a missing parent directory.
  EXPECT_FALSE(fs::exists(tmp_.path() / "nope"));

  // Invalid UTF-8 in the path: nothing is created. (Windows paths are
  // UTF-16: there is no such path.)
  if (testing::kOnWindows) return;
  fs::path bad = tmp_.path() / "bad\xff.db";
  auto invalid = open_index_db(bad);
  ASSERT_FALSE(invalid.ok());
  // rfind at position 0 returns 0 only when the message starts with the prefix.
  EXPECT_EQ(invalid.error().text.rfind("Invalid path: ", 0), 0u) << invalid.error().text;
  EXPECT_FALSE(fs::exists(bad));
}

TEST_F(IndexDbTest, ReadOnlyDataFolderGivesAnError) {
  if (!testing::modes_bind()) GTEST_SKIP() << testing::kModesDoNotBind;
  fs::path dir = tmp_.path() / "ro";
  fs::create_directories(dir);
  // The owner may list and enter the folder but not write to it, so the database file cannot be
  // created.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  auto c = open_index_db(dir / kIndexDbName);
  EXPECT_FALSE(c.ok());
}

TEST_F(IndexDbTest, MigrationRowRejectsWrongTypes) {
  db::Connection c = make_at_version(1);
  exec(c,
       "INSERT INTO penmoornotes (id, path, title, is_dir, modified_at, created_at) VALUES "
       "(1, 'a', 'a', 0, 'yesterday', 1)");
  // The step runs directly on a version-1 connection; the text modified_at fails to read as an
  // integer, and the error gives the column's position in the step's query and its name.
  auto failed = migrate_normalize_paths(c);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text, "Invalid column type Text at index: 2, name: modified_at");
}

}  // namespace
}  // namespace penmoor
