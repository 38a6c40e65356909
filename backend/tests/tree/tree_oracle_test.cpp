// read_tree and reconcile_tree against the forms their steps are written in:
// the listing as one recursive statement, and the reconcile that upserts
// every entry, fills a temporary table of the paths it saw and deletes the
// rows NOT IN it. Both run on the same seeded random vaults (deep and wide
// folders, equal titles and equal times, colours and manual positions,
// rows without a parent, recovery folders, changes made outside) and must
// answer the same bytes and leave the same rows: ids, colours, positions
// and sqlite_sequence included.
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "db/sort_order.h"
#include "db/tree_columns.h"
#include "db/tree_listing.h"
#include "fs_commands/tree.h"
#include "note_meta/note_header.h"
#include "system/fault_system.h"
#include "test_os.h"
#include "tree/vault_fixture.h"
#include "vault/item_fs.h"
#include "vault/note_names.h"
#include "vault/vault_walk.h"
#include "vault/walk_log.h"

namespace penmoor::testing {
namespace {

// --- The prescribed reconcile, step by step. -------------------------------

Status reconcile_as_prescribed(db::Connection& c, const std::string& root) {
  if (!path_exists(root)) return make_error("Directory doesn't exist");
  const std::string prefix = below_prefix(normalize_path(lossy_utf8(root)));
  TRY_ASSIGN(db::Transaction tx, db::Transaction::begin(c, db::TxMode::Deferred));
  TRY(c.exec("CREATE TEMP TABLE _reconcile_seen (path TEXT PRIMARY KEY);"));
  VaultWalk walk(root, WalkDepth::Recursive);
  while (true) {
    TRY_ASSIGN(const WalkEntry* e, next_walk_entry(walk));
    if (!e) break;
    EntryClass kind = classify_entry(e->name, e->is_dir);
    if (kind == EntryClass::Skip) {
      walk.skip_children();
      continue;
    }
    const std::string p = e->norm_path();
    sys::FileKind type = sys::FileKind::Other;
    auto times = file_times_at(*e->dir, e->name, &type);
    if (times.ok() && kind == EntryClass::Note && type != sys::FileKind::Regular) continue;
    NoteNode n;
    if (times.ok()) {
      n.modified_at = times->modified_at;
      n.created_at = times->created_at;
    } else {
      TRY_ASSIGN(std::optional<StoredTimes> stored, get_times(c, VaultPath::from_index(p)));
      if (!stored) continue;
      n.modified_at = stored->modified_at;
      n.created_at = stored->created_at;
    }
    n.path = p;
    n.is_dir = kind == EntryClass::Folder;
    n.title = n.is_dir ? std::string(e->name) : std::string(e->name.substr(0, e->name.rfind('.')));
    n.parent = parent_of(p);
    TRY_ASSIGN(n.accent_color, query_accent(c, VaultPath::from_index(p)));
    if (n.is_dir) {
      n.display_title = n.title;
    } else {
      auto title = resolve_display_title(c, p, e->path(), n.title, n.modified_at);
      if (!title.ok()) {
        if (is_not_found(title.error())) continue;  // gone since it was listed
        return std::move(title).error();
      }
      n.display_title = std::move(title).value();
    }
    TRY(upsert_node(c, n));
    TRY_ASSIGN(db::Statement seen,
               c.prepare("INSERT OR IGNORE INTO _reconcile_seen (path) VALUES (?1)"));
    TRY(seen.bind(1, p));
    TRY(seen.run());
  }
  TRY_ASSIGN(db::Statement stale,
             c.prepare("DELETE FROM penmoornotes\n"
                       "WHERE substr(path, 1, length(?1)) = ?1\n"
                       "  AND path NOT IN (SELECT path FROM _reconcile_seen)"));
  TRY(stale.bind(1, prefix));
  TRY(stale.run());
  TRY(c.exec("DROP TABLE _reconcile_seen;"));
  return tx.commit();
}

// --- Seeded random vaults. -------------------------------------------------

class RandomVault {
 public:
  RandomVault(const fs::path& root, unsigned seed) : root_(root), rng_(seed) {}

