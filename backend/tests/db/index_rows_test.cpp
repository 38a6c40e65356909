/*
 * Checks the row helpers over the penmoornotes table: lookups by path and id, JSON serialisation
 * of nodes, upserts, indexing a saved note, renaming and deleting by path prefix, and display
 * titles cached from note files. The fixture opens a freshly migrated index in a temporary
 * directory for each test. Rows are mostly inserted with raw SQL and read back through fetch_node.
 */
#include "db/index_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/index_db.h"
#include "note_meta/note_header.h"
#include "test_support.h"

namespace penmoor {
namespace {

namespace fs = std::filesystem;

class IndexRowsTest : public ::testing::Test {
 protected:
  // Each test gets a new file through open_index_db, so the current schema is in place.
  void SetUp() override {
    auto c = open_index_db(tmp_.path() / kIndexDbName);
    ASSERT_TRUE(c.ok()) << c.error().text;
    c_ = std::move(c).value();
  }
  void exec(const std::string& sql) {
    auto st = c_.exec(sql);
    ASSERT_TRUE(st.ok()) << st.error().text;
  }
  // path|parent for every row, by path.
  std::vector<std::string> paths() {
    // One string per row, ordered by path, so the result does not depend on ids.
    auto st = c_.prepare(
        "SELECT path || '|' || COALESCE(parent, '<null>') FROM penmoornotes ORDER BY path");
    std::vector<std::string> out;
    while (*st->step()) out.push_back(st->column_text(0));
    return out;
  }
  // Returns a default node when the lookup fails, after recording the failure.
  NoteNode node(const std::string& path) {
    auto n = fetch_node(c_, path);
    EXPECT_TRUE(n.ok()) << n.error().text;
    return n.ok() ? *n : NoteNode{};
  }

  testing::TempDir tmp_;
  db::Connection c_;
};

TEST_F(IndexRowsTest, NodeJsonHasTheTenKeysInOrder) {
  exec(
      "INSERT INTO penmoornotes (path, title, is_dir, parent, modified_at, created_at) VALUES "
      "('C:/V/A', 'A', 1, 'C:/V', 10, 5)");
  // With display_title NULL, the serialised display_title is still the title "A" and not null.
  exec("UPDATE penmoornotes SET display_title = NULL");
  EXPECT_EQ(serialize_note_node(node("C:/V/A")),
            R"({"id":1,"path":"C:/V/A","title":"A","is_dir":true,"parent":"C:/V",)"
            R"("accent_color":null,"display_title":"A","modified_at":10,"created_at":5,)"
            R"("sort_index":null})");

  NoteNode n;
  n.id = 7;
  n.path = "x/\"q\"\x01.penm";
  n.title = "bad\xff";
  n.accent_color = "";
  n.display_title = "a>b \xC3\xA9";
  n.modified_at = -1;
  n.sort_index = 3;
  EXPECT_EQ(serialize_note_nodes({n}),
            "[{\"id\":7,\"path\":\"x/\\\"q\\\"\\u0001.penm\",\"title\":\"bad\xEF\xBF\xBD\","
            "\"is_dir\":false,\"parent\":null,\"accent_color\":\"\",\"display_title\":\"a>b "
            "\xC3\xA9\",\"modified_at\":-1,\"created_at\":0,\"sort_index\":3}]");
}

TEST(NodeText, MatchesTheJsonWriterByteForByte) {
  // Fields derive from id so the cases cover both is_dir values, a present and a NULL parent, and
  // negative times; created_at uses id itself for INT64_MIN because negating it would overflow.
  auto node = [](std::string path, std::string title, std::optional<std::string> accent,
                 std::optional<int64_t> pos, int64_t id) {
    NoteNode n;
    n.id = id;
    n.path = path;
    n.title = title;
    n.is_dir = id % 2 == 0;
    n.parent = id % 3 ? std::optional<std::string>("/v") : std::nullopt;
    n.accent_color = accent;
    n.display_title = title + " \xE2\x80\x94 shown";
    n.modified_at = id / 3;
    n.created_at = id == INT64_MIN ? id : -id;
    n.sort_index = pos;
    return n;
  };
  // Cases cover quote and backslash escapes, every control byte and DEL, multi-byte UTF-8,
  // "</script>", invalid UTF-8 sequences, the extreme 64-bit values and empty strings.
  const std::vector<NoteNode> nodes = {
      node("/v/a.penm", "a", std::nullopt, std::nullopt, 1),
      node("/v/q\"uote\\back", "t\x01\x1f\b\t\n\f\r\x7f", "", 0, 2),
      node("/v/\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\x9D", "</script>", "coral", -5, 3),
      node("/v/bad\xff\xC3", "\xE0\x80\x80", "amber\xED\xA0\x80", INT64_MAX, INT64_MAX),
      node("", "", std::nullopt, INT64_MIN, INT64_MIN),
  };
  // The dedicated writer must produce exactly the bytes of building a Json value and writing it
  // with to_json_text.
  for (const auto& n : nodes) EXPECT_EQ(serialize_note_node(n), to_json_text(Json(n))) << n.path;
  EXPECT_EQ(serialize_note_nodes(nodes), to_json_text(Json(nodes)));
  EXPECT_EQ(serialize_note_nodes({}), "[]");
}

TEST_F(IndexRowsTest, LookupsAndTheirEmptyCases) {
  exec(
      "INSERT INTO penmoornotes (id, path, title, is_dir, parent, accent_color, modified_at, "
      "created_at, display_title) VALUES "
      "(1, 'C:/V/a.penm', 'a', 0, 'C:/V', '', 10, 5, 'Alpha'),"
      "(2, 'C:/V/b.penm', 'b', 0, 'C:/V', NULL, 11, 6, NULL),"
      "(3, 'root', 'root', 1, NULL, 'coral', 1, 1, NULL)");

  auto missing = fetch_node(c_, "C:/V/none");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text, "Query returned no rows");

