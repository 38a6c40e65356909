/*
 * Tests StoreRegistry, the on-disk key/value stores opened by relative path under a base folder
 * and addressed by an integer resource id, and the store plugin that exposes it to the page. The
 * tests cover key order and round trips, automatic saving, replacing the file with a new one on
 * each write, rollback on a failed write, merging defaults, setting unreadable files aside,
 * keeping paths inside the base folder, and the argument and permission errors that the plugin's
 * commands return.
 */
#include "plugins/store.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <functional>

#include "plugins/permission_check.h"
#include "plugins/plugin_host.h"
#include "test_os.h"
#include "test_support.h"

namespace penmoor::shell {
namespace {

using penmoor::testing::read_all;
using penmoor::testing::TempDir;
using penmoor::testing::write_all;
namespace fs = std::filesystem;

const CallContext kMain{"main", CallOrigin::kAppAssets};

// Sorted so that comparisons do not depend on the order the directory lists its entries.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A zero id is flagged as a failure but still returned, so the caller's comparison goes ahead.
uint64_t inode_of(const fs::path& p) {
  const uint64_t id = testing::file_id(p);
  EXPECT_NE(id, 0u) << p;
  return id;
}

// Keys keep the order they were first set in. Setting darkMode again changes its value but not its
// position, as the file text and keys() both show.
TEST(Store, RoundTripThroughTheFile) {
  TempDir tmp;
  const fs::path base = tmp.path() / "com.penmoornotes.app";
  {
    StoreRegistry stores(base);
    auto rid = stores.load("settings.json", Json::object(), true);
    ASSERT_TRUE(rid.ok()) << rid.error().text;
    EXPECT_EQ(*stores.get(*rid, "darkMode"), Json(nullptr));
    EXPECT_FALSE(*stores.has(*rid, "darkMode"));
    ASSERT_TRUE(stores.set(*rid, "darkMode", true).ok());
    ASSERT_TRUE(stores.set(*rid, "theme", "Eclipse").ok());
    ASSERT_TRUE(stores.set(*rid, "Sort", "Manual").ok());
    ASSERT_TRUE(stores.set(*rid, "darkMode", false).ok());
    ASSERT_TRUE(stores.save(*rid).ok());
    // The same path is the same store.
    EXPECT_EQ(*stores.load("settings.json", Json::object(), true), *rid);
    EXPECT_EQ(stores.find("settings.json"), *rid);
    EXPECT_EQ(stores.find("other.json"), std::nullopt);
  }
  EXPECT_EQ(names_in(base), std::vector<std::string>{"settings.json"});
  auto on_disk = parse_json(read_all(base / "settings.json"));
  ASSERT_TRUE(on_disk.ok());
  EXPECT_EQ(to_json_text(*on_disk), R"({"darkMode":false,"theme":"Eclipse","Sort":"Manual"})");

  StoreRegistry again(base);
  auto rid = again.load("settings.json", Json::object(), true);
  ASSERT_TRUE(rid.ok());
  EXPECT_EQ(*again.get(*rid, "theme"), Json("Eclipse"));
  EXPECT_EQ(*again.length(*rid), 3);
  EXPECT_EQ(*again.keys(*rid), Json::parse(R"(["darkMode","theme","Sort"])"));
  EXPECT_EQ(*again.values(*rid), Json::parse(R"([false,"Eclipse","Manual"])"));
  EXPECT_EQ(*again.entries(*rid),
            Json::parse(R"([["darkMode",false],["theme","Eclipse"],["Sort","Manual"]])"));
  EXPECT_TRUE(*again.remove(*rid, "Sort"));
  EXPECT_FALSE(*again.remove(*rid, "Sort"));
  ASSERT_TRUE(again.clear(*rid).ok());
  // With automatic saving on, clear writes the empty object to disk at once.
  EXPECT_EQ(read_all(base / "settings.json"), "{}");
}

// A changed inode after the second set shows the file was replaced, not rewritten in place. The
// listing that follows shows no temporary file was left beside it.
TEST(Store, EveryChangeReplacesTheFileWhole) {
  TempDir tmp;
  StoreRegistry stores(tmp.path());
  auto rid = stores.load("settings.json", Json::object(), true);
  ASSERT_TRUE(rid.ok());
  ASSERT_TRUE(stores.set(*rid, "a", 1).ok());
  // With automatic saving the change is on disk without a save.
  EXPECT_EQ(*parse_json(read_all(tmp.path() / "settings.json")), Json::parse(R"({"a":1})"));
  ino_t before = inode_of(tmp.path() / "settings.json");
  ASSERT_TRUE(stores.set(*rid, "b", 2).ok());
  // A new file renamed over the old one, not the old one rewritten in place.
  EXPECT_NE(inode_of(tmp.path() / "settings.json"), before);
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"settings.json"});
}