  void build(int folders, int notes) {
    dirs_.push_back("");
    for (int i = 0; i < folders; ++i) {
      // Deep chains and wide levels: a new folder goes mostly under one of
      // the newest, sometimes under the root or any older one.
      const std::string& parent =
          pick(4) == 0 ? dirs_[pick(dirs_.size())]
                       : dirs_[dirs_.size() - 1 - pick(std::min<std::size_t>(3, dirs_.size()))];
      std::string dir = join(parent, folder_name(i));
      if (fs::exists(root_ / dir)) continue;
      fs::create_directories(root_ / dir);
      dirs_.push_back(dir);
    }
    for (int i = 0; i < notes; ++i) add_note(dirs_[pick(dirs_.size())], i);
    // What a reconcile must pass over: recovery folders (also deeper down),
    // temporary files, other extensions.
    write_all(root_ / ".trash" / "1-0" / "x.penm", "<p>trashed</p>");
    write_all(root_ / join(dirs_[pick(dirs_.size())], ".snapshots/k/1.penm"), "<p>old</p>");
    write_all(root_ / join(dirs_[pick(dirs_.size())], ".n.penm.tmp-1-2"), "tmp");
    write_all(root_ / join(dirs_[pick(dirs_.size())], "Shout.PENM"), "<p>x</p>");
    write_all(root_ / join(dirs_[pick(dirs_.size())], "notes.txt"), "x");
  }

  // Changes made outside the program between two reconciles.
  void change_outside() {
    std::vector<fs::path> files;
    for (auto& e : fs::recursive_directory_iterator(root_))
      if (e.is_regular_file() && e.path().extension() == ".penm" &&
          e.path().string().find("/.") == std::string::npos)
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (std::size_t i = 0; i < files.size(); ++i) {
      const fs::path& f = files[i];
      switch (pick(12)) {
        case 0:
          fs::remove(f);
          break;
        case 1:
          fs::rename(f, f.parent_path() / ("moved " + std::to_string(i) + ".penm"));
          break;
        case 2:
          write_all(f, header("Retitled " + std::to_string(pick(5))) + "<p>new</p>");
          set_time(f, 1'700'000'000 + static_cast<int64_t>(pick(3)));
          break;
        case 3:
          set_time(f, 1'600'000'000);  // a new time, the same header
          break;
        default:
          break;
      }
    }
    for (int i = 0; i < 6; ++i) add_note(dirs_[pick(dirs_.size())], 10'000 + i);
    if (dirs_.size() > 3) {
      const std::string& victim = dirs_[1 + pick(dirs_.size() - 1)];
      std::error_code ec;
      if (pick(2) == 0)
        fs::remove_all(root_ / victim, ec);
      else
        fs::rename(root_ / victim, root_ / (victim + " renamed"), ec);
    }
  }

  std::string some_folder() { return dirs_[1 + pick(dirs_.size() - 1)]; }

 private:
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }

  static std::string join(const std::string& a, const std::string& b) {
    return a.empty() ? b : a + "/" + b;
  }

  static std::string header(const std::string& title) {
    return "<!--penmoor:{\"v\":1,\"title\":" + to_json_text(Json(title)) + "}-->\n";
  }

  // Titles that NOCASE holds equal, that differ by case or by characters
  // around the letters in ASCII order, and the same few again and again.
  std::string title_for(int i) {
    static const char* kTitles[] = {"Plan", "plan",  "PLAN",  "Plan 2", "_draft", "[x] list",
                                    "Zeta", "ärger", "Étude", "zeta",   "a",      "A b",
                                    "",     "Plan",  "Ωmega", "b\tc",   "Notes",  "notes"};
    if (pick(3) == 0) return kTitles[pick(std::size(kTitles))];
    return "Title " + std::to_string(i % 37);
  }

  std::string folder_name(int i) {
    static const char* kNames[] = {"Work", "work", "Archive", "2024", "Ärchiv", "a b", "Z"};
    return std::string(kNames[pick(std::size(kNames))]) +
           (pick(3) == 0 ? "" : " " + std::to_string(i));
  }

  void add_note(const std::string& dir, int i) {
    std::string stem = pick(4) == 0 ? "same" : "n" + std::to_string(i);
    fs::path f = root_ / join(dir, stem + ".penm");
    if (fs::exists(f)) f = root_ / join(dir, "n" + std::to_string(i) + "b.penm");
    const std::string body = "<p>" + std::to_string(i) + "</p>";
    write_all(f, pick(4) == 0 ? body : header(title_for(i)) + body);
    // Many equal times, some distinct.
    set_time(f, 1'700'000'000 + static_cast<int64_t>(pick(4) == 0 ? pick(100'000) : pick(3)));
  }