  // from_sent lets the backslash path match the stored forward-slash row. A stored empty colour
  // comes back as "", while a NULL colour and a missing row both give nullopt.
  EXPECT_EQ(*query_accent(c_, VaultPath::from_sent("C:\\V\\a.penm")),
            std::optional<std::string>(""));
  EXPECT_EQ(*query_accent(c_, VaultPath::from_sent("C:/V/b.penm")), std::nullopt);
  EXPECT_EQ(*query_accent(c_, VaultPath::from_sent("C:/V/none")), std::nullopt);

  // Doubled and trailing slashes are dropped before the lookup; a missing row is an ok result with
  // no value, not an error.
  auto times = get_times(c_, VaultPath::from_sent("C:/V//a.penm/"));
  ASSERT_TRUE(times.ok() && times->has_value());
  EXPECT_EQ((*times)->modified_at, 10);
  EXPECT_EQ((*times)->created_at, 5);
  EXPECT_FALSE(get_times(c_, VaultPath::from_sent("C:/V/none"))->has_value());

  // display_title is preferred and title used when it is NULL; unlike query_accent, a missing row
  // is an error here.
  EXPECT_EQ(*fetch_title(c_, "C:/V/a.penm"), std::optional<std::string>("Alpha"));
  EXPECT_EQ(*fetch_title(c_, "C:/V/b.penm"), std::optional<std::string>("b"));
  EXPECT_EQ(fetch_title(c_, "nope").error().text, "Query returned no rows");
  EXPECT_EQ(*fetch_parent(c_, "C:/V/b.penm"), "C:/V");
  // fetch_parent reads a non-null text, so a NULL parent is a type error. fetch_parent_by_id
  // instead separates NULL (nullopt) from a missing row (a no-rows error that is_no_rows
  // recognises).
  auto null_parent = fetch_parent(c_, "root");
  ASSERT_FALSE(null_parent.ok());
  EXPECT_EQ(null_parent.error().text, "Invalid column type Null at index: 0, name: parent");
  EXPECT_EQ(*fetch_parent_by_id(c_, 2), std::optional<std::string>("C:/V"));
  EXPECT_EQ(*fetch_parent_by_id(c_, 3), std::nullopt);
  EXPECT_TRUE(is_no_rows(fetch_parent_by_id(c_, 99).error()));

