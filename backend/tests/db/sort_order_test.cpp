/*
 * Checks how the chosen listing order shapes the SQL that lists one folder's rows. set_order_impl
 * stores an order by name, current_order_clause returns that order's ORDER BY keys, and
 * listing_order_by appends the display-title tie-breaker. The fixture seeds a fresh index with
 * seven rows under V and one under W, then lists V through kNodeColumns and map_node_row. The
 * chosen order outlives a fixture, so every test starts and ends on Alphabetical.
 */
#include "db/sort_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/index_db.h"
#include "db/index_rows.h"
#include "dispatch_support.h"
#include "test_support.h"

namespace penmoor {
namespace {

class SortOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(set_order_impl("Alphabetical").ok());
    auto c = open_index_db(tmp_.path() / kIndexDbName);
    ASSERT_TRUE(c.ok()) << c.error().text;
    conn_ = std::move(c).value();
    // title, display_title, accent, created, modified, sort_index
    auto st = conn_.exec(
        "INSERT INTO penmoornotes (path, title, is_dir, parent, display_title, accent_color, "
        "created_at, modified_at, sort_index) VALUES "
        "('V/apple', 'apple', 0, 'V', NULL, NULL, 10, 50, 2),"
        "('V/Banana', 'Banana', 0, 'V', NULL, '', 10, 50, NULL),"
        "('V/cherry', 'cherry', 1, 'V', NULL, 'coral', 30, 40, 0),"
        "('V/date', 'date', 0, 'V', 'date', 'Amber', 20, 60, NULL),"
        "('V/elder', 'elder', 0, 'V', NULL, 'amber', 5, 70, 1),"
        "('V/fig', 'fig', 0, 'V', 'Zed', 'emerald', 40, 10, NULL),"
        "('V/grape', 'grape', 0, 'V', NULL, 'cerulean', 1, 1, NULL),"
        "('W/other', 'aaa', 0, 'W', NULL, NULL, 1, 1, NULL)");
    ASSERT_TRUE(st.ok()) << st.error().text;
  }
  void TearDown() override { ASSERT_TRUE(set_order_impl("Alphabetical").ok()); }

  std::vector<std::string> listed() {
    // Only V is bound, so W/other never appears, even though its title 'aaa' would sort first.
    std::string sql =
        std::string(kNodeColumns) + "\nFROM penmoornotes WHERE parent = ?1\n" + listing_order_by();
    auto st = conn_.prepare(sql);
    EXPECT_TRUE(st.ok()) << st.error().text;
    std::vector<std::string> out;
    if (!st.ok()) return out;
    EXPECT_TRUE(st->bind(1, "V").ok());
    while (*st->step()) out.push_back(map_node_row(*st)->display_title.value());
    return out;
  }

  testing::TempDir tmp_;
  db::Connection conn_;
};

TEST_F(SortOrderTest, EveryOrderWithTiesByDisplayTitle) {
  using V = std::vector<std::string>;
  // Alphabetical adds no keys of its own, hence the double space. Every other order puts its
  // clause ahead of this tie-breaker.
  EXPECT_EQ(listing_order_by(), "ORDER BY  COALESCE(display_title, title) COLLATE NOCASE ASC");
  EXPECT_EQ(listed(), (V{"apple", "Banana", "cherry", "date", "elder", "grape", "Zed"}));
  // Worked ties: under Created, apple and Banana share 10 and fall back to alphabetical, and under
  // Modified they share 50. Under Color, Amber (date) and amber (elder) tie, so their titles
  // decide.
  const std::pair<const char*, V> cases[] = {
      {"Created", {"Zed", "cherry", "date", "apple", "Banana", "elder", "grape"}},
      {"Modified", {"elder", "date", "apple", "Banana", "cherry", "Zed", "grape"}},
      // Never coloured, cleared, then names ignoring ASCII case.
      {"Color", {"apple", "Banana", "date", "elder", "grape", "cherry", "Zed"}},
      // Positions first, then the rest by display title.
      {"Manual", {"cherry", "elder", "apple", "Banana", "date", "grape", "Zed"}},
      {"Alphabetical", {"apple", "Banana", "cherry", "date", "elder", "grape", "Zed"}},
  };
  for (const auto& [name, order] : cases) {
    ASSERT_TRUE(set_order_impl(name).ok());
    EXPECT_EQ(listed(), order) << name;
  }
}

TEST_F(SortOrderTest, NamesMatchIgnoringAsciiCaseOnly) {
  ASSERT_TRUE(set_order_impl("manual").ok());
  // Case is folded only for matching. The stored clause is the canonical one, so 'manual' gives
  // the Manual keys, with NULL positions last.
  EXPECT_EQ(current_order_clause(), "sort_index IS NULL, sort_index ASC,");
  ASSERT_TRUE(set_order_impl("CREATED").ok());
  EXPECT_EQ(current_order_clause(), "created_at DESC,");
  // Surrounding spaces, another spelling, the empty name and a non-ASCII letter all fail, so only
  // ASCII case is ignored.
  for (const char* bad : {"Manual ", " Color", "Colour", "", "Alphab\xC3\xA9tical"}) {
    auto st = set_order_impl(bad);
    ASSERT_FALSE(st.ok()) << bad;
    EXPECT_EQ(st.error().text, std::string("Unknown order option: ") + bad);
    EXPECT_EQ(current_order_clause(), "created_at DESC,") << "a failed set changes nothing";
  }
}

TEST_F(SortOrderTest, ThroughTheDispatcher) {
  // set_order through the dispatcher reaches the same stored order, answers JSON null on success
  // and passes the same error text through.
  auto r = testing::call("set_order", Json{{"order", "MODIFIED"}});
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(current_order_clause(), "modified_at DESC,");
  auto bad = testing::call("set_order", Json{{"order", "Newest"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text, "Unknown order option: Newest");
  EXPECT_EQ(current_order_clause(), "modified_at DESC,");
}

}  // namespace
}  // namespace penmoor
