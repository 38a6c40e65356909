// Notes created at the same moment with the same title each get a file of
// their own; none replaces another.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "tree/vault_fixture.h"

namespace penmoor {
namespace {

class CreateNoteRaceTest : public testing::VaultTest {};

TEST_F(CreateNoteRaceTest, SimultaneousCreatesOfOneTitleAllSurvive) {
  constexpr int kCalls = 8;
  std::vector<Result<Json>> answers(kCalls, make_error("not answered"));
  std::vector<std::thread> threads;
  for (int i = 0; i < kCalls; ++i)
    threads.emplace_back([&, i] {
      answers[i] = testing::call("create_note", {{"parent", v()}, {"title", "Same"}});
    });
  for (auto& t : threads) t.join();
  std::set<std::string> paths;
  for (const auto& a : answers) {
    ASSERT_TRUE(a.ok()) << a.error().text;
    paths.insert(a.value()["path"].get<std::string>());
  }
  EXPECT_EQ(paths.size(), static_cast<size_t>(kCalls));
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(vault_)) files += e.path().extension() == ".penm";
  EXPECT_EQ(files, static_cast<size_t>(kCalls));
}

}  // namespace
}  // namespace penmoor