TEST(Store, AFailedWriteLeavesFileAndValueAsTheyWere) {
  TempDir tmp;
  StoreRegistry stores(tmp.path());
  auto rid = stores.load("settings.json", Json::object(), true);
  ASSERT_TRUE(rid.ok());
  ASSERT_TRUE(stores.set(*rid, "theme", "Default").ok());
  const std::string before = read_all(tmp.path() / "settings.json");

  // A file-size limit makes the temporary file's write fail part-way.
#ifdef _WIN32
  GTEST_SKIP() << "not on Windows: " << testing::kNoRlimits;
#else
  // Ignoring SIGXFSZ makes writes past the limit fail with an error instead of ending the test
  // process. Sixteen bytes is far below the 4096-character value being written.
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Status st = stores.set(*rid, "theme", std::string(4096, 'x'));
  // The limit and handler are restored before any ASSERT, since a failing ASSERT returns early and
  // would otherwise leave them in place for later tests.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);

  // Besides the error, the old file text, the old in-memory value and a folder with no leftover
  // temporary file must all survive.
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().text.find("failed to save store"), std::string::npos) << st.error().text;
  EXPECT_EQ(read_all(tmp.path() / "settings.json"), before);
  EXPECT_EQ(*stores.get(*rid, "theme"), Json("Default"));
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"settings.json"});
#endif
}

// The store's subfolder is created on save. Before that, set changes only memory.
TEST(Store, WithoutAutomaticSavingOnlySaveWrites) {
  TempDir tmp;
  StoreRegistry stores(tmp.path());
  auto rid = stores.load("prefs/ui.json", Json::object(), false);
  ASSERT_TRUE(rid.ok()) << rid.error().text;
  ASSERT_TRUE(stores.set(*rid, "k", "v").ok());
  EXPECT_FALSE(fs::exists(tmp.path() / "prefs" / "ui.json"));
  ASSERT_TRUE(stores.save(*rid).ok());
  EXPECT_EQ(*parse_json(read_all(tmp.path() / "prefs" / "ui.json")), Json::parse(R"({"k":"v"})"));
}

// Values in the file override the defaults, and defaults fill in keys the file lacks. Reset writes
// the defaults out, because automatic saving is on. After close the id no longer resolves.
TEST(Store, DefaultsResetAndReload) {
  TempDir tmp;
  write_all(tmp.path() / "settings.json", R"({"theme": "Cherry"})");
  StoreRegistry stores(tmp.path());
  auto rid =
      stores.load("settings.json", Json::parse(R"({"theme":"Default","spellCheck":true})"), true);
  ASSERT_TRUE(rid.ok());
  EXPECT_EQ(*stores.get(*rid, "theme"), Json("Cherry"));
  EXPECT_EQ(*stores.get(*rid, "spellCheck"), Json(true));
  write_all(tmp.path() / "settings.json", R"({"theme": "Mountain"})");
  ASSERT_TRUE(stores.reload(*rid).ok());
  EXPECT_EQ(*stores.get(*rid, "theme"), Json("Mountain"));
  ASSERT_TRUE(stores.reset(*rid).ok());
  EXPECT_EQ(*parse_json(read_all(tmp.path() / "settings.json")),
            Json::parse(R"({"theme":"Default","spellCheck":true})"));
  ASSERT_TRUE(stores.close(*rid).ok());
  EXPECT_FALSE(stores.get(*rid, "theme").ok());
}

// What a store file can hold that is no store: each is kept aside under a
// name beside it, the store starts from the defaults and the next change
// writes a valid file.
struct UnreadableCase {
  const char* what;
  std::function<void(const fs::path&)> make;
  // Checks that what was there is now at the kept name.
  std::function<void(const fs::path&)> kept;
};

