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
// The fixture table the tests build AssetTable from; the round-trip test checks that its entries
// match the files under PENMOOR_FIXTURE_DIST.
std::span<const Asset> fixture_assets();
}

namespace penmoor::testing {
namespace {

namespace fs = std::filesystem;

std::string read_file_bytes(const fs::path& p) {
  // Binary mode keeps the bytes compared exactly as they are on disk.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string bytes_of(const Asset& a) {
  // A failed decompression records a failure and yields an empty string, so the caller's
  // comparison fails too instead of the test stopping.
  auto r = decompress_asset(a);
  EXPECT_TRUE(r.ok()) << a.path;
  return r.ok() ? r.value() : std::string();
}

// Every file under `dist` is in the table under "/" + its relative path,
// byte for byte after decompression, and the table holds nothing else.
void expect_round_trip(const AssetTable& table, const fs::path& dist) {
  // Each file's key is collected so the final count shows the table holds nothing beyond the files
  // on disk.
  std::set<std::string> keys;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    // generic_string gives '/' separators, so keys match the table's form whatever separator the
    // platform uses.
    const std::string key = "/" + fs::relative(e.path(), dist).generic_string();
    keys.insert(key);
    const Asset* a = table.find(key);
    ASSERT_NE(a, nullptr) << key;
    EXPECT_EQ(a->path, key);
    const std::string want = read_file_bytes(e.path());
    // size is the decoded length, checked on its own so a wrong recorded size shows up even when
    // the decoded bytes match.
    EXPECT_EQ(a->size, want.size()) << key;
    EXPECT_EQ(bytes_of(*a), want) << key;
  }
  EXPECT_EQ(table.entries().size(), keys.size());
}

TEST(AssetTable, RealPageRoundTripsByteForByte) {
  // build_context supplies the real asset table, which must match the built page's files one for
  // one.
  AppContext ctx = build_context();
  expect_round_trip(ctx.assets, PENMOOR_FRONTEND_DIST);
  const Asset* index = ctx.assets.find("/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->mime, "text/html");
  EXPECT_NE(bytes_of(*index).find("<title>Penmoor</title>"), std::string::npos);
  // Scripts are served as JavaScript, which module scripts require.
  for (const Asset& a : ctx.assets.entries()) {
    // The length check keeps substr in range; ".mjs" files do not end in ".js" and are covered by
    // the MIME table below.
    if (a.path.size() > 3 && a.path.substr(a.path.size() - 3) == ".js") {
      EXPECT_EQ(a.mime, "text/javascript") << a.path;
    }
  }
}

TEST(AssetTable, StoredCompressedAndSharedWhenEqual) {
  const AssetTable table(fixture_assets());
  // Text compresses; the stored blob is Brotli, not the file.
  const Asset* css = table.find("/assets/style.css");
  ASSERT_NE(css, nullptr);
  // The stored bytes differ from the decoded file, showing the table keeps a compressed blob
  // rather than the file itself.
  EXPECT_NE(
      std::string(reinterpret_cast<const char*>(css->compressed.data()), css->compressed.size()),
      bytes_of(*css));
  const Asset* a = table.find("/assets/twin-a.txt");
  const Asset* b = table.find("/assets/twin-b.txt");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Equal data pointers mean two files with identical content share one stored blob.
  EXPECT_EQ(a->compressed.data(), b->compressed.data());
  EXPECT_EQ(bytes_of(*a), bytes_of(*b));
}

TEST(AssetTable, CorruptBlobIsAnErrorNotGarbage) {
  static const unsigned char kJunk[] = {0xff, 0x00, 0x12, 0x34};
  // Four junk bytes claiming a size of 10 must fail to decode, and the error text names the
  // asset's path.
  const Asset junk{"/junk", "text/plain", {kJunk, sizeof kJunk}, 10};
  auto r = decompress_asset(junk);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "embedded asset /junk is corrupt");
  // A blob that decodes to more than the recorded size is refused too.
  const Asset* css = AssetTable(fixture_assets()).find("/assets/style.css");
  ASSERT_NE(css, nullptr);
  Asset shorter = *css;
  // The copy keeps the same blob; only the recorded size drops by one, below the real decoded
  // length.
  shorter.size = css->size - 1;
  EXPECT_FALSE(decompress_asset(shorter).ok());
}

TEST(AssetTable, FixtureRoundTripsIncludingEmptyAndOddNames) {
  expect_round_trip(AssetTable(fixture_assets()), PENMOOR_FIXTURE_DIST);
  // A zero-byte file still gets an entry, with size 0 and an empty decode.
  const Asset* empty = AssetTable(fixture_assets()).find("/assets/nested/empty.txt");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->size, 0u);
  EXPECT_EQ(bytes_of(*empty), "");
}

TEST(AssetTable, MimeTypesByExtension) {
  const AssetTable table(fixture_assets());
  // The MIME type follows the extension; the .BIN file falls back to application/octet-stream.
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
  // Lookup is exact: no case folding, no trailing slash or ".." normalisation, directories are not
  // entries, and a key must start with '/'.
  for (const char* path : {"/pmr.ico", "", "/", "index.html", "/INDEX.HTML", "/assets", "/assets/",
                           "/assets/mod.js/", "/assets/../index.html", "/zzz"})
    EXPECT_EQ(table.find(path), nullptr) << path;
  // A default-constructed table holds nothing.
  EXPECT_EQ(AssetTable().find("/index.html"), nullptr);
}

TEST(AppContext, BuiltFromTheConfigurationData) {
  AppContext ctx = build_context();
  EXPECT_EQ(ctx.config.identifier, "com.penmoornotes.app");
  EXPECT_EQ(ctx.config.product_name, "penmoor");
  EXPECT_EQ(ctx.config.version, "2.0.0");
  // The package version must agree with the top-level version.
  EXPECT_EQ(ctx.config.package.version.text(), "2.0.0");
  ASSERT_NE(ctx.grants, nullptr);
  // 146 allowed grants and a 32 by 32 icon at four bytes per pixel pin the configuration data as
  // built.
  EXPECT_EQ(ctx.grants->allowed.size(), 146u);
  EXPECT_EQ(ctx.window_icon.size(), 32u * 32u * 4u);
  ASSERT_EQ(ctx.config.windows.size(), 1u);
  const WindowConfig& w = ctx.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Penmoor");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.width, 1000.0);
  EXPECT_EQ(w.height, 700.0);
  EXPECT_EQ(w.min_width, 850.0);
  EXPECT_EQ(w.min_height, 300.0);
  EXPECT_TRUE(w.devtools);
  // The main window has no maximum size.
  EXPECT_FALSE(w.max_width.has_value());
  EXPECT_FALSE(w.max_height.has_value());
  EXPECT_EQ(ctx.config.deep_link_schemes(), std::vector<std::string>{"penmoor"});
}

}  // namespace
}  // namespace penmoor::testing
