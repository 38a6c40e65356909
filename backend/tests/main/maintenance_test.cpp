// The start-up maintenance over a real data folder: what it removes from the
// vault and what it must leave alone.
#include <gtest/gtest.h>

#include "index_fixture.h"
#include "main/lifecycle.h"
#include "system/system.h"
#include "test_os.h"
#include "vault/atomic_write.h"
#include "vault/paths.h"

namespace penmoor {
namespace {

namespace fs = std::filesystem;
using testing::write_all;

class MaintenanceTest : public testing::IndexTest {
 protected:
  // Sets the entry's last change `age` seconds back (a link itself, not
  // what it points to).
  void age(const fs::path& p, int64_t secs) {
    ASSERT_TRUE(testing::set_file_time(p, now_secs() - secs, testing::OfLink::Itself)) << p;
  }
};

TEST_F(MaintenanceTest, RemovesOnlyOurOwnStaleTemporaryFilesFromTheVault) {
  constexpr int64_t kDay = 24 * 60 * 60;
  const std::string long_stem(240, 'n');
  const std::string shortened = temp_file_name(long_stem + ".penm", 4242, 7);
  ASSERT_LT(shortened.size(), long_stem.size() + 20);  // the cut form of a long name
  testing::TempDir outside;
  write_all(outside.path() / ".n.penm.tmp-1-2", "outside the vault");
  age(outside.path() / ".n.penm.tmp-1-2", 3 * kDay);

  enum class Kind { File, Folder, Link };
  struct Case {
    std::string rel;
    Kind kind;
    int64_t age;
    bool removed;
  };
  const Case cases[] = {
      {".Note.penm.tmp-4312-17", Kind::File, 2 * kDay, true},
      {"Work/Deep/.Plan.penm.tmp-9-0", Kind::File, 30 * kDay, true},
      {"Work/" + shortened, Kind::File, 2 * kDay, true},
      // A write that may still be going on.
      {".Fresh.penm.tmp-4312-18", Kind::File, 60, false},
      {".Hour.penm.tmp-4312-19", Kind::File, kDay - 3600, false},
      // Not ours, whatever its age.
      {"Note.penm", Kind::File, 2 * kDay, false},
      {"Plan.penm.tmp-1-2", Kind::File, 2 * kDay, false},
      {".Plan.penm.tmp-1-x", Kind::File, 2 * kDay, false},
      {".Plan.penm.tmp-1", Kind::File, 2 * kDay, false},
      {".Plan.penm.tmp-", Kind::File, 2 * kDay, false},
      {".list.txt.tmp-1-2", Kind::File, 2 * kDay, false},
      {".Dir.penm.tmp-1-2", Kind::Folder, 2 * kDay, false},
      {".Link.penm.tmp-1-2", Kind::Link, 2 * kDay, false},
      // The recovery folders keep their own order.
      {".trash/1-0/.x.penm.tmp-1-2", Kind::File, 2 * kDay, false},
      {".snapshots/K/.1.penm.tmp-1-2", Kind::File, 2 * kDay, false},
  };
  // Symbolic links need a privilege on Windows: their rows run elsewhere.
  auto runs = [](const Case& c) { return c.kind != Kind::Link || !testing::kOnWindows; };
  for (const auto& c : cases) {
    if (!runs(c)) continue;
    const fs::path p = base_ / c.rel;
    fs::create_directories(p.parent_path());
    if (c.kind == Kind::File) write_all(p, "partial");
    if (c.kind == Kind::Folder) fs::create_directory(p);
    if (c.kind == Kind::Link) {
      ASSERT_TRUE(testing::make_symlink(outside.path() / ".n.penm.tmp-1-2", p));
    }
    age(p, c.age);
  }
  // A link to a folder outside is not followed.
  if (!testing::kOnWindows) {
    ASSERT_TRUE(testing::make_symlink(outside.path(), base_ / "Outside"));
  }

  run_maintenance(base_);

  for (const auto& c : cases) {
    if (!runs(c)) continue;
    SCOPED_TRACE(c.rel);
    EXPECT_EQ(!fs::exists(fs::symlink_status(base_ / c.rel)), c.removed);
  }
  EXPECT_TRUE(fs::exists(outside.path() / ".n.penm.tmp-1-2"));
  EXPECT_TRUE(fs::is_directory(base_ / "Work/Deep"));
}

TEST_F(MaintenanceTest, CleansEveryRootTheIndexKnows) {
  constexpr int64_t kDay = 24 * 60 * 60;
  testing::TempDir elsewhere;
  const fs::path vault = elsewhere.path() / "Vault";
  const fs::path other = elsewhere.path() / "Other";
  const fs::path unknown = elsewhere.path() / "Unknown";
  // A name beyond ASCII: the root comes back from the index as UTF-8 text.
  const fs::path cafe = elsewhere.path() / sys::os_path("Café €");
  write_all(vault / "Work/a.penm", "<p>a</p>");
  write_all(other / "b.penm", "<p>b</p>");
  write_all(cafe / "c.penm", "<p>c</p>");
  // Three vaults opened outside the data folder, and one in it.
  for (const fs::path& root : {vault, other, cafe, base_ / "Inside"}) {
    fs::create_directories(root);
    auto r = testing::call("reconcile_tree", {{"root", sys::utf8_path(root)}});
    ASSERT_TRUE(r.ok()) << r.error().text;
  }
  // A stale row whose folder went away, below a known root: that root's
  // walk covers it.
  {
    auto c = db();
    auto s =
        c.prepare("INSERT INTO penmoornotes (path, title, is_dir, parent) VALUES (?1, 'x', 0, ?2)");
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s->bind(1, normalize_path((vault / "Gone/x.penm").string())).ok());
    ASSERT_TRUE(s->bind(2, normalize_path((vault / "Gone").string())).ok());
    ASSERT_TRUE(s->run().ok());
  }

  struct Case {
    fs::path path;
    int64_t age;
    bool removed;
  };
  const Case cases[] = {
      {vault / ".a.penm.tmp-7-1", 2 * kDay, true},
      {vault / "Work/.a.penm.tmp-7-2", 2 * kDay, true},
      {other / ".b.penm.tmp-7-3", 3 * kDay, true},
      {cafe / ".f.penm.tmp-7-8", 2 * kDay, true},
      {base_ / "Inside/.c.penm.tmp-7-4", 2 * kDay, true},
      // A write that may still be going on.
      {vault / "Work/.fresh.penm.tmp-7-5", 60, false},
      // A folder the index does not know.
      {unknown / ".d.penm.tmp-7-6", 2 * kDay, false},
      {elsewhere.path() / ".e.penm.tmp-7-7", 2 * kDay, false},
      // The recovery folders keep their own order.
      {vault / ".trash/1-0/.x.penm.tmp-1-2", 2 * kDay, false},
  };
  for (const Case& c : cases) {
    write_all(c.path, "partial");
    age(c.path, c.age);
  }

  run_maintenance(base_);

  for (const Case& c : cases) {
    SCOPED_TRACE(sys::utf8_path(c.path));
    EXPECT_EQ(!fs::exists(c.path), c.removed);
  }
  EXPECT_TRUE(fs::exists(vault / "Work/a.penm"));
}

}  // namespace
}  // namespace penmoor