  static void set_time(const fs::path& f, int64_t secs) { (void)set_file_time(f, secs); }

  fs::path root_;
  std::mt19937 rng_;
  std::vector<std::string> dirs_;
};

class TreeOracleTest : public VaultTest {
 protected:
  fs::path index_path() {
    auto base = resolve_base_dir();
    EXPECT_TRUE(base.ok());
    return base.value() / kIndexDbName;
  }

  db::Connection open(const fs::path& p) {
    auto c = open_index_db(p);
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error().text);
    return std::move(c).value();
  }

  // The whole stored state, every value quoted with its type.
  static std::string state(db::Connection& c) {
    std::string out;
    auto rows = c.prepare(
        "SELECT quote(id), quote(path), quote(title), quote(is_dir), quote(parent), "
        "quote(accent_color), quote(display_title), quote(modified_at), quote(created_at), "
        "quote(sort_index) FROM penmoornotes ORDER BY id");
    EXPECT_TRUE(rows.ok());
    while (rows->step().value()) {
      for (int i = 0; i < 10; ++i) out += rows->column_text(i) + (i < 9 ? "|" : "\n");
    }
    auto seq = c.prepare("SELECT name, seq FROM sqlite_sequence ORDER BY name");
    EXPECT_TRUE(seq.ok());
    while (seq->step().value())
      out += "seq " + seq->column_text(0) + "=" + seq->column_text(1) + "\n";
    return out;
  }

  // Colours (never set, cleared, names in any case), manual positions with
  // repeats, rows whose parent has no row, rows of a sibling root sharing
  // the prefix, a recovery folder's rows, a display title left NULL.
  void decorate(unsigned seed) {
    std::mt19937 rng(seed);
    auto c = open(index_path());
    std::vector<int64_t> ids;
    auto st = c.prepare("SELECT id FROM penmoornotes ORDER BY id");
    while (st->step().value()) ids.push_back(st->column_int64(0));
    static const char* kColours[] = {"coral", "Coral", "amber", "", "emerald", "CERULEAN"};
    for (int64_t id : ids) {
      std::string set;
      if (rng() % 3 == 0) set += "accent_color = " + to_sql(kColours[rng() % 6]);
      if (rng() % 3 == 0)
        set += std::string(set.empty() ? "" : ", ") + "sort_index = " + std::to_string(rng() % 5);
      if (rng() % 11 == 0) set += std::string(set.empty() ? "" : ", ") + "display_title = NULL";
      if (!set.empty()) {
        ASSERT_TRUE(
            c.exec("UPDATE penmoornotes SET " + set + " WHERE id = " + std::to_string(id)).ok());
      }
    }
    const std::string v = normalize_path(vault_.string());
    const std::string ins =
        "INSERT INTO penmoornotes (path, title, is_dir, parent, display_title, modified_at, "
        "created_at) VALUES ";
    ASSERT_TRUE(c.exec(ins + "(" + to_sql(v + "/ghost/a.penm") + ", 'a', 0, " +
                       to_sql(v + "/ghost") + ", 'Plan', 5, 5), (" + to_sql(v + "2/x.penm") +
                       ", 'x', 0, " + to_sql(v + "2") + ", 'x', 5, 5), (" + to_sql(v + "/.trash") +
                       ", '.trash', 1, " + to_sql(v) + ", '.trash', 5, 5), (" +
                       to_sql(v + "/.trash/t.penm") + ", 't', 0, " + to_sql(v + "/.trash") +
                       ", 'T', 5, 5), (" + to_sql(v + "/.trash.penm") + ", '.trash', 0, " +
                       to_sql(v) + ", 'plan', 1700000001, 5)")
                    .ok());
  }

  static std::string to_sql(const std::string& s) {
    std::string out = "'";
    for (char ch : s) out += ch == '\'' ? std::string("''") : std::string(1, ch);
    return out + "'";
  }