  // Both wrap the error's text after a fixed prefix.
  EXPECT_EQ(db_update_failed(make_error("boom")).text, "DB update failed: boom");
  EXPECT_EQ(db_insert_failed(make_error("boom")).text, "DB insert failed: boom");
}

TEST_F(IndexRowsTest, UpsertKeepsIdentityAndTakesTheRest) {
  NoteNode n;
  n.path = "C:/V/n.penm";
  n.title = "n";
  n.parent = "C:/V";
  n.accent_color = "coral";
  n.display_title = "First";
  n.modified_at = 100;
  n.created_at = 50;
  EXPECT_EQ(*upsert_node(c_, n), 1);
  // Set outside the upsert, to show the upsert leaves it alone.
  exec("UPDATE penmoornotes SET sort_index = 4");
  NoteNode stored = node("C:/V/n.penm");

  n.title = "renamed";
  n.accent_color.reset();
  n.display_title = "Second";
  n.modified_at = 200;
  n.created_at = 999;
  n.id = 42;
  n.sort_index = 9;
  auto up = NodeUpserter::prepare(c_);
  ASSERT_TRUE(up.ok());
  EXPECT_EQ(*up->upsert(n), 1);
  NoteNode again = node("C:/V/n.penm");
  // On the path conflict, id, created_at and sort_index come from the stored row. Title, accent
  // (even when cleared to NULL), display_title and modified_at come from the new node.
  EXPECT_EQ(again.id, stored.id);
  EXPECT_EQ(again.created_at, 50);
  EXPECT_EQ(again.sort_index, std::optional<int64_t>(4));
  EXPECT_EQ(again.accent_color, std::nullopt);
  EXPECT_EQ(again.title, "renamed");
  EXPECT_EQ(again.display_title, "Second");
  EXPECT_EQ(again.modified_at, 200);

  // The same prepared statement serves further nodes.
  n.path = "C:/V/m.penm";
  // The statement prepared once inserts a second row for a new path.
  EXPECT_EQ(*up->upsert(n), 1);
  EXPECT_GT(node("C:/V/m.penm").id, stored.id);
}

TEST_F(IndexRowsTest, IndexSavedNote) {
  // Taken first so the stored timestamps can be bounded from below.
  int64_t before = now_secs();
  // The title is the file stem and the parent comes from the path; created_at equals modified_at
  // on first save.
  EXPECT_EQ(*index_saved_note(c_, VaultPath::from_sent("C:\\V\\Plan.penm")), 1);
  NoteNode fresh = node("C:/V/Plan.penm");
  EXPECT_EQ(fresh.title, "Plan");
  EXPECT_FALSE(fresh.is_dir);
  EXPECT_EQ(fresh.parent, std::optional<std::string>("C:/V"));
  EXPECT_EQ(fresh.accent_color, std::nullopt);
  EXPECT_GE(fresh.modified_at, before);
  EXPECT_EQ(fresh.created_at, fresh.modified_at);
  // Read straight from the table, because the stored column itself must stay NULL.
  auto raw_title = c_.prepare("SELECT display_title FROM penmoornotes");
  ASSERT_TRUE(*raw_title->step());
  EXPECT_TRUE(raw_title->column_is_null(0));

  exec(
      "UPDATE penmoornotes SET accent_color = 'amber', display_title = 'Shown', created_at = 3, "
      "modified_at = 4, sort_index = 1, parent = 'elsewhere', title = 'old'");
  // Saving an existing row rewrites only the title and modified_at; created_at, colour,
  // display_title, sort_index and even the altered parent are kept.
  EXPECT_EQ(*index_saved_note(c_, VaultPath::from_sent("C:/V/Plan.penm")), 1);
  NoteNode saved = node("C:/V/Plan.penm");
  EXPECT_EQ(saved.id, fresh.id);
  EXPECT_EQ(saved.title, "Plan");
  EXPECT_GE(saved.modified_at, before);
  EXPECT_EQ(saved.created_at, 3);
  EXPECT_EQ(saved.accent_color, std::optional<std::string>("amber"));
  EXPECT_EQ(saved.display_title, "Shown");
  EXPECT_EQ(saved.sort_index, std::optional<int64_t>(1));
  EXPECT_EQ(saved.parent, std::optional<std::string>("elsewhere"));
}

TEST_F(IndexRowsTest, RenameAndDeleteByPrefix) {
  exec(
      "INSERT INTO penmoornotes (path, title, is_dir, parent) VALUES "
      "('C:/V/A', 'A', 1, 'C:/V'), ('C:/V/A/n.penm', 'n', 0, 'C:/V/A'),"
      "('C:/V/A/S', 'S', 1, 'C:/V/A'), ('C:/V/A/S/m.penm', 'm', 0, 'C:/V/A/S'),"
      "('C:/V/AB', 'AB', 1, 'C:/V'), ('C:/V/AB/k.penm', 'k', 0, 'C:/V/AB')");
  // Every row at or under C:/V/A moves, parents included, while C:/V/AB only shares the text
  // prefix and stays.
  ASSERT_TRUE(rename_in_index(c_, "C:/V/A", "C:/V/B").ok());
  EXPECT_EQ(paths(), (std::vector<std::string>{
                         "C:/V/AB|C:/V", "C:/V/AB/k.penm|C:/V/AB", "C:/V/B|C:/V", "C:/V/B/S|C:/V/B",
                         "C:/V/B/S/m.penm|C:/V/B/S", "C:/V/B/n.penm|C:/V/B"}));

  // A path already taken: the UNIQUE constraint fails the move.
  auto clash = rename_in_index(c_, "C:/V/B/n.penm", "C:/V/AB/k.penm");
  ASSERT_FALSE(clash.ok());
  EXPECT_EQ(clash.error().text, "UNIQUE constraint failed: penmoornotes.path");

  // Deleting a folder also removes its descendants, whereas deleting a note removes only the exact
  // path, so C:/V/AB's child remains.
  ASSERT_TRUE(delete_from_index(c_, "C:/V/B", ItemKind::Folder).ok());
  EXPECT_EQ(paths(), (std::vector<std::string>{"C:/V/AB|C:/V", "C:/V/AB/k.penm|C:/V/AB"}));
  ASSERT_TRUE(delete_from_index(c_, "C:/V/AB", ItemKind::Note).ok());
  EXPECT_EQ(paths(), (std::vector<std::string>{"C:/V/AB/k.penm|C:/V/AB"}));
}

TEST_F(IndexRowsTest, DisplayTitleCache) {
  fs::path file = tmp_.path() / "n.penm";
  testing::write_all(file, build_note_text("On disk", "<p/>"));
  std::string path = normalize_path(file.string());
  exec("INSERT INTO penmoornotes (path, title, is_dir, modified_at, display_title) VALUES ('" +
       path + "', 'n', 0, 100, 'Cached')");

  // With stored modified_at 100 equal to the one given, the cached title is returned. At 101 the
  // file's header is read, and without a header the given title is used.
  auto cached = resolve_display_title(c_, path, file, "n", 100);
  EXPECT_EQ(*cached, "Cached") << "an unchanged file is not read";
  auto changed = resolve_display_title(c_, path, file, "n", 101);
  EXPECT_EQ(*changed, "On disk");
  testing::write_all(file, "<p>no header</p>");
  EXPECT_EQ(*resolve_display_title(c_, path, file, "n", 101), "n");
  EXPECT_EQ(*resolve_display_title(c_, "no/row.penm", file, "row", 100), "row");
  // With no row the file is read, so a missing file gives the OS error.
  auto gone = resolve_display_title(c_, "gone.penm", tmp_.path() / "gone.penm", "gone", 1);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().text, "No such file or directory (os error 2)");

