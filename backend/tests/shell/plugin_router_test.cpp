// The routing of the page's plugin calls: the grant check before any plugin,
// the GUI commands on the dispatching thread, the host's plugins on the
// ordered or the blocking lane, plugins the program lacks as unknown.
#include "shell/plugin_router.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "config/permissions.h"
#include "plugins/app_plugin.h"
#include "plugins/permission_check.h"

namespace penmoor::shell {
namespace {

// The caller used unless a test passes another: the "main" window loading the app's own assets.
const CallContext kMain{"main", CallOrigin::kAppAssets};

class RouterTest : public ::testing::Test {
 protected:
  // Both lanes only record their tasks, so nothing dispatched to a lane runs until `call()` or the
  // test invokes it.
  RouterTest()
      : host_(builtin_grants()),
        router_(
            host_, [this](std::function<void()> t) { ordered_.push_back(std::move(t)); },
            [this](std::function<void()> t) { blocking_.push_back(std::move(t)); }) {
    // A constructor cannot use gtest's fatal assertions, hence `EXPECT` and the guard.
    auto config = load_app_config();
    EXPECT_TRUE(config.ok());
    if (config.ok()) add_app_plugin(host_, *config);
    host_.add("updater", "check",
              [](const Json&, const CallContext&) -> Result<Json> { return Json(nullptr); });
    // Marking "updater" blocking sends its calls to `blocking_` instead of `ordered_`.
    router_.mark_blocking("updater");
    // GUI commands that record that they were reached, granted or not.
    for (const char* key : {"window|close", "window|destroy", "process|restart", "process|exit",
                            "clipboard-manager|write_text", "clipboard-manager|read_text"}) {
      std::string k = key;
      const auto bar = k.find('|');
      router_.add_gui(k.substr(0, bar), k.substr(bar + 1),
                      [this, k](const Json&, const CallContext&, PluginAnswer answer) {
                        reached_.push_back(k);
                        answer(Json(nullptr));
                      });
    }
  }

  // The answer given now (GUI commands, refusals) or after running the lanes.
  Result<Json> call(const std::string& name, const CallContext& caller = kMain) {
    std::optional<Result<Json>> got;
    router_.dispatch(name, Json::object(), caller, [&](Result<Json> r) { got = std::move(r); });
    for (auto* lane : {&ordered_, &blocking_}) {
      for (auto& t : *lane) t();
      lane->clear();
    }
    if (!got) return make_error("no answer");
    return std::move(*got);
  }

  PluginHost host_;
  PluginRouter router_;
  std::vector<std::function<void()>> ordered_, blocking_;
  std::vector<std::string> reached_;
};

TEST_F(RouterTest, GrantsDecideBeforeAnyPluginRuns) {
  struct Case {
    const char* name;
    const char* error;  // nullptr: passes
  };
  // A plugin the program lacks is "not found". A known command without a grant is "not allowed". A
  // name missing its plugin or command part is invalid.
  const Case cases[] = {
      {"plugin:window|close", nullptr},
      {"plugin:window|destroy", "plugin:window|destroy not allowed"},
      {"plugin:process|restart", nullptr},
      {"plugin:process|exit", "plugin:process|exit not allowed"},
      {"plugin:clipboard-manager|write_text", nullptr},
      {"plugin:clipboard-manager|read_text", "plugin:clipboard-manager|read_text not allowed"},
      {"plugin:fs|read_file", "plugin fs not found"},
      {"plugin:tray|new", "plugin tray not found"},
      {"plugin:app|no_such", "not allowed"},
      {"plugin:window", "invalid plugin command name plugin:window"},
      {"plugin:|close", "invalid plugin command name"},
  };
  for (const Case& c : cases) {
    auto r = call(c.name);
    if (c.error == nullptr) {
      EXPECT_TRUE(r.ok()) << c.name << ": " << (r.ok() ? "" : r.error().text);
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_NE(r.error().text.find(c.error), std::string::npos)
          << c.name << ": " << r.error().text;
    }
  }
  // Only the granted GUI commands ran; every refusal was decided before any handler.
  EXPECT_EQ(reached_, (std::vector<std::string>{"window|close", "process|restart",
                                                "clipboard-manager|write_text"}));
}

TEST_F(RouterTest, OnlyTheMainWindowsOwnPageIsGranted) {
  // The same granted command is refused for another window label and for a remote origin.
  auto other = call("plugin:window|close", {"settings", CallOrigin::kAppAssets});
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().text,
            "plugin:window|close not allowed: the command is not granted to window \"settings\"");
  auto remote = call("plugin:app|version", {"main", CallOrigin::kRemote});
  ASSERT_FALSE(remote.ok());
  EXPECT_NE(remote.error().text.find("another origin"), std::string::npos);
  EXPECT_TRUE(reached_.empty());
}

// Host plugins are queued instead of run: "app" on the ordered lane and the blocking-marked
// "updater" on the blocking lane.
TEST_F(RouterTest, HostPluginsRunOnTheirLane) {
  std::optional<Result<Json>> version, check;
  router_.dispatch("plugin:app|version", Json::object(), kMain,
                   [&](Result<Json> r) { version = std::move(r); });
  router_.dispatch("plugin:updater|check", Json::object(), kMain,
                   [&](Result<Json> r) { check = std::move(r); });
  // Nothing ran on the dispatching thread.
  EXPECT_FALSE(version.has_value());
  EXPECT_FALSE(check.has_value());
  ASSERT_EQ(ordered_.size(), 1u);
  ASSERT_EQ(blocking_.size(), 1u);
  ordered_[0]();
  blocking_[0]();
  ASSERT_TRUE(version && version->ok());
  EXPECT_EQ(version->value(), "2.0.0");
  ASSERT_TRUE(check && check->ok());
  EXPECT_TRUE(check->value().is_null());
}

}  // namespace
}  // namespace penmoor::shell
