/*
 * Drives the GUI-free plugins through one host with the built-in grants, the way the page calls
 * them. The app plugin answers its version, and the store plugin loads a settings file, sets a key
 * and saves it under the data home. The opener hands allowed URLs to the injected callback. The
 * updater's commands are only checked to route, its options are compared with the config, and no
 * fs plugin is registered.
 */
#include "plugins/gui_free_plugins.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace penmoor::shell {
namespace {

class GuiFreePluginsTest : public penmoor::testing::DataHomeTest {};

TEST_F(GuiFreePluginsTest, ThePagesCallsReachTheirPlugins) {
  auto config = load_app_config();
  ASSERT_TRUE(config.ok()) << config.error().text;
  PluginHost host(builtin_grants());
  std::vector<std::string> opened;
  // The callback records each URL it is handed instead of opening it, so the test can see which
  // ones got through.
  auto plugins = add_gui_free_plugins(host, *config, [&](const std::string& url) -> Status {
    opened.push_back(url);
    return ok_status();
  });
  ASSERT_TRUE(plugins.ok()) << plugins.error().text;
  const CallContext main{"main", CallOrigin::kAppAssets};

  EXPECT_EQ(*host.invoke("plugin:app|version", Json::object(), main), Json("2.0.0"));
  // load answers a resource id that the later set and save calls pass back as rid.
  auto rid = host.invoke("plugin:store|load", {{"path", "settings.json"}}, main);
  ASSERT_TRUE(rid.ok()) << rid.error().text;
  ASSERT_TRUE(
      host.invoke("plugin:store|set", {{"rid", *rid}, {"key", "theme"}, {"value", "Aurora"}}, main)
          .ok());
  ASSERT_TRUE(host.invoke("plugin:store|save", {{"rid", *rid}}, main).ok());
  // The saved file lands in a folder named by the app identifier under the data home root.
  auto file = root() / "com.penmoornotes.app" / "settings.json";
  EXPECT_EQ(*parse_json(penmoor::testing::read_all(file)), Json::parse(R"({"theme":"Aurora"})"));

  EXPECT_TRUE(host.invoke("plugin:opener|open_url", {{"url", "mailto:a@b.c"}}, main).ok());
  // The javascript: URL is refused before the callback, so only the mailto URL is recorded.
  EXPECT_FALSE(host.invoke("plugin:opener|open_url", {{"url", "javascript:x"}}, main).ok());
  EXPECT_EQ(opened, std::vector<std::string>{"mailto:a@b.c"});

  // The updater's commands are there (not called: a configured build would
  // reach its real update host).
  for (const char* name : {"plugin:updater|check", "plugin:updater|download_and_install"})
    EXPECT_TRUE(host.route(name, main).ok()) << name;
  EXPECT_EQ(plugins->updater->options().current_version.text(), "2.0.0");
  EXPECT_EQ(plugins->updater->options().endpoints, config->updater().endpoints);
  EXPECT_FALSE(host.has_plugin("fs"));
}

}  // namespace
}  // namespace penmoor::shell
