// Two hard links to one file are two notes: moving or retitling one never
// takes the other's name.
#include <gtest/gtest.h>

#include "test_os.h"
#include "tree/vault_fixture.h"

namespace penmoor {
namespace {

// Each case in this suite puts a hard link next to a note and then checks that the commands treat
// the two names as separate entries, even though both names lead to the same file content.
class HardLinkTest : public testing::VaultTest {};

// The hard link at Elsewhere/A.penm shares the file of A.penm, yet the move is still refused as a
// name clash. Both names and both rows must survive, so the shared file is never mistaken for the
// item being moved.
TEST_F(HardLinkTest, MovingOntoAHardLinkOfItselfIsRefused) {
  testing::write_all(vault_ / "A.penm", "<p>shared</p>");
  fs::create_directories(vault_ / "Elsewhere");
  ASSERT_TRUE(testing::hard_link(vault_ / "A.penm", vault_ / "Elsewhere" / "A.penm"));
  reconcile(v());

  std::string err = fails("move_node", {{"path", v("A.penm")}, {"newParent", v("Elsewhere")}});
  EXPECT_NE(err.find("already exists"), std::string::npos) << err;
  EXPECT_TRUE(fs::exists(vault_ / "A.penm"));
  EXPECT_TRUE(fs::exists(vault_ / "Elsewhere" / "A.penm"));
  EXPECT_TRUE(row(v("A.penm")).has_value());
  EXPECT_TRUE(row(v("Elsewhere/A.penm")).has_value());
}

TEST_F(HardLinkTest, RetitlingOntoAHardLinkTakesTheNextName) {
  testing::write_all(vault_ / "A.penm", "<p>shared</p>");
  ASSERT_TRUE(testing::hard_link(vault_ / "A.penm", vault_ / "B.penm"));
  reconcile(v());
  Json n = ok("set_title", {{"path", v("A.penm")}, {"newTitle", "B"}});
  // The name "B" is already held by the hard link, so the retitle moves on to "B 2.penm". B.penm
  // keeps the shared content and its own row.
  EXPECT_EQ(n["path"], normalize_path(v("B 2.penm")));
  EXPECT_EQ(testing::read_all(vault_ / "B.penm"), "<p>shared</p>");
  EXPECT_TRUE(row(v("B.penm")).has_value());
}

}  // namespace
}  // namespace penmoor