  // Every order and several spellings of several roots: both forms answer
  // the same bytes, as JSON and as the page's columns (which the statement's
  // rows make one by one, the writer finding every parent itself).
  void expect_same_listings(db::Connection& c, const std::vector<std::string>& roots) {
    for (std::size_t order = 0; order < ORDER_OPTIONS.size(); ++order) {
      for (const std::string& r : roots) {
        ASSERT_TRUE(set_order_impl(std::string(ORDER_OPTIONS[order].name)).ok());
        auto fast = read_tree_impl(c, VaultPath::from_sent(r));
        auto slow = read_tree_statement(c, r, order);
        ASSERT_TRUE(fast.ok() && slow.ok()) << r;
        EXPECT_EQ(*fast, *slow) << ORDER_OPTIONS[order].name << " below " << r;
        auto fast_columns = read_tree_columns_impl(c, VaultPath::from_sent(r));
        TreeColumnsWriter slow_writer;
        ASSERT_TRUE(read_tree_statement(c, r, order, slow_writer).ok()) << r;
        auto slow_columns = slow_writer.finish();
        ASSERT_TRUE(fast_columns.ok() && slow_columns.ok()) << r;
        EXPECT_TRUE(fast_columns->bytes == slow_columns->bytes)
            << "columns, " << ORDER_OPTIONS[order].name << " below " << r;
      }
    }
    ASSERT_TRUE(set_order_impl("Alphabetical").ok());
  }

  // Both reconciles from the same stored state and the same disk: the same
  // answer and the same rows afterwards. Leaves the new form's result.
  void expect_same_reconcile(const std::string& sent) {
    // The root as the dispatcher hands it on, with '/' on Windows too.
    const std::string root = sys::with_slashes(sent);
    const fs::path db = index_path();
    const fs::path copy = root_dir() / "prescribed.db";
    {
      auto c = open(db);
      ASSERT_TRUE(c.exec("PRAGMA wal_checkpoint(TRUNCATE);").ok());
    }
    fs::copy_file(db, copy, fs::copy_options::overwrite_existing);
    std::string prescribed_state, prescribed_error;
    {
      auto c = open(copy);
      Status st = reconcile_as_prescribed(c, root);
      if (!st.ok()) prescribed_error = st.error().text;
      prescribed_state = state(c);
    }
    auto c = open(db);
    Status st = reconcile_tree_impl(c, VaultPath::from_sent(root));
    EXPECT_EQ(st.ok() ? "" : st.error().text, prescribed_error) << root;
    EXPECT_EQ(first_difference(state(c), prescribed_state), "") << root;
    for (const char* ext : {"", "-wal", "-shm"}) fs::remove(copy.string() + ext);
  }

  fs::path root_dir() const { return root(); }

  // The first line in which two states differ, both versions; "" when equal.
  static std::string first_difference(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
      std::size_t ei = a.find('\n', i), ej = b.find('\n', j);
      std::string la = a.substr(i, ei - i), lb = b.substr(j, ej - j);
      if (la != lb) return "ours:       " + la + "\nprescribed: " + lb;
      if (ei == std::string::npos || ej == std::string::npos) break;
      i = ei + 1;
      j = ej + 1;
    }
    return a == b ? "" : "(lengths differ)";
  }
};

TEST_F(TreeOracleTest, ListingAndReconcileMatchTheirStatementsOnRandomVaults) {
  // Its vaults hold names that differ only in case ("Work", "work").
  PENMOOR_SKIP_ON_WINDOWS("names there ignore letter case");
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    fs::remove_all(vault_);
    fs::create_directories(vault_);
    {
      auto c = open(index_path());
      ASSERT_TRUE(c.exec("DELETE FROM penmoornotes; DELETE FROM sqlite_sequence;").ok());
    }
    RandomVault vault(vault_, seed);
    vault.build(25 + static_cast<int>(seed) * 5, 120 + static_cast<int>(seed) * 30);

    expect_same_reconcile(v());  // into an empty index
    decorate(seed);
    const std::string sub = v(vault.some_folder());
    std::string spelled = v() + "//";
    for (char& ch : spelled)
      if (ch == '/') ch = '\\';
    {
      auto c = open(index_path());
      expect_same_listings(c, {v(), sub, v() + "/", spelled, v("no such folder")});
    }
    expect_same_reconcile(v());  // nothing changed
    vault.change_outside();
    expect_same_reconcile(sub);  // a folder within
    expect_same_reconcile(v());
    {
      auto c = open(index_path());
      expect_same_listings(c, {v(), sub});
    }
  }
}

