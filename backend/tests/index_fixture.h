// A data folder with an index to seed and inspect, for the command-level
// suites (the trash, the structure commands, the dispatcher, maintenance).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "common/json.h"
#include "db/index_db.h"
#include "db/index_rows.h"
#include "dispatch_support.h"
#include "test_support.h"
#include "vault/paths.h"

namespace penmoor::testing {

// A row of the index as stored: display_title is the cached header title
// or none, not the title a listing shows.
using Row = NoteNode;

class IndexTest : public DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    auto b = resolve_base_dir();
    ASSERT_TRUE(b.ok());
    base_ = b.value();
    auto c = open_index_db(base_ / kIndexDbName);
    ASSERT_TRUE(c.ok()) << c.error().text;
  }

  db::Connection db() {
    auto c = open_index_db(base_ / kIndexDbName);
    EXPECT_TRUE(c.ok());
    return std::move(c).value();
  }

  // Normalised path text of a file inside the data folder.
  std::string p(const std::string& rel) const { return normalize_path((base_ / rel).string()); }

  void add_row(const std::string& rel, bool is_dir, std::optional<std::string> accent = {},
               std::optional<std::string> display = {}, std::optional<int64_t> sort = {},
               int64_t mtime = 1000, int64_t ctime = 500) {
    auto c = db();
    auto s = c.prepare(
        "INSERT INTO penmoornotes (path, title, is_dir, parent, accent_color, display_title, "
        "modified_at, created_at, sort_index) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    ASSERT_TRUE(s.ok());
    std::string path = p(rel);
    std::string name = fs::path(path).filename().string();
    std::string title = is_dir ? name : fs::path(path).stem().string();
    ASSERT_TRUE(s->bind(1, path).ok());
    ASSERT_TRUE(s->bind(2, title).ok());
    ASSERT_TRUE(s->bind(3, is_dir).ok());
    ASSERT_TRUE(s->bind(4, parent_of(path)).ok());
    ASSERT_TRUE(s->bind(5, accent).ok());
    ASSERT_TRUE(s->bind(6, display).ok());
    ASSERT_TRUE(s->bind(7, mtime).ok());
    ASSERT_TRUE(s->bind(8, ctime).ok());
    ASSERT_TRUE(s->bind(9, sort).ok());
    ASSERT_TRUE(s->run().ok());
  }

  // A folder or note on disk with its row.
  void add_folder(const std::string& rel, std::optional<std::string> accent = {},
                  std::optional<int64_t> sort = {}) {
    fs::create_directories(base_ / rel);
    add_row(rel, true, accent, std::nullopt, sort);
  }
  void add_note(const std::string& rel, const std::string& body = "<p>x</p>",
                std::optional<std::string> accent = {}, std::optional<std::string> display = {},
                std::optional<int64_t> sort = {}) {
    write_all(base_ / rel, body);
    add_row(rel, false, accent, display, sort);
  }

  // Every row, by path: the stored columns through the db layer's reader,
  // then id and sort_index.
  std::map<std::string, Row> rows() {
    std::map<std::string, Row> out;
    auto c = db();
    auto s =
        c.prepare("SELECT " + std::string(kStoredColumns) + ", id, sort_index FROM penmoornotes");
    EXPECT_TRUE(s.ok());
    while (true) {
      auto r = s->step();
      EXPECT_TRUE(r.ok());
      if (!r.ok() || !r.value()) break;
      auto row = map_stored_row(*s);
      EXPECT_TRUE(row.ok()) << row.error().text;
      if (!row.ok()) break;
      row->id = s->column_int64(8);
      row->sort_index = s->column_opt_int64(9);
      out[row->path] = std::move(row).value();
    }
    return out;
  }

  // The error text of a call that must fail.
  std::string error_of(const std::string& name, Json args) {
    auto r = call(name, std::move(args));
    EXPECT_FALSE(r.ok()) << name << " answered " << (r.ok() ? to_json_text(r.value()) : "");
    return r.ok() ? std::string() : r.error().text;
  }

  // The answer of a call that must succeed.
  Json answer_of(const std::string& name, Json args) {
    auto r = call(name, std::move(args));
    EXPECT_TRUE(r.ok()) << name << ": " << r.error().text;
    return r.ok() ? r.value() : Json();
  }

  fs::path base_;
};

}  // namespace penmoor::testing
