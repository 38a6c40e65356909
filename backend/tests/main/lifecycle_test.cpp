#include "main/lifecycle.h"

#include <gtest/gtest.h>

#include <thread>

#include "dispatch_support.h"
#include "test_support.h"

namespace penmoor {
namespace {

using testing::FakeApp;
namespace fs = std::filesystem;

// The prefix match is case-sensitive, allows no leading space, and needs both slashes. Argument
// zero is scanned too, as the last case shows.
TEST(DeepLink, FirstMatchingArgumentOnly) {
  struct Case {
    std::vector<std::string> args;
    const char* want;  // nullptr: no deep link
  };
  const Case cases[] = {
      {{"/usr/bin/penmoor"}, nullptr},
      {{}, nullptr},
      {{"/bin/p", "penmoor://a", "penmoor://b"}, "penmoor://a"},
      {{"/bin/p", "penmoor://"}, "penmoor://"},
      {{"/bin/p", "Penmoor://a"}, nullptr},
      {{"/bin/p", " penmoor://a"}, nullptr},
      {{"/bin/p", "penmoor:/"}, nullptr},
      {{"penmoor://open?x=1"}, "penmoor://open?x=1"},
  };
  for (const auto& c : cases) {
    // The result points into c.args itself, so it stays valid only while the case lives; nullptr
    // means no argument matched.
    const std::string* got = find_deep_link(c.args);
    if (c.want == nullptr) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(DeepLink, EmitsThenShowsAndFocuses) {
  FakeApp app;
  handle_launch_args(app, {"/bin/p", "penmoor://open?x=1"});
  auto ev = app.events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].first, "deep-link");
  EXPECT_EQ(ev[0].second, Json("penmoor://open?x=1"));
  EXPECT_EQ(app.shows.load(), 1);
  EXPECT_EQ(app.focuses.load(), 1);

  FakeApp quiet;
  handle_launch_args(quiet, {"/bin/p", "--flag"});
  EXPECT_TRUE(quiet.events().empty());
  EXPECT_EQ(quiet.shows.load(), 0);

  // With no main window the link is still emitted, but nothing is shown.
  FakeApp no_window;
  no_window.main_window = false;
  handle_launch_args(no_window, {"penmoor://x"});
  EXPECT_EQ(no_window.events().size(), 1u);
  EXPECT_EQ(no_window.shows.load(), 0);
}

TEST(DebugList, EscapesLikeADebugPrint) {
  EXPECT_EQ(debug_list({}), "[]");
  EXPECT_EQ(debug_list({"/bin/p", "a\"b", "c\\d", "e\nf"}),
            "[\"/bin/p\", \"a\\\"b\", \"c\\\\d\", \"e\\nf\"]");
  // Every control character, DELETE too; invalid UTF-8 replaced.
  EXPECT_EQ(debug_list({"\x1b[0m\x7f\t", "\xff"}), "[\"\\u001b[0m\\u007f\\t\", \"\xEF\xBF\xBD\"]");
}

// The exit flow keeps process-wide state, so its cases run in one test.
TEST(ExitFlow, HeldBackRequestsArmOneExitThread) {
  // The delay is 200 ms; the 600 ms sleep further down leaves room for the exit thread to fire.
  set_exit_delay_for_tests(200);
  FakeApp app;

  // A request that already carries an exit code passes straight through: nothing is prevented and
  // no event is sent.
  RunEvent with_code{RunEvent::Kind::ExitRequested, 0};
  on_run_event(app, with_code);
  EXPECT_FALSE(with_code.exit_prevented);
  EXPECT_TRUE(app.events().empty());

  RunEvent other{RunEvent::Kind::Other, std::nullopt};
  on_run_event(app, other);
  EXPECT_FALSE(other.exit_prevented);

  app.webview_window = false;
  RunEvent no_window{RunEvent::Kind::ExitRequested, std::nullopt};
  on_run_event(app, no_window);
  EXPECT_FALSE(no_window.exit_prevented);
  EXPECT_TRUE(app.events().empty());
  app.webview_window = true;

  // EXIT_REQUESTED is process-wide, so it must still be unset here; any other test that set it
  // would break this step.
  ASSERT_FALSE(EXIT_REQUESTED.load());
  RunEvent first{RunEvent::Kind::ExitRequested, std::nullopt};
  on_run_event(app, first);
  RunEvent second{RunEvent::Kind::ExitRequested, std::nullopt};
  on_run_event(app, second);
  EXPECT_TRUE(first.exit_prevented);
  EXPECT_TRUE(second.exit_prevented);
  EXPECT_TRUE(EXIT_REQUESTED.load());
  auto ev = app.events();
  // Each held-back request emits its own event, yet the exit codes checked below show that only
  // one exit ran.
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].first, "app://exit-requested");
  EXPECT_TRUE(ev[0].second.is_null());

  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(app.exit_codes(), std::vector<int>{0});  // one thread, code 0
}

class SetupTest : public testing::DataHomeTest {
 protected:
  // The maintenance thread must not outlive the data folder it walks, nor
  // run into the next test's system.
  void TearDown() override {
    // Waiting first keeps the maintenance walk from touching a data folder that TearDown removes.
    wait_for_maintenance();
    testing::DataHomeTest::TearDown();
  }
};

TEST_F(SetupTest, PreparesDataFolderAndDatabase) {
  FakeApp app;
  ASSERT_TRUE(setup_app(app, {"/bin/penmoor"}).ok());
  EXPECT_TRUE(fs::is_directory(data_dir()));
}

TEST_F(SetupTest, SchemeFailureAbortsAndDataFolderFailureDoesNot) {
  FakeApp app;
  // A failing scheme registration stops setup before the data folder is made, so the folder must
  // not exist afterwards.
  app.scheme_status = make_error("cannot register");
  auto st = setup_app(app, {"/bin/penmoor"});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text, "cannot register");
  EXPECT_FALSE(fs::exists(data_dir()));

  FakeApp ok_app;
  // A plain file sitting where the data folder belongs makes the folder impossible to create, yet
  // setup still reports success.
  testing::write_all(root() / "Penmoor Notes", "blocks the folder");
  EXPECT_TRUE(setup_app(ok_app, {"/bin/penmoor"}).ok());
}

}  // namespace
}  // namespace penmoor
