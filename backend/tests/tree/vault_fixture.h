// A vault folder beside the data folder, commands called through the real
// dispatcher, and direct access to the index for what the commands do not
// show (ids, raw columns).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/index_db.h"
#include "db/index_rows.h"
#include "dispatch_support.h"
#include "test_support.h"
#include "vault/paths.h"

namespace penmoor::testing {

class VaultTest : public DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    vault_ = root() / "vault";
    fs::create_directories(vault_);
  }

  // The vault path of a relative name, as the page sends it.
  std::string v(const std::string& rel = "") const {
    return rel.empty() ? vault_.string() : (vault_ / rel).string();
  }

  Json ok(const std::string& name, Json args) {
    auto r = call(name, std::move(args));
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? std::string() : r.error().text);
    return r.ok() ? r.value() : Json();
  }

  std::string fails(const std::string& name, Json args) {
    auto r = call(name, std::move(args));
    EXPECT_FALSE(r.ok()) << name << " answered " << (r.ok() ? to_json_text(r.value()) : "");
    return r.ok() ? std::string() : r.error().text;
  }

  void reconcile(const std::string& root_path) {
    EXPECT_EQ(ok("reconcile_tree", {{"root", root_path}}), Json(nullptr));
  }

  db::Connection db() {
    auto base = resolve_base_dir();
    EXPECT_TRUE(base.ok());
    auto c = open_index_db(base.value() / kIndexDbName);
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error().text);
    return std::move(c).value();
  }

  void exec(const std::string& sql) {
    auto c = db();
    auto st = c.exec(sql);
    EXPECT_TRUE(st.ok()) << sql << ": " << (st.ok() ? "" : st.error().text);
  }

  // The stored row at a vault-relative (or absolute) path, or none.
  std::optional<NoteNode> row(const std::string& path) {
    auto c = db();
    auto n = fetch_node(c, normalize_path(path));
    if (!n.ok()) return std::nullopt;
    return n.value();
  }

  // Every row of the table as text, to compare whole states.
  std::string dump() {
    auto c = db();
    auto s = c.prepare(std::string(kNodeColumns) + "\nFROM penmoornotes ORDER BY id");
    EXPECT_TRUE(s.ok());
    std::string out;
    while (s->step().value()) out += to_json_text(Json(map_node_row(*s).value())) + "\n";
    return out;
  }

  // The paths read_tree answers, in its order.
  std::vector<std::string> tree_paths(const std::string& root_path) {
    std::vector<std::string> out;
    for (const auto& n : ok("read_tree", {{"root", root_path}})) out.push_back(n["path"]);
    return out;
  }

  fs::path vault_;
};

}  // namespace penmoor::testing
