// The mode the page mirrored in its web storage, read before the window
// exists.
#include "shell/start_mode.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>

#include "test_support.h"

namespace penmoor::shell {
namespace {

namespace fs = std::filesystem;

// Follows each ASCII byte with a zero byte. For example, "true" becomes the 8 bytes t\0r\0u\0e\0.
// The result is correct only for ASCII input.
std::string utf16le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

// Web storage as the web view keeps it: one table of keys and UTF-16 values.
void write_storage(const fs::path& file, const std::string& schema,
                   const std::optional<std::string>& dark_mode) {
  fs::create_directories(file.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  const std::pair<std::string, std::optional<std::string>> items[] = {
      {"penmoor.theme", "Mountain"}, {"penmoor.darkMode", dark_mode}};
  for (const auto& [key, value] : items) {
    if (!value || schema.find("ItemTable") == std::string::npos) continue;
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO ItemTable VALUES (?1, ?2)", -1, &st, nullptr),
              SQLITE_OK);
    const std::string blob = utf16le(*value);
    sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    // The value is bound as a blob, so the UTF-16 bytes are stored exactly as they are.
    sqlite3_bind_blob(st, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
}

constexpr const char* kSchema =
    "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON "
    "CONFLICT FAIL);";

// Only the exact text "true" means dark, and any other text means light. A missing item, table or
// file gives nullopt.
TEST(StartMode, TheMirroredItemDecidesWhenItCanBeRead) {
  struct Case {
    const char* what;
    std::optional<std::string> schema;  // none: no storage file at all
    std::optional<std::string> dark_mode;
    std::optional<bool> expected;
  } cases[] = {
      {"dark", kSchema, "true", true},
      {"light", kSchema, "false", false},
      {"any other text is light", kSchema, "TRUE", false},
      {"no item", kSchema, std::nullopt, std::nullopt},
      {"no storage yet", std::nullopt, std::nullopt, std::nullopt},
      {"another table", "CREATE TABLE Other (k TEXT);", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    penmoor::testing::TempDir tmp;
    if (c.schema) write_storage(app_web_storage_file(tmp.path()), *c.schema, c.dark_mode);
    EXPECT_EQ(mirrored_dark_mode(tmp.path()), c.expected);
  }
}

TEST(StartMode, ReadingLeavesTheStorageAsItWas) {
  penmoor::testing::TempDir tmp;
  const fs::path file = app_web_storage_file(tmp.path());
  write_storage(file, kSchema, "true");
  // An unchanged modification time and a single file in the folder show the read neither wrote to
  // the file nor left a journal or other side file.
  const auto before = fs::last_write_time(file);
  EXPECT_EQ(mirrored_dark_mode(tmp.path()), true);
  EXPECT_EQ(fs::last_write_time(file), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
  // Not a database at all: nothing is known, and nothing is changed.
  penmoor::testing::write_all(file, "not a database");
  EXPECT_EQ(mirrored_dark_mode(tmp.path()), std::nullopt);
  EXPECT_EQ(penmoor::testing::read_all(file), "not a database");
}

}  // namespace
}  // namespace penmoor::shell
