// Deleting a folder that cannot be read right now keeps its rows: only a
// folder that is really gone loses them.
#include <gtest/gtest.h>

#include "dispatch_support.h"
#include "index_fixture.h"
#include "test_os.h"

namespace penmoor {
namespace {

class UnreadableFolderTest : public testing::IndexTest {};

TEST_F(UnreadableFolderTest, AFolderBehindALinkLoopKeepsItsRows) {
  // "Loop" links to itself: every path through it fails with ELOOP.
  PENMOOR_SYMLINK_OR_SKIP("Loop", base_ / "Loop");
  add_row("Loop/Work", true, "coral");
  add_row("Loop/Work/n.penm", false);
  auto before = rows();

  auto r = testing::call("delete_folder", {{"path", (base_ / "Loop/Work").string()}});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text.find("(os error 40)"), std::string::npos) << r.error().text;
  EXPECT_EQ(rows().size(), before.size());

  // A folder that is gone loses its rows, as before.
  add_row("Gone", true);
  add_row("Gone/x.penm", false);
  ASSERT_TRUE(testing::call("delete_folder", {{"path", (base_ / "Gone").string()}}).ok());
  EXPECT_EQ(rows().count(p("Gone")), 0u);
  EXPECT_EQ(rows().count(p("Gone/x.penm")), 0u);
}

}  // namespace
}  // namespace penmoor