  testing::write_all(file, build_note_text("Fresh", ""));
  // refresh_display_title returns the rows changed; a removed file falls back to the title "n"
  // instead of failing, and a path with no row changes 0.
  EXPECT_EQ(*refresh_display_title(c_, VaultPath::from_sent(path)), 1);
  EXPECT_EQ(node(path).display_title, "Fresh");
  fs::remove(file);
  EXPECT_EQ(*refresh_display_title(c_, VaultPath::from_sent(path)), 1);
  EXPECT_EQ(node(path).display_title, "n");
  EXPECT_EQ(*refresh_display_title(c_, VaultPath::from_sent(tmp_.path().string() + "/other.penm")),
            0);
}

TEST(FileStemText, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:/V/Plan.penm", "Plan"},
      {"a.b.penm", "a.b"},
      {"/x/.penm", ".penm"},
      {"dir/Folder", "Folder"},
      {"x/..", ""},
      {"", ""},
      {"a/", ""},
      {"v/a.", "a"},
  };
  // The stem is the last component without its final extension: a leading-dot name stays whole, a
  // trailing dot is dropped, and ".." or a trailing slash give an empty stem.
  for (const auto& [in, out] : cases) EXPECT_EQ(file_stem_text(in), out) << in;
}

}  // namespace
}  // namespace penmoor