// Each text case writes the given text and later expects the same bytes at the kept name. The
// folder case checks that a file inside it moved along with it.
std::vector<UnreadableCase> unreadable_cases() {
  auto text_file = [](const char* what, std::string text) {
    return UnreadableCase{what, [text](const fs::path& p) { write_all(p, text); },
                          [text](const fs::path& p) { EXPECT_EQ(read_all(p), text); }};
  };
  return {
      text_file("not JSON", "{not json"),
      text_file("an empty file", ""),
      text_file("JSON that is not an object", "[1,2]"),
      {"a folder",
       [](const fs::path& p) {
         fs::create_directory(p);
         write_all(p / "inside.txt", "kept");
       },
       [](const fs::path& p) { EXPECT_EQ(read_all(p / "inside.txt"), "kept"); }},
  };
}

TEST(Store, AnUnreadableFileIsKeptAsideAndTheStoreStartsFromTheDefaults) {
  for (const auto& c : unreadable_cases()) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const fs::path file = tmp.path() / "settings.json";
    c.make(file);
    StoreRegistry stores(tmp.path());
    auto rid = stores.load("settings.json", Json::parse(R"({"theme":"Default"})"), true);
    ASSERT_TRUE(rid.ok()) << rid.error().text;
    EXPECT_EQ(*stores.entries(*rid), Json::parse(R"([["theme","Default"]])"));
    // Only the kept file is present. No new store file exists until the first change is written.
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"settings.json.unreadable"});
    c.kept(tmp.path() / "settings.json.unreadable");

    ASSERT_TRUE(stores.set(*rid, "Sort", "Manual").ok());
    EXPECT_EQ(*parse_json(read_all(file)), Json::parse(R"({"theme":"Default","Sort":"Manual"})"));

    // After a restart the change is there.
    StoreRegistry again(tmp.path());
    auto rid2 = again.load("settings.json", Json::object(), true);
    ASSERT_TRUE(rid2.ok()) << rid2.error().text;
    EXPECT_EQ(*again.get(*rid2, "Sort"), Json("Manual"));
  }
}

// The first kept name is already taken, so the next file goes to the "-2" suffix. With every
// suffix from -3 through -100 filled, the search gives up, the load fails and the file stays in
// place.
TEST(Store, AKeptFileIsNeverReplacedByALaterOne) {
  TempDir tmp;
  const fs::path file = tmp.path() / "settings.json";
  write_all(tmp.path() / "settings.json.unreadable", "first");
  write_all(file, "{second");
  {
    StoreRegistry stores(tmp.path());
    ASSERT_TRUE(stores.load("settings.json", Json::object(), true).ok());
  }
  EXPECT_EQ(read_all(tmp.path() / "settings.json.unreadable"), "first");
  EXPECT_EQ(read_all(tmp.path() / "settings.json.unreadable-2"), "{second");

  // With every name beside it taken, the file stays where it is, unchanged,
  // and the store does not open.
  for (int n = 3; n <= 100; ++n)
    write_all(tmp.path() / ("settings.json.unreadable-" + std::to_string(n)), "taken");
  write_all(file, "{third");
  StoreRegistry stores(tmp.path());
  auto rid = stores.load("settings.json", Json::object(), true);
  ASSERT_FALSE(rid.ok());
  EXPECT_EQ(rid.error().text.rfind("failed to read store ", 0), 0u) << rid.error().text;
  EXPECT_EQ(read_all(file), "{third");
}

// Unlike a first load, a failed reload neither resets the values nor moves the file aside.
TEST(Store, AFileMadeUnreadableAfterLoadingFailsReloadAndKeepsTheValues) {
  TempDir tmp;
  write_all(tmp.path() / "settings.json", R"({"theme":"Eclipse"})");
  StoreRegistry stores(tmp.path());
  auto rid = stores.load("settings.json", Json::object(), true);
  ASSERT_TRUE(rid.ok());
  write_all(tmp.path() / "settings.json", "{not json");
  auto st = stores.reload(*rid);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text.rfind("failed to read store ", 0), 0u) << st.error().text;
  EXPECT_EQ(*stores.get(*rid, "theme"), Json("Eclipse"));
  EXPECT_EQ(read_all(tmp.path() / "settings.json"), "{not json");
}

