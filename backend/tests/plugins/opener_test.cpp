/*
 * Tests the opener plugin's URL filter against the built-in opener scope, and checks that the
 * plugin's open_url command passes only permitted URLs to the system callback it is given. The
 * scope comes from the resolved grant table, so these cases follow its mailto, tel, http and https
 * entries.
 */
#include "plugins/opener.h"

#include <gtest/gtest.h>

#include "plugins/plugin_host.h"

namespace penmoor::shell {
namespace {

// Looks up the opener entry with at(), so the test throws rather than continuing if the grant
// table has no global opener scope.
const ScopeEntries& opener_scope() { return builtin_grants().global_scopes.at("opener"); }

// The cases expect the scheme to match in any case, a host to follow "//", and a URL to be refused
// for any space, newline, leading character, missing scheme or scheme without "//".
TEST(OpenerScope, OnlyWebMailAndPhoneLinks) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.com/a?b#c", true},
      {"http://example.com", true},
      {"HTTPS://Example.com/", true},
      {"https://user@host:8080/x", true},
      {"mailto:someone@example.com", true},
      {"tel:+441234567", true},
      {"file:///etc/passwd", false},
      {"FILE:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"ftp://example.com/x", false},
      {"penmoor://note", false},
      {"//example.com/x", false},
      {"/relative/path", false},
      {"relative.html", false},
      {"example.com", false},
      {"", false},
      {"https://", false},
      {"https:example.com", false},
      {"https://:80/", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n", false},
      {" https://example.com", false},
      {"1http://example.com", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(opener_url_allowed(c.url, opener_scope()), c.allowed) << c.url;
}

// Adding a deny entry to a copy of the scope overrides the https allow entry for that one host and
// leaves other https hosts allowed.
TEST(OpenerScope, DeniedEntriesWin) {
  ScopeEntries scope = opener_scope();
  scope.deny.push_back(Json{{"url", "https://blocked.example/*"}});
  EXPECT_FALSE(opener_url_allowed("https://blocked.example/x", scope));
  EXPECT_TRUE(opener_url_allowed("https://fine.example/x", scope));
}

// The callback records each URL it receives. The final check proves that the refused file URL, the
// call with an extra "with" argument and the non-string url never reached it.
TEST(OpenerPlugin, HandsOnlyAllowedUrlsToTheSystem) {
  PluginHost host(builtin_grants());
  std::vector<std::string> opened;
  add_opener_plugin(host, opener_scope(), [&](const std::string& url) -> Status {
    opened.push_back(url);
    return ok_status();
  });
  const CallContext main{"main", CallOrigin::kAppAssets};
  EXPECT_TRUE(host.invoke("plugin:opener|open_url", {{"url", "https://example.com"}}, main).ok());
  auto refused = host.invoke("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}, main);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text, "Not allowed to open url file:///etc/passwd");
  EXPECT_FALSE(host.invoke("plugin:opener|open_url",
                           {{"url", "https://example.com"}, {"with", "/bin/sh"}}, main)
                   .ok());
  EXPECT_FALSE(host.invoke("plugin:opener|open_url", {{"url", 5}}, main).ok());
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com"});
}

}  // namespace
}  // namespace penmoor::shell
