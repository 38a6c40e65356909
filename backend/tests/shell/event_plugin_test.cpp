/*
 * Drives EventPlugin through a real PluginRouter the way the page does, dispatching
 * "plugin:event|…" commands as window "main". The fixture gives the router two task runners that
 * run each task at once, so every dispatch has answered before call returns. The plugin's emit
 * callback records each event and payload in emitted_. The tests check listener ids and counts,
 * which targets an emit reaches, and how bad names and targets are refused.
 */
#include "shell/event_plugin.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "config/permissions.h"
#include "plugins/permission_check.h"

namespace penmoor::shell {
namespace {

const CallContext kMain{"main", CallOrigin::kAppAssets};

class EventPluginTest : public ::testing::Test {
 protected:
  EventPluginTest()
      : host_(builtin_grants()),
        router_(
            host_, [](std::function<void()> t) { t(); }, [](std::function<void()> t) { t(); }),
        events_("main", [this](const std::string& event, const Json& payload) {
          emitted_.emplace_back(event, payload);
        }) {
    // add_to hooks the plugin's commands into the router that call dispatches to.
    events_.add_to(router_);
  }

  Result<Json> call(const std::string& command, Json args) {
    std::optional<Result<Json>> got;
    router_.dispatch("plugin:event|" + command, args, kMain,
                     [&](Result<Json> r) { got = std::move(r); });
    // A dispatch that never calls back becomes an error instead of an empty optional.
    if (!got) return make_error("no answer");
    return std::move(*got);
  }

  PluginHost host_;
  PluginRouter router_;
  EventPlugin events_;
  std::vector<std::pair<std::string, Json>> emitted_;
};

TEST_F(EventPluginTest, ListenersAreCountedUntilUnlistenedOrANewDocument) {
  auto first = call("listen", {{"event", "window://close-requested"}});
  auto second = call("listen", {{"event", "window://focus-changed"}});
  ASSERT_TRUE(first.ok() && second.ok());
  // Listener ids count up from 1 across all events.
  EXPECT_EQ(*first, Json(1));
  EXPECT_EQ(*second, Json(2));
  EXPECT_TRUE(events_.listening("window://close-requested"));
  EXPECT_FALSE(events_.listening("window://other"));

  // An id with another event's name is not this listener.
  EXPECT_TRUE(call("unlisten", {{"event", "window://focus-changed"}, {"eventId", 1}}).ok());
  EXPECT_TRUE(events_.listening("window://close-requested"));
  EXPECT_TRUE(call("unlisten", {{"event", "window://close-requested"}, {"eventId", 1}}).ok());
  EXPECT_FALSE(events_.listening("window://close-requested"));

  // forget_listeners drops every listener but not the id counter, so the next id is 3.
  events_.forget_listeners();
  EXPECT_FALSE(events_.listening("window://focus-changed"));
  EXPECT_EQ(*call("listen", {{"event", "x"}}), Json(3));
}

TEST_F(EventPluginTest, EmitsReachOnlyTheOneWindow) {
  struct Case {
    const char* command;
    Json args;
    bool delivered;
    Json payload;
  };
  // A missing payload arrives as null; emit_to takes the label as a string or as {"label": ...},
  // and a target other than "main" still answers null but delivers nothing.
  const Case cases[] = {
      {"emit", {{"event", "a"}, {"payload", {{"k", 1}}}}, true, {{"k", 1}}},
      {"emit", {{"event", "a"}}, true, nullptr},
      {"emit_to", {{"target", "main"}, {"event", "a"}, {"payload", 2}}, true, 2},
      {"emit_to", {{"target", {{"label", "main"}}}, {"event", "a"}}, true, nullptr},
      {"emit_to", {{"target", "other"}, {"event", "a"}}, false, nullptr},
  };
  for (const auto& c : cases) {
    emitted_.clear();
    auto r = call(c.command, c.args);
    ASSERT_TRUE(r.ok()) << c.args.dump() << ": " << r.error().text;
    EXPECT_EQ(*r, Json(nullptr));
    ASSERT_EQ(emitted_.size(), c.delivered ? 1u : 0u) << c.args.dump();
    if (c.delivered) {
      EXPECT_EQ(emitted_[0].first, "a");
      EXPECT_EQ(emitted_[0].second, c.payload) << c.args.dump();
    }
  }
}

TEST_F(EventPluginTest, RejectsBadNamesAndTargets) {
  // The empty name, a space, a dot and angle brackets each fail the same check for listen, emit
  // and unlisten alike.
  const std::pair<const char*, Json> bad_names[] = {
      {"listen", {{"event", ""}}},
      {"listen", {{"event", "a b"}}},
      {"emit", {{"event", "a.b"}}},
      {"unlisten", {{"event", "<x>"}, {"eventId", 1}}},
  };
  for (const auto& [command, args] : bad_names) {
    auto r = call(command, args);
    ASSERT_FALSE(r.ok()) << args.dump();
    EXPECT_EQ(r.error().text, "invalid event name " + args["event"].dump() +
                                  ": only letters, digits, '-', '/', ':' and '_' are allowed");
  }
  // A number is neither a label string nor a label object, so emit_to refuses it and nothing is
  // emitted.
  auto target = call("emit_to", {{"target", 3}, {"event", "a"}});
  ASSERT_FALSE(target.ok());
  EXPECT_EQ(target.error().text,
            "invalid args `target` for command `plugin:event|emit_to`: expected a window label");
  EXPECT_TRUE(emitted_.empty());
}

}  // namespace
}  // namespace penmoor::shell
