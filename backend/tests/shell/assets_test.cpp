// The embedded asset tables: the real page and a fixture with every file type.
#include "config/assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "config/app_context.h"

namespace penmoor {
std::span<const Asset> fixture_assets();
}

namespace penmoor::testing {
namespace {

namespace fs = std::filesystem;

std::string read_file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file under `dist` is in the table under "/" + its relative path,
// byte for byte, and the table holds nothing else.
void expect_round_trip(const AssetTable& table, const fs::path& dist) {
  std::set<std::string> keys;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    const std::string key = "/" + fs::relative(e.path(), dist).generic_string();
    keys.insert(key);
    const Asset* a = table.find(key);
    ASSERT_NE(a, nullptr) << key;
    EXPECT_EQ(a->path, key);
    const std::string want = read_file_bytes(e.path());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a->bytes.data()), a->bytes.size()), want)
        << key;
  }
  EXPECT_EQ(table.entries().size(), keys.size());
}

TEST(AssetTable, RealPageRoundTripsByteForByte) {
  AppContext ctx = build_context();
  expect_round_trip(ctx.assets, PENMOOR_FRONTEND_DIST);
  const Asset* index = ctx.assets.find("/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->mime, "text/html");
  EXPECT_NE(
      std::string_view(reinterpret_cast<const char*>(index->bytes.data()), index->bytes.size())
          .find("<title>Penmoor</title>"),
      std::string_view::npos);
}

TEST(AssetTable, FixtureRoundTripsIncludingEmptyAndOddNames) {
  expect_round_trip(AssetTable(fixture_assets()), PENMOOR_FIXTURE_DIST);
  const Asset* empty = AssetTable(fixture_assets()).find("/assets/nested/empty.txt");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->bytes.size(), 0u);
}

TEST(AssetTable, MimeTypesByExtension) {
  const AssetTable table(fixture_assets());
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/mod.js", "text/javascript"},
      {"/assets/lib.mjs", "text/javascript"},
      {"/assets/style.css", "text/css"},
      {"/assets/data.json", "application/json"},
      {"/assets/icon.svg", "image/svg+xml"},
      {"/assets/pixel.png", "image/png"},
      {"/assets/font.woff2", "font/woff2"},
      {"/assets/nested/empty.txt", "text/plain"},
      {"/assets/nested/with space.BIN", "application/octet-stream"},
  };
  for (const auto& [path, mime] : cases) {
    const Asset* a = table.find(path);
    ASSERT_NE(a, nullptr) << path;
    EXPECT_EQ(a->mime, mime) << path;
  }
}

TEST(AssetTable, MissingPathsFindNothing) {
  const AssetTable table(fixture_assets());
  for (const char* path : {"/pmr.ico", "", "/", "index.html", "/INDEX.HTML", "/assets", "/assets/",
                           "/assets/mod.js/", "/assets/../index.html", "/zzz"})
    EXPECT_EQ(table.find(path), nullptr) << path;
  EXPECT_EQ(AssetTable().find("/index.html"), nullptr);
}

TEST(AppContext, OneMainWindowAndThePenmoorScheme) {
  AppContext ctx = build_context();
  EXPECT_EQ(ctx.identifier, "com.penmoornotes.app");
  EXPECT_EQ(ctx.version, "2.0.0");
  ASSERT_EQ(ctx.windows.size(), 1u);
  const WindowConfig& w = ctx.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Penmoor");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.width, 1000.0);
  EXPECT_EQ(w.height, 700.0);
  EXPECT_EQ(w.min_width, 850.0);
  EXPECT_EQ(w.min_height, 300.0);
  EXPECT_TRUE(w.devtools);
  EXPECT_EQ(ctx.deep_link_schemes, std::vector<std::string>{"penmoor"});
}

}  // namespace
}  // namespace penmoor::testing
