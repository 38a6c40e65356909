/*
 * Tests the permission table compiled into the program: that its embedded JSON matches the data
 * files, which commands it grants per plugin, its global fs and opener scopes, and the permission
 * counts in the manifests. It then checks the call-time rules built on that table.
 * check_plugin_call grants by window label and origin, origin_of classifies page URIs,
 * glob_matches matches window and URL patterns, and PluginHost checks a call before it dispatches
 * it.
 */
#include "config/permissions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "config/config_data.h"
#include "plugins/permission_check.h"
#include "plugins/plugin_host.h"

namespace penmoor::shell {
namespace {

// The only caller the built-in grants serve: the window labelled "main" showing the app's own
// assets.
const CallContext kMain{"main", CallOrigin::kAppAssets};

// Reads a data file relative to this source file's location, so the test must run where the source
// tree is present. A missing file reads as an empty string, which makes the comparison fail.
std::string data_file(const char* name) {
  auto dir = std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "config" / "data";
  std::ifstream in(dir / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ConfigData, CompiledInTextsAreTheDataFiles) {
  // config_data.cpp is generated from data/; a stale copy would ship old grants.
  EXPECT_EQ(kAppConfigJson, data_file("app_config.json"));
  EXPECT_EQ(kCapabilitiesJson, data_file("capabilities.json"));
  EXPECT_EQ(kManifestsJson, data_file("manifests.json"));
}

// 146 is the sum of the per-plugin counts below. Each granted key carries exactly one grant,
// limited to the local origin and the "main" window and to no particular webview.
TEST(PermissionTable, ResolvesTheGrantedKeysPerPlugin) {
  const ResolvedGrants& g = builtin_grants();
  EXPECT_EQ(g.allowed.size(), 146u);
  EXPECT_TRUE(g.denied.empty());
  std::map<std::string, int> per_plugin;
  for (const auto& [key, grants] : g.allowed) {
    auto bar = key.find('|');
    // Cuts the plugin name out of "plugin:<name>|<command>". Index 7 skips the seven characters of
    // "plugin:"; for "plugin:fs|read" bar is 9, giving substr(7, 2), which is "fs".
    ++per_plugin[key.substr(7, bar - 7)];
    ASSERT_EQ(grants.size(), 1u) << key;
    EXPECT_TRUE(grants[0].local) << key;
    EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"}) << key;
    EXPECT_TRUE(grants[0].webviews.empty()) << key;
  }
  const std::map<std::string, int> expected = {{"app", 4},       {"clipboard-manager", 2},
                                               {"deep-link", 1}, {"dialog", 5},
                                               {"event", 4},     {"fs", 27},
                                               {"image", 5},     {"menu", 22},
                                               {"opener", 2},    {"path", 8},
                                               {"process", 1},   {"resources", 1},
                                               {"store", 14},    {"tray", 11},
                                               {"updater", 4},   {"webview", 4},
                                               {"window", 31}};
  EXPECT_EQ(per_plugin, expected);
  for (const char* key : {"plugin:fs|scope-app-index", "plugin:fs|scope-app-recursive",
                          "plugin:webview|internal_toggle_devtools", "plugin:app|shell_version",
                          "plugin:window|internal_toggle_maximize", "plugin:store|get_store"})
    EXPECT_TRUE(g.allowed.count(key)) << key;
}

// Each command list is written in sorted order, and the plugins come in map order. The comparison
// therefore needs the allowed table to iterate its keys in that same sorted order, and any extra
// or missing command fails it.
TEST(PermissionTable, GrantsExactlyTheseCommands) {
  const std::map<std::string, std::vector<std::string>> expected = {
      {"app", {"identifier", "name", "shell_version", "version"}},
      {"clipboard-manager", {"write_html", "write_text"}},
      {"deep-link", {"get_current"}},
      {"dialog", {"ask", "confirm", "message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"fs",
       {"copy_file",
        "create",
        "exists",
        "fstat",
        "ftruncate",
        "lstat",
        "mkdir",
        "open",
        "read",
        "read_dir",
        "read_file",
        "read_text_file",
        "read_text_file_lines",
        "read_text_file_lines_next",
        "remove",
        "rename",
        "scope-app-index",
        "scope-app-recursive",
        "seek",
        "size",
        "stat",
        "truncate",
        "unwatch",
        "watch",
        "write",
        "write_file",
        "write_text_file"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"process", {"restart"}},
      {"resources", {"close"}},
      {"store",
       {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload",
        "reset", "save", "set", "values"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"available_monitors",
        "close",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "maximize",
        "minimize",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "set_fullscreen",
        "start_dragging",
        "theme",
        "title"}},
  };
  std::vector<std::string> want;
  for (const auto& [plugin, commands] : expected)
    for (const auto& c : commands) want.push_back("plugin:" + plugin + "|" + c);
  std::vector<std::string> got;
  for (const auto& [key, grants] : builtin_grants().allowed) got.push_back(key);
  EXPECT_EQ(got, want);
}

// Only fs and opener have global scopes. The fs paths are compared as an ordered list with
// duplicates kept, so the order in which permissions contribute entries is part of what is
// checked.
TEST(PermissionTable, GlobalScopesOfFsAndOpener) {
  const ResolvedGrants& g = builtin_grants();
  ASSERT_EQ(g.global_scopes.size(), 2u);
  std::vector<std::string> fs_paths;
  for (const auto& e : g.global_scopes.at("fs").allow) {
    ASSERT_EQ(e.size(), 1u);
    fs_paths.push_back(e.at("path").get<std::string>());
  }
  const std::vector<std::string> app_rec = {
      "$APPCONFIG",       "$APPCONFIG/**", "$APPDATA",     "$APPDATA/**", "$APPLOCALDATA",
      "$APPLOCALDATA/**", "$APPCACHE",     "$APPCACHE/**", "$APPLOG",     "$APPLOG/**"};
  std::vector<std::string> expected = {
      "$APPCONFIG",      "$APPCONFIG/*",  "$APPDATA",    "$APPDATA/*", "$APPLOCALDATA",
      "$APPLOCALDATA/*", "$APPCACHE",     "$APPCACHE/*", "$APPLOG",    "$APPLOG/*",
      "$DOCUMENT",       "$DOCUMENT/*",   "$APPDATA",    "$APPDATA/*", "$APPCONFIG",
      "$APPDATA",        "$APPLOCALDATA", "$APPCACHE",   "$APPLOG"};
  expected.insert(expected.end(), app_rec.begin(), app_rec.end());
  expected.insert(expected.end(), app_rec.begin(), app_rec.end());
  EXPECT_EQ(fs_paths, expected);
  EXPECT_TRUE(g.global_scopes.at("fs").deny.empty());

  const auto& opener = g.global_scopes.at("opener");
  // Converts the opener allow entries to a JSON array so they can be compared as a whole, in this
  // order.
  EXPECT_EQ(Json(opener.allow), Json::parse(R"([{"url":"mailto:*"},{"url":"tel:*"},
                                                {"url":"http://*"},{"url":"https://*"}])"));
  EXPECT_TRUE(opener.deny.empty());
}

// Parses the embedded manifests directly rather than using the resolved grants, so the check
// covers permissions that no capability grants.
TEST(PermissionTable, ManifestsHoldAnAllowAndDenyPermissionPerCommand) {
  auto manifests = parse_manifests(kManifestsJson);
  ASSERT_TRUE(manifests.ok()) << manifests.error().text;
  // key -> {allow- count, deny- count} of command permissions.
  const std::map<std::string, std::pair<int, int>> expected = {{"clipboard-manager", {6, 6}},
                                                               {"core", {0, 0}},
                                                               {"core:app", {11, 11}},
                                                               {"core:event", {4, 4}},
                                                               {"core:image", {5, 5}},
                                                               {"core:menu", {22, 22}},
                                                               {"core:path", {8, 8}},
                                                               {"core:resources", {1, 1}},
                                                               {"core:tray", {11, 11}},
                                                               {"core:webview", {18, 18}},
                                                               {"core:window", {74, 74}},
                                                               {"deep-link", {4, 4}},
                                                               {"dialog", {5, 5}},
                                                               {"opener", {4, 3}},
                                                               {"process", {2, 2}},
                                                               {"store", {14, 14}},
                                                               {"updater", {4, 4}}};
  for (const auto& [key, counts] : expected) {
    const auto& m = manifests->at(key);
    int allow = 0, deny = 0;
    for (const auto& [id, p] : m.permissions) {
      // An allow- permission is counted only when it names exactly one command or carries allow
      // scope entries. Every deny- permission is counted. For opener the allow count is one above
      // the deny count.
      if (id.rfind("allow-", 0) == 0 && (p.allow_commands.size() == 1 || !p.scope.allow.empty()))
        ++allow;
      if (id.rfind("deny-", 0) == 0) ++deny;
    }
    EXPECT_EQ(allow, counts.first) << key;
    EXPECT_EQ(deny, counts.second) << key;
  }
  EXPECT_EQ(manifests->at("clipboard-manager").permissions.at("deny-read-text").deny_commands,
            std::vector<std::string>{"read_text"});
  EXPECT_EQ(manifests->at("process").default_set,
            (std::vector<std::string>{"allow-exit", "allow-restart"}));
  // Only the size of the core default set is checked, not its members.
  EXPECT_EQ(manifests->at("core").default_set.size(), 9u);
  // fs: 25 command pairs, 3 scopes for each of 25 folders and the fixed ones.
  const auto& fsm = manifests->at("fs");
  EXPECT_EQ(fsm.permissions.count("scope-video-recursive"), 1u);
  EXPECT_EQ(fsm.sets.at("allow-home-write-recursive"),
            (std::vector<std::string>{"write-all", "scope-home-recursive"}));
  // 25 allow/deny pairs give 50, three scopes for each of 25 folders give 75, and 10 fixed scope
  // permissions bring the total to 135. The sets number 25 × 6 + 1 = 151.
  EXPECT_EQ(fsm.permissions.size(), 25u * 2 + 25u * 3 + 10u);
  EXPECT_EQ(fsm.sets.size(), 25u * 6 + 1u);
}

struct CheckCase {
  const char* name;
  CallContext caller;
  bool allowed;
};

// The same rules apply to every command. Only granted names pass, and only for the exact label
// "main" with the app-assets origin. Names without the "plugin:" prefix pass for any caller.
TEST(PermissionCheck, GrantsOnlyTheMainWindowOfTheAppsOwnPage) {
  const CheckCase cases[] = {
      {"plugin:window|close", kMain, true},
      {"plugin:window|destroy", kMain, false},
      {"plugin:window|hide", kMain, false},
      {"plugin:window|set_title", kMain, false},
      {"plugin:process|restart", kMain, true},
      {"plugin:process|exit", kMain, false},
      {"plugin:clipboard-manager|read_text", kMain, false},
      {"plugin:clipboard-manager|write_html", kMain, true},
      {"plugin:store|set", kMain, true},
      {"plugin:updater|download_and_install", kMain, true},
      {"plugin:event|listen", kMain, true},
      {"plugin:deep-link|register", kMain, false},
      {"plugin:opener|open_path", kMain, false},
      // Names match exactly: no case folding, no stray spaces.
      {"plugin:window|Close", kMain, false},
      {"plugin:Window|close", kMain, false},
      {"plugin:window|close ", kMain, false},
      {"plugin:window|", kMain, false},
      // Another window, or a page from elsewhere, gets nothing.
      {"plugin:window|close", {"settings", CallOrigin::kAppAssets}, false},
      {"plugin:store|get", {"main2", CallOrigin::kAppAssets}, false},
      {"plugin:store|get", {"", CallOrigin::kAppAssets}, false},
      {"plugin:store|get", {"main", CallOrigin::kRemote}, false},
      // The back end's commands need no grant.
      {"get_base_dir_path", kMain, true},
      {"save_file", {"other", CallOrigin::kRemote}, true},
  };
  for (const auto& c : cases) {
    Status st = check_plugin_call(builtin_grants(), c.name, c.caller);
    EXPECT_EQ(st.ok(), c.allowed) << c.name << " from " << c.caller.window_label;
  }
}

// There are three distinct rejection texts: nothing grants the command, the window label does not
// match, and the origin is remote.
TEST(PermissionCheck, RejectionTextsSayWhy) {
  const auto& g = builtin_grants();
  EXPECT_EQ(check_plugin_call(g, "plugin:window|destroy", kMain).error().text,
            "plugin:window|destroy not allowed: no permission grants this command");
  EXPECT_EQ(
      check_plugin_call(g, "plugin:window|close", {"other", CallOrigin::kAppAssets}).error().text,
      "plugin:window|close not allowed: the command is not granted to window \"other\"");
  EXPECT_EQ(check_plugin_call(g, "plugin:window|close", {"main", CallOrigin::kRemote}).error().text,
            "plugin:window|close not allowed: the command is not granted to pages from another "
            "origin");
}

// A manifest with only commands and a default set still resolves "p:deny-b", so parsing derives an
// allow- and a deny- permission for each listed command. The window pattern "m*" admits both
// "main" and "m". The denial of b outranks its grant through the default set.
TEST(PermissionCheck, DenialsWinOverGrants) {
  auto manifests =
      parse_manifests(R"({"p": {"commands": ["a", "b"], "default": ["allow-a", "allow-b"]}})");
  ASSERT_TRUE(manifests.ok());
  auto g = resolve_grants(*manifests, R"([{"identifier": "x", "windows": ["m*"],
      "permissions": ["p:default", "p:deny-b"]}])");
  ASSERT_TRUE(g.ok()) << g.error().text;
  EXPECT_TRUE(check_plugin_call(*g, "plugin:p|a", {"main", CallOrigin::kAppAssets}).ok());
  EXPECT_TRUE(check_plugin_call(*g, "plugin:p|a", {"m", CallOrigin::kAppAssets}).ok());
  EXPECT_EQ(check_plugin_call(*g, "plugin:p|b", {"main", CallOrigin::kAppAssets}).error().text,
            "plugin:p|b not allowed: the command is denied");
}

TEST(PermissionCheck, UnknownPermissionsAreErrors) {
  auto manifests = parse_manifests(R"({"p": {"commands": ["a"], "sets": {"loop": ["loop"]}}})");
  ASSERT_TRUE(manifests.ok());
  // These are, in order: a command the plugin lacks, an unknown plugin, a permission without a
  // plugin prefix, a set that names itself, a capability marked non-local, and a capability with
  // no windows.
  const char* const bad[] = {
      R"([{"windows": ["main"], "permissions": ["p:allow-b"]}])",
      R"([{"windows": ["main"], "permissions": ["q:default"]}])",
      R"([{"windows": ["main"], "permissions": ["allow-a"]}])",
      R"([{"windows": ["main"], "permissions": ["p:loop"]}])",
      R"([{"windows": ["main"], "local": false, "permissions": ["p:allow-a"]}])",
      R"([{"permissions": ["p:allow-a"]}])",
  };
  for (const char* caps : bad) EXPECT_FALSE(resolve_grants(*manifests, caps).ok()) << caps;
}

// The origin must be exactly the given base. A query or fragment after it is still local, but a
// longer host, an added port, another scheme, about:blank or an empty URI is remote.
TEST(PermissionCheck, OnlyTheAppsOwnOriginIsLocal) {
  struct Case {
    const char* uri;
    CallOrigin origin;
  } cases[] = {
      {"app://localhost/index.html", CallOrigin::kAppAssets},
      {"app://localhost", CallOrigin::kAppAssets},
      {"app://localhost/?x=1", CallOrigin::kAppAssets},
      {"app://localhost#top", CallOrigin::kAppAssets},
      {"app://localhost.example/index.html", CallOrigin::kRemote},
      {"app://localhost:8080/index.html", CallOrigin::kRemote},
      {"app://other/index.html", CallOrigin::kRemote},
      {"https://localhost/index.html", CallOrigin::kRemote},
      {"about:blank", CallOrigin::kRemote},
      {"", CallOrigin::kRemote},
  };
  for (const auto& c : cases) EXPECT_EQ(origin_of(c.uri, "app://localhost"), c.origin) << c.uri;
}

// Matching is case-sensitive. '*' matches any run of characters, including none, and '?' matches
// exactly one.
TEST(GlobMatch, StarsAndQuestionMarks) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"m*", "main", true},
      {"*", "", true},
      {"m?in", "main", true},
      {"*n", "main", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"https://*", "https://x/y", true},
      {"https://*", "http://x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(glob_matches(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

// Registers handlers directly on the host. The destroy handler fails the test if it is ever
// called, which proves that the permission check runs before dispatch.
TEST(PluginHost, RoutesGrantedCallsOfContainedPluginsOnly) {
  PluginHost host(builtin_grants());
  int closes = 0;
  host.add("window", "close", [&](const Json&, const CallContext&) -> Result<Json> {
    ++closes;
    return Json(nullptr);
  });
  host.add("window", "destroy", [&](const Json&, const CallContext&) -> Result<Json> {
    ADD_FAILURE() << "an ungranted command reached its plugin";
    return Json(nullptr);
  });
  EXPECT_TRUE(host.invoke("plugin:window|close", Json::object(), kMain).ok());
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(host.invoke("plugin:window|destroy", Json::object(), kMain).ok());
  EXPECT_FALSE(
      host.invoke("plugin:window|close", Json::object(), {"x", CallOrigin::kAppAssets}).ok());
  EXPECT_EQ(closes, 1);
  // Granted, but the program has no such plugin.
  EXPECT_EQ(host.invoke("plugin:fs|read_file", Json::object(), kMain).error().text,
            "plugin fs not found");
  EXPECT_EQ(host.invoke("plugin:tray|new", Json::object(), kMain).error().text,
            "plugin tray not found");
  // Granted, contained, but not implemented.
  EXPECT_EQ(host.invoke("plugin:window|maximize", Json::object(), kMain).error().text,
            "command maximize not found in plugin window");
  // Passes the permission check as a back-end command but fails here, because this host has
  // nothing registered under that name.
  EXPECT_FALSE(host.invoke("get_base_dir_path", Json::object(), kMain).ok());
}

}  // namespace
}  // namespace penmoor::shell
