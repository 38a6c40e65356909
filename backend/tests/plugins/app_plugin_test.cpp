/*
 * Checks that the app plugin, once added to a host whose grants allow its version, identifier and
 * name commands, answers each from the loaded app config when called from the main window with an
 * app-assets origin.
 */
#include "plugins/app_plugin.h"

#include <gtest/gtest.h>

#include "config/permissions.h"
#include "plugins/plugin_host.h"

namespace penmoor::shell {
namespace {

TEST(AppPlugin, AnswersIdentity) {
  auto c = load_app_config();
  ASSERT_TRUE(c.ok()) << c.error().text;
  ResolvedGrants grants;
  grants.allowed["plugin:app|version"] = {Grant{true, {"main"}, {}}};
  grants.allowed["plugin:app|identifier"] = {Grant{true, {"main"}, {}}};
  grants.allowed["plugin:app|name"] = {Grant{true, {"main"}, {}}};
  PluginHost host(grants);
  add_app_plugin(host, *c);
  // The caller's name is the same "main" that each grant lists, and the origin marks the call as
  // coming from the app's own assets.
  CallContext main{"main", CallOrigin::kAppAssets};
  EXPECT_EQ(*host.invoke("plugin:app|version", Json::object(), main), Json("2.0.0"));
  EXPECT_EQ(*host.invoke("plugin:app|identifier", Json::object(), main),
            Json("com.penmoornotes.app"));
  EXPECT_EQ(*host.invoke("plugin:app|name", Json::object(), main), Json("penmoor"));
}

}  // namespace
}  // namespace penmoor::shell