// Refused paths are empty, absolute, escaping through "..", starting with "./", ending in a slash,
// or holding a NUL byte. Giving the NUL string an explicit length of 3 keeps the byte that a C
// string would cut off.
TEST(Store, PathsStayInsideTheDataFolder) {
  TempDir tmp;
  StoreRegistry stores(tmp.path() / "app");
  for (const char* bad :
       {"", "/etc/penmoor.json", "../settings.json", "a/../../b.json", "./s.json", "dir/"}) {
    auto rid = stores.load(bad, Json::object(), true);
    EXPECT_FALSE(rid.ok()) << bad;
  }
  EXPECT_FALSE(stores.load(std::string("a\0b", 3), Json::object(), true).ok());
  // Where drives and the drive's root are spelled so (Windows), they leave it too.
  if (testing::kOnWindows) {
    for (const char* bad : {"C:s.json", "C:/s.json", "\\s.json", "\\\\host\\share\\s.json"})
      EXPECT_FALSE(stores.load(bad, Json::object(), true).ok()) << bad;
  }
  EXPECT_FALSE(fs::exists(tmp.path() / "settings.json"));
  EXPECT_FALSE(fs::exists(tmp.path() / "b.json"));
}

TEST(Store, AppDataFolderFollowsXdgDataHome) {
  TempDir tmp;
  const char* old = getenv("XDG_DATA_HOME");
  std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", tmp.path().string().c_str(), 1);
  // The variable is restored before the assertions, so a failing ASSERT cannot leave it pointing
  // at the temporary folder.
  auto dir = app_data_dir("com.penmoornotes.app");
  if (old)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(*dir, tmp.path() / "com.penmoornotes.app");
}

// Drives the commands through the plugin host, using the page's argument names. The error texts
// expected here are those reported for a missing key, a string where an integer is needed, and an
// id with no open store.
TEST(StorePlugin, CommandsAsThePageCallsThem) {
  TempDir tmp;
  StoreRegistry stores(tmp.path());
  PluginHost host(builtin_grants());
  add_store_plugin(host, stores);
  auto call = [&](const char* command, Json args) {
    return host.invoke(std::string("plugin:store|") + command, args, kMain);
  };
  // With no defaults or autosave argument given, load still succeeds and returns an integer id.
  auto rid = call("load", {{"path", "settings.json"}});
  ASSERT_TRUE(rid.ok()) << rid.error().text;
  ASSERT_TRUE(rid->is_number_integer());
  EXPECT_EQ(*call("get_store", {{"path", "settings.json"}}), *rid);
  EXPECT_EQ(*call("get_store", {{"path", "nope.json"}}), Json(nullptr));
  EXPECT_EQ(*call("set", {{"rid", *rid}, {"key", "darkMode"}, {"value", true}}), Json(nullptr));
  EXPECT_EQ(*call("get", {{"rid", *rid}, {"key", "darkMode"}}), Json(true));
  EXPECT_EQ(*call("has", {{"rid", *rid}, {"key", "theme"}}), Json(false));
  EXPECT_EQ(*call("save", {{"rid", *rid}}), Json(nullptr));
  EXPECT_EQ(*call("length", {{"rid", *rid}}), Json(1));
  EXPECT_EQ(*call("delete", {{"rid", *rid}, {"key", "darkMode"}}), Json(true));
  EXPECT_EQ(call("set", {{"rid", *rid}, {"key", "x"}}).error().text,
            "invalid args `value` for command `plugin:store|set`: missing required key value");
  EXPECT_EQ(call("get", {{"rid", "1"}, {"key", "x"}}).error().text,
            "invalid args `rid` for command `plugin:store|get`: invalid type: \"1\", expected an "
            "integer (i64)");
  EXPECT_EQ(call("get", {{"rid", 99}, {"key", "x"}}).error().text,
            "no store is open with resource id 99");
  // Another window cannot reach the store at all.
  EXPECT_FALSE(host.invoke("plugin:store|get", {{"rid", *rid}, {"key", "x"}},
                           {"other", CallOrigin::kAppAssets})
                   .ok());
}

}  // namespace
}  // namespace penmoor::shell