// The reconcile keeps of each stored row only what its path does not
// give, and tries the rows in table order first: rows whose title, parent
// or cached title are not what their path gives, or whose values are of
// other kinds, must still be rewritten as the statement does, whichever
// order the table holds them in.
TEST_F(TreeOracleTest, ReconcileRewritesRowsTheirPathsDoNotDescribe) {
  PENMOOR_SKIP_ON_WINDOWS("names there ignore letter case");
  struct Case {
    const char* what;
    const char* sql;
  };
  const Case cases[] = {
      {"rows in the walk's order", ""},
      {"rows in reverse order",
       "UPDATE penmoornotes SET id = id + 1000000; UPDATE penmoornotes SET id = 2000000 - id;"},
      {"titles of their own", "UPDATE penmoornotes SET title = title || ' x' WHERE id % 3 = 0;"},
      {"folder titles of their own",
       "UPDATE penmoornotes SET display_title = 'Shown' WHERE is_dir = 1 AND id % 2 = 0;"},
      {"parents elsewhere or none",
       "UPDATE penmoornotes SET parent = CASE id % 4 WHEN 0 THEN NULL WHEN 1 THEN parent || '/' "
       "ELSE parent END;"},
      {"no cached titles", "UPDATE penmoornotes SET display_title = NULL WHERE id % 5 = 0;"},
      {"values of other kinds",
       "UPDATE penmoornotes SET title = 7 WHERE id % 7 = 0; UPDATE penmoornotes SET "
       "modified_at = CAST(modified_at AS TEXT) WHERE id % 7 = 1; UPDATE penmoornotes SET "
       "parent = CAST(parent AS BLOB) WHERE id % 7 = 2;"},
      {"kinds swapped", "UPDATE penmoornotes SET is_dir = 1 - is_dir WHERE id % 9 = 0;"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fs::remove_all(vault_);
    fs::create_directories(vault_);
    {
      auto c = open(index_path());
      ASSERT_TRUE(c.exec("DELETE FROM penmoornotes; DELETE FROM sqlite_sequence;").ok());
    }
    RandomVault vault(vault_, 7);
    vault.build(30, 200);
    reconcile(v());
    decorate(7);
    {
      auto c = open(index_path());
      ASSERT_TRUE(c.exec(k.sql).ok()) << k.sql;
    }
    const std::string sub = v(vault.some_folder());
    expect_same_reconcile(sub);
    expect_same_reconcile(v());
    expect_same_reconcile(v());  // and once all is as the statement wrote it
  }
}

TEST_F(TreeOracleTest, ListingMatchesWhenTheSorterSpillsToDisk) {
  // A cache of one page makes SQLite's sorter merge many runs from disk.
  RandomVault vault(vault_, 42);
  vault.build(120, 2500);
  reconcile(v());
  decorate(42);
  auto c = open(index_path());
  ASSERT_TRUE(c.exec("PRAGMA cache_size = 1;").ok());
  expect_same_listings(c, {v()});
}

// Folder paths that are no UTF-8 and differ only in their bad bytes read
// the same in the page (each bad byte becomes U+FFFD), so the page's
// columns refer a child to the first such folder listed, whichever one it
// was stored under.
TEST_F(TreeOracleTest, ColumnsOfPathsThatReadAlikeReferToTheFirstListed) {
  const std::string v = normalize_path(vault_.string());
  const std::string ins =
      "INSERT INTO penmoornotes (path, title, is_dir, parent, display_title, modified_at, "
      "created_at) VALUES ";
  std::string rows;
  for (const char* bad : {"\xFF", "\xFE"}) {
    const std::string dir = v + "/bad" + bad;
    rows += std::string(rows.empty() ? "" : ", ") + "(" + to_sql(dir) + ", " +
            to_sql(std::string("bad") + bad) + ", 1, " + to_sql(v) + ", NULL, 5, 5), (" +
            to_sql(dir + "/n.penm") + ", 'n', 0, " + to_sql(dir) + ", 'n', 5, 5)";
  }
  exec(ins + rows);
  auto c = open(index_path());
  expect_same_listings(c, {v});
}

// The listing decides, as it reads each row, what the columns writer would
// otherwise decide from the row's texts: whether the path is the parent's
// path, "/" and a name, whether the title begins that name, whether the
// display title is the title, whether the path lies below the root. Rows
// for which each answer differs, and names and titles alike in their first
// sixteen bytes, against the writer that decides it all itself.
TEST_F(TreeOracleTest, WhatTheListingDecidesOfEachRowIsWhatTheWriterWould) {
  write_all(vault_ / "A" / "n.penm", "<p/>");
  write_all(vault_ / "AB" / "m.penm", "<p/>");
  write_all(vault_ / "Long" / "keep.penm", "<p/>");
  reconcile(v());
  const std::string v = normalize_path(vault_.string());
  struct Odd {
    std::string path, title, parent, display;  // display "NULL" for a NULL
  };
  const std::vector<Odd> odd = {
      {v + "/AB/odd.penm", "odd", v + "/A", "'Odd'"},                 // parent text, no "/"
      {v + "/A/other.penm", "Different", v + "/A", "NULL"},           // title not the name's
      {v + "/A/same.penm", "same", v + "/A", "'same'"},               // display the title
      {v + "/A/case.penm", "case", v + "/A", "'Case'"},               // display differs by case
      {v + "/A/../escape.penm", "escape", v + "/A", "'e'"},           // not below the root
      {v + "2/beside.penm", "beside", v, "'b'"},                      // a sibling of the root
      {v + "/A/n.penm/child.penm", "child", v + "/A/n.penm", "'c'"},  // a note as parent
      {v + "/A/", "", v + "/A", "''"},                                // an empty name
      {v + "/Long/Quarterly report 2024 b.penm", "Quarterly report 2024 b", v + "/Long",
       "'Quarterly report 2024 B'"},
      {v + "/Long/Quarterly report 2024 a.penm", "Quarterly report 2024 a", v + "/Long",
       "'quarterly report 2024 a'"},
      {v + "/Long/Quarterly report 2024.penm", "Quarterly report 2024", v + "/Long",
       "'QUARTERLY REPORT 2024'"},
      {v + "/Long/Quarterly report 2024 ab.penm", "Quarterly", v + "/Long",
       "'Quarterly report 2024 a'"},
      {v + "/Long/nul.penm", "nul", v + "/Long", "CAST(x'5a0061' AS TEXT)"},  // a NUL
  };
  std::string rows;
  for (const Odd& o : odd)
    rows += std::string(rows.empty() ? "" : ", ") + "(" + to_sql(o.path) + ", " + to_sql(o.title) +
            ", 0, " + to_sql(o.parent) + ", " + o.display + ", 5, 5)";
  exec(
      "INSERT INTO penmoornotes (path, title, is_dir, parent, display_title, modified_at, "
      "created_at) VALUES " +
      rows);
  exec("UPDATE penmoornotes SET sort_index = 1 WHERE path LIKE '%Quarterly%'");
  auto c = open(index_path());
  expect_same_listings(c, {v, v + "/A", v + "/Long"});
}

TEST_F(TreeOracleTest, ReconcileFailsLikeTheStatementWhenAFolderCannotBeRead) {
  RandomVault vault(vault_, 7);
  vault.build(20, 80);
  reconcile(v());
  vault.change_outside();
  FaultScope scope;
  scope.faults.fail_entering = [](std::string_view name) {
    return name.find("Archive") != std::string_view::npos;
  };
  scope.faults.entering_code = EIO;
  write_all(vault_ / "Archive deep" / "n.penm", "<p/>");
  expect_same_reconcile(v());
}

TEST_F(TreeOracleTest, ListingOfValuesOfUnexpectedKindsIsTheStatementsOwn) {
  write_all(vault_ / "A/n.penm", "<p/>");
  write_all(vault_ / "B/m.penm", "<p/>");
  reconcile(v());
  // An unreachable row holding a blob changes nothing; a listed one fails
  // the listing with the statement's own error.
  exec(
      "INSERT INTO penmoornotes (path, title, is_dir, parent, modified_at, created_at) VALUES "
      "(x'2f61', 'b', 0, '/nowhere', 1, 1)");
  auto c = open(index_path());
  expect_same_listings(c, {v()});
  exec("UPDATE penmoornotes SET title = x'41' WHERE title = 'n'");
  auto fast = read_tree_impl(c, VaultPath::from_sent(v()));
  auto slow = read_tree_statement(c, v(), 0);
  ASSERT_FALSE(slow.ok());
  ASSERT_FALSE(fast.ok());
  EXPECT_EQ(fast.error().text, slow.error().text);
}

// --- The walk on several threads against the walk on one. -----------------

// Everything a walk's log holds, one line an entry.
std::string describe(const WalkLog& log) {
  std::string out;
  for (const WalkLog::Met& m : log.entries) {
    const WalkLog::Folder& f = log.folders[m.folder];
    out += f.path + "|" + f.norm + "|" + std::string(log.name(m)) + "|" +
           std::to_string(static_cast<int>(m.kind)) + "|" + (m.is_dir ? "d" : "f") + "|" +
           (m.has_times
                ? std::to_string(m.times.modified_at) + "/" + std::to_string(m.times.created_at) +
                      "/" + std::to_string(static_cast<int>(m.type))
                : std::string("no times")) +
           "\n";
  }
  for (const std::string& p : log.skipped) out += "skipped " + p + "\n";
  if (log.error) out += "error " + log.error->text + "\n";
  return out;
}

// Names and kinds a walk must tell apart or pass over: bytes that are no
// UTF-8, backslashes, line breaks, recovery folders and their look-alikes,
// links to folders and files (never entered), a dangling link, a pipe named
// like a note, and a chain of folders deeper than a walk holds open.
void add_odd_entries(const fs::path& vault) {
  write_all(vault / "bad\xff.penm", "x");
  write_all(vault / "bad\xfe dir" / "in.penm", "x");
  write_all(vault / "back\\slash.penm", "x");
  write_all(vault / "back\\dir" / "in.penm", "x");
  write_all(vault / "line\nbreak.penm", "x");
  write_all(vault / ".Trash" / "kept.penm", "x");
  write_all(vault / "odd" / ".snapshots" / "k" / "1.penm", "x");
  write_all(vault / "odd" / ".trash.penm", "x");
  ASSERT_TRUE(make_symlink(vault / "odd", vault / "link to odd"));
  ASSERT_TRUE(make_symlink(vault / "odd" / ".trash.penm", vault / "link.penm"));
  ASSERT_TRUE(make_symlink(vault / "nowhere", vault / "dangling.penm"));
  ASSERT_TRUE(make_fifo(vault / "pipe.penm"));
  fs::path deep = vault / "deep";
  for (int level = 0; level < 40; ++level) {
    deep /= "d" + std::to_string(level % 3);
    write_all(deep / ("n" + std::to_string(level) + ".penm"), "x");
    if (level % 7 == 0) write_all(deep / "side" / "s.penm", "x");
  }
}

// A fault the walks meet, armed on the scope's system.
struct WalkFault {
  const char* what;
  std::function<void(FaultSystem&)> arm;
};

const std::vector<WalkFault>& walk_faults() {
  static const std::vector<WalkFault> faults = {
      {"no fault", [](FaultSystem&) {}},
      {"a folder that refuses to be entered",
       [](FaultSystem& f) {
         f.fail_entering = [](std::string_view n) { return n == "d1" || n == "side"; };
         f.entering_code = EACCES;
       }},
      {"folders the system cannot reach",
       [](FaultSystem& f) {
         f.fail_entering = [](std::string_view n) { return n == "side" || n == "odd"; };
         f.entering_code = ENAMETOOLONG;
       }},
      {"a listing that fails part way",
       [](FaultSystem& f) {
         f.fail_listing = [](std::string_view n) { return n == "d2"; };
         f.listing_after = 1;
       }},
      {"a listing above a deep chain that fails after it",
       [](FaultSystem& f) {
         f.fail_listing = [](std::string_view n) { return n == "deep"; };
         f.listing_after = 1;
       }},
  };
  return faults;
}

TEST_F(TreeOracleTest, WalkOnSeveralThreadsLogsWhatTheWalkOnOneLogs) {
  PENMOOR_SKIP_ON_WINDOWS("the odd entries need symbolic links, a FIFO and names Windows refuses");
  for (unsigned seed : {11u, 12u, 13u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    fs::remove_all(vault_);
    fs::create_directories(vault_);
    RandomVault vault(vault_, seed);
    vault.build(30 + static_cast<int>(seed), 150);
    add_odd_entries(vault_);
    for (const WalkFault& fault : walk_faults()) {
      SCOPED_TRACE(fault.what);
      FaultScope scope;
      fault.arm(scope.faults);
      ::testing::internal::CaptureStderr();
      const std::string one = describe(log_walk(v()));
      const std::string one_lines = ::testing::internal::GetCapturedStderr();
      for (unsigned threads : {2u, 3u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ::testing::internal::CaptureStderr();
        const std::string many = describe(log_walk_parallel(v(), threads));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), one_lines);
        EXPECT_EQ(first_difference(many, one), "");
      }
    }
  }
  // A root that is a file has nothing below it; a missing one fails.
  write_all(vault_ / "f.penm", "x");
  for (const std::string& root : {v("f.penm"), v("missing")})
    EXPECT_EQ(describe(log_walk_parallel(root, 4)), describe(log_walk(root))) << root;
}

TEST_F(TreeOracleTest, ReconcileOnSeveralThreadsLeavesWhatTheReconcileOnOneLeaves) {
  PENMOOR_SKIP_ON_WINDOWS("the odd entries need symbolic links, a FIFO and names Windows refuses");
  RandomVault vault(vault_, 21);
  vault.build(40, 200);
  add_odd_entries(vault_);
  reconcile(v());
  decorate(21);
  vault.change_outside();
  const fs::path db = index_path();
  {
    auto c = open(db);
    ASSERT_TRUE(c.exec("PRAGMA wal_checkpoint(TRUNCATE);").ok());
  }
  const fs::path pristine = root_dir() / "pristine.db";
  fs::copy_file(db, pristine, fs::copy_options::overwrite_existing);
  // One reconcile from the same stored state: its answer, the rows after
  // it and its lines on standard error.
  auto run = [&](unsigned threads) {
    fs::copy_file(pristine, db, fs::copy_options::overwrite_existing);
    for (const char* ext : {"-wal", "-shm"}) fs::remove(db.string() + ext);
    set_walk_threads(threads);
    auto c = open(db);
    ::testing::internal::CaptureStderr();
    Status st = reconcile_tree_impl(c, VaultPath::from_sent(v()));
    std::string out = ::testing::internal::GetCapturedStderr();
    set_walk_threads(0);
    return (st.ok() ? std::string("ok") : st.error().text) + "\n" + out + state(c);
  };
  for (const WalkFault& fault : walk_faults()) {
    SCOPED_TRACE(fault.what);
    FaultScope scope;
    fault.arm(scope.faults);
    const std::string one = run(1);
    for (unsigned threads : {2u, 5u, 8u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      EXPECT_EQ(first_difference(run(threads), one), "");
    }
  }
}

TEST(NocaseCompare, FoldsAsciiLettersOnlyAndStopsAtANulInTheFirstText) {
  struct Case {
    std::string a, b;
    int sign;
  };
  const std::vector<Case> cases = {
      {"apple", "Banana", -1},
      {"Plan", "plan", 0},
      {"plan", "plan 2", -1},
      {"Z", "_", 1},
      {"[", "a", -1},
      {"É", "é", -1},
      {"", "", 0},
      {"", "a", -1},
      {std::string("a\0x", 3), std::string("a\0y", 3), 0},
      {std::string("a\0x", 3), "ab", -1},
      {"ab", std::string("a\0", 2), 1},
  };
  for (const auto& k : cases) {
    int c = nocase_compare(k.a, k.b);
    EXPECT_EQ((c > 0) - (c < 0), k.sign) << k.a << " vs " << k.b;
  }
}

}  // namespace
}  // namespace penmoor::testing
