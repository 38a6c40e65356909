/*
 * Checks that parse_app_config turns the configuration text and a set of build settings into
 * identity, window, package and updater values, and that the semantic-version helpers parse
 * strictly and order versions by precedence. Each test passes kAppConfigJson or a small inline
 * document together with the build settings: a feed host, an updater key and an optional CA file.
 * The updater tests show that endpoints, key and CA path follow the build settings, and that an
 * empty host leaves no endpoints at all.
 */
#include "config/app_config.h"

#include <gtest/gtest.h>

#include "config/config_data.h"
#include "config/semver.h"

namespace penmoor {
namespace {

TEST(AppConfig, IdentityWindowAndPackage) {
  // The second argument is the build settings, here a feed host and an updater key.
  auto c = parse_app_config(kAppConfigJson, {"updates.example.test", "KEY"});
  ASSERT_TRUE(c.ok()) << c.error().text;
  EXPECT_EQ(c->product_name, "penmoor");
  EXPECT_EQ(c->version, "2.0.0");
  EXPECT_EQ(c->identifier, "com.penmoornotes.app");
  ASSERT_EQ(c->windows.size(), 1u);
  const WindowConfig& w = c->windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Penmoor");
  EXPECT_EQ(w.width, 1000.0);
  EXPECT_EQ(w.height, 700.0);
  EXPECT_EQ(w.min_width, 850.0);
  EXPECT_EQ(w.min_height, 300.0);
  EXPECT_FALSE(w.max_width.has_value());
  EXPECT_FALSE(w.max_height.has_value());
  EXPECT_TRUE(w.devtools);
  EXPECT_FALSE(c->csp.has_value());
  EXPECT_EQ(c->frontend_dist, "../../../frontend/dist");
  EXPECT_EQ(c->bundle_icons, (std::vector<std::string>{"icons/icon.png", "icons/icon.ico"}));
  EXPECT_EQ(c->package.name, "penmoor");
  EXPECT_EQ(c->package.version.text(), "2.0.0");
  EXPECT_EQ(c->package.authors, std::vector<std::string>{"you"});
  // The updater compares against the package version: the same as the app's.
  EXPECT_EQ(c->package.version.text(), c->version);
  EXPECT_EQ(c->deep_link_schemes(), std::vector<std::string>{"penmoor"});
}

TEST(AppConfig, UpdaterSettingsComeFromTheBuild) {
  // The host carries a port, and it appears unchanged inside each endpoint URL checked below.
  auto c = parse_app_config(kAppConfigJson, {"updates.example.test:8443", "S0VZ"});
  ASSERT_TRUE(c.ok()) << c.error().text;
  UpdaterSettings u = c->updater();
  EXPECT_EQ(u.endpoints, (std::vector<std::string>{
                             "https://updates.example.test:8443/penmoor-updates/windows.json",
                             "https://updates.example.test:8443/penmoor-updates/latest.json"}));
  EXPECT_EQ(u.pubkey, "S0VZ");
  EXPECT_EQ(u.install_mode, "passive");
  // The updater entry keeps its keys in order.
  std::vector<std::string> keys;
  // Walks the entry's keys in iteration order, so the comparison checks their order and not just
  // that they are present.
  for (auto it = c->plugins["updater"].begin(); it != c->plugins["updater"].end(); ++it)
    keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));

  // Without a host no endpoint is left holding a placeholder.
  auto bare = parse_app_config(kAppConfigJson, {"", ""});
  ASSERT_TRUE(bare.ok());
  EXPECT_TRUE(bare->updater().endpoints.empty());
  EXPECT_EQ(bare->updater().pubkey, "");
  // Searches the serialized plugins text rather than the updater() view, so a leftover in the raw
  // entry would also fail.
  EXPECT_EQ(to_json_text(bare->plugins).find("{update"), std::string::npos);
}

TEST(AppConfig, OnlyTheBuildSettingsGiveTheUpdaterACaFile) {
  // The application's own settings never trust a CA beyond the system's.
  EXPECT_EQ(compiled_build_settings().update_ca_bundle, "");
  auto compiled = load_app_config();
  ASSERT_TRUE(compiled.ok()) << compiled.error().text;
  EXPECT_EQ(compiled->updater().ca_bundle, "");

  // A third build setting supplies the CA path; the host here is an IP address with a port.
  auto c = parse_app_config(kAppConfigJson, {"127.0.0.1:8443", "S0VZ", "/tmp/feed-ca.pem"});
  ASSERT_TRUE(c.ok()) << c.error().text;
  EXPECT_EQ(c->updater().ca_bundle, "/tmp/feed-ca.pem");
  EXPECT_EQ(c->updater().endpoints.front(), "https://127.0.0.1:8443/penmoor-updates/windows.json");
  // The CA is not configuration data: the updater's entry is unchanged.
  EXPECT_FALSE(c->plugins["updater"].contains("caBundle"));
}

TEST(AppConfig, RejectsAnUnparsableVersion) {
  // The top-level version "1" is not a semantic version either, yet the error names only
  // package.version.
  auto c = parse_app_config(R"({"productName":"p","version":"1","identifier":"i",
      "app":{"windows":[]},"package":{"name":"p","version":"two"}})",
                            {});
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().text,
            "invalid application configuration: package.version is not a semantic version: two");
}

TEST(SemVer, ParsesStrictly) {
  // Each accepted string must round-trip: text() returns exactly the input.
  for (const char* good :
       {"2.0.0", "0.0.1", "10.20.30", "1.0.0-alpha.1", "1.0.0+build.5", "1.0.0-rc.1+sha.abc"}) {
    auto v = parse_semver(good);
    ASSERT_TRUE(v) << good;
    EXPECT_EQ(v->text(), good);
  }
  // Rejected forms: too few or too many parts, a leading "v", space or minus, leading zeros
  // (including the numeric prerelease "01"), an empty prerelease or build suffix, an empty
  // identifier between dots, and a non-numeric part.
  for (const char* bad : {"", "2", "2.0", "2.0.0.0", "v2.0.0", "02.0.0", "2.0.0-", "2.0.0-01",
                          "2.0.0+", "2.0.0-a..b", " 2.0.0", "2.0.x", "-1.0.0"})
    EXPECT_FALSE(parse_semver(bad)) << bad;
}

TEST(SemVer, Precedence) {
  // Each is older than the next.
  const char* order[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                         "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                         "1.0.0-rc.1",  "1.0.0",         "1.9.0",
                         "1.10.0",      "2.0.0",         "2.0.1",
                         "2.1.0",       "10.0.0"};
  // Only neighbours are compared, and both directions are checked, so each pair must give opposite
  // signs.
  for (size_t i = 0; i + 1 < std::size(order); ++i) {
    auto a = *parse_semver(order[i]);
    auto b = *parse_semver(order[i + 1]);
    EXPECT_LT(compare_semver(a, b), 0) << order[i] << " < " << order[i + 1];
    EXPECT_GT(compare_semver(b, a), 0) << order[i + 1] << " > " << order[i];
  }
  // Build metadata after "+" does not count toward precedence, so two different texts compare
  // equal.
  EXPECT_EQ(compare_semver(*parse_semver("2.0.0+a"), *parse_semver("2.0.0+b")), 0);
}

}  // namespace
}  // namespace penmoor
