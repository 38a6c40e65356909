#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <future>

#include "db/tree_listing.h"
#include "fs_commands/tree.h"
#include "system/fault_system.h"
#include "test_os.h"
#include "tree/vault_fixture.h"
#include "vault/vault_walk.h"

namespace penmoor::testing {
namespace {

using Paths = std::vector<std::string>;

Paths sorted(Paths p) {
  std::sort(p.begin(), p.end());
  return p;
}

class TreeTest : public VaultTest {};

TEST_F(TreeTest, ReconcileFollowsOutsideChangesAndKeepsWhatItMay) {
  write_all(vault_ / "Work/a.penm", "<p>a</p>");
  write_all(vault_ / "Work/b.penm", "<p>b</p>");
  write_all(vault_ / "Work/Sub/c.penm", "<p>c</p>");
  write_all(vault_ / "Work2/x.penm", "<p>x</p>");
  reconcile(v());
  exec("UPDATE penmoornotes SET accent_color = 'coral', sort_index = 3");
  exec("UPDATE penmoornotes SET accent_color = '', created_at = 7 WHERE title = 'b'");
  const NoteNode work = *row(v("Work"));
  const NoteNode b = *row(v("Work/b.penm"));
  const NoteNode a = *row(v("Work/a.penm"));

  fs::rename(vault_ / "Work/a.penm", vault_ / "Work/renamed.penm");
  fs::remove_all(vault_ / "Work/Sub");
  write_all(vault_ / "Work/new.penm", "<!--penmoor:{\"v\":1,\"title\":\"Fresh > Title\"}-->\n<p/>");
  fs::remove(vault_ / "Work2/x.penm");
  reconcile(v("Work"));

  EXPECT_FALSE(row(v("Work/a.penm")));
  EXPECT_FALSE(row(v("Work/Sub")));
  EXPECT_FALSE(row(v("Work/Sub/c.penm")));

  auto renamed = row(v("Work/renamed.penm"));
  ASSERT_TRUE(renamed);
  EXPECT_GT(renamed->id, a.id);
  EXPECT_EQ(renamed->accent_color, std::nullopt);
  EXPECT_EQ(renamed->sort_index, std::nullopt);
  EXPECT_EQ(renamed->created_at, file_times(vault_ / "Work/renamed.penm")->created_at);
  EXPECT_EQ(renamed->display_title, "renamed");

  auto fresh = row(v("Work/new.penm"));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->display_title, "Fresh > Title");
  EXPECT_EQ(fresh->title, "new");
  EXPECT_EQ(fresh->parent, normalize_path(v("Work")));

  // An existing row keeps id, colour (a cleared one too), creation time and
  // position.
  auto b_after = row(v("Work/b.penm"));
  ASSERT_TRUE(b_after);
  EXPECT_EQ(b_after->id, b.id);
  EXPECT_EQ(b_after->accent_color, std::optional<std::string>(""));
  EXPECT_EQ(b_after->created_at, 7);
  EXPECT_EQ(b_after->sort_index, 3);

  // The root's own row and the sibling that merely shares its prefix stay.
  EXPECT_EQ(to_json_text(Json(*row(v("Work")))), to_json_text(Json(work)));
  EXPECT_TRUE(row(v("Work2/x.penm")));
}

TEST_F(TreeTest, ReconcileSetsModificationTimeFromTheFileAndReadsChangedHeaders) {
  write_all(vault_ / "n.penm", "<!--penmoor:{\"v\":1,\"title\":\"One\"}-->\n");
  reconcile(v());
  exec("UPDATE penmoornotes SET modified_at = 5");
  write_all(vault_ / "n.penm", "<!--penmoor:{\"v\":1,\"title\":\"Two\"}-->\n");
  reconcile(v());
  auto n = row(v("n.penm"));
  ASSERT_TRUE(n);
  EXPECT_EQ(n->display_title, "Two");
  EXPECT_EQ(n->modified_at, file_times(vault_ / "n.penm")->modified_at);
}

TEST_F(TreeTest, ReconcileIndexesOnlyFoldersAndNotes) {
  write_all(vault_ / "keep.penm", "");
  write_all(vault_ / ".trash.penm", "");  // a note whose stem is ".trash"
  write_all(vault_ / ".Trash/in.penm", "");
  if (!kOnWindows) write_all(vault_ / ".trash/hidden.penm", "");  // there it is .Trash
  write_all(vault_ / "deep/.snapshots/s.penm", "");
  write_all(vault_ / ".keep.penm.tmp-1-2", "");
  write_all(vault_ / "CAPS.PENM", "");
  write_all(vault_ / "notes.txt", "");
  write_all(vault_ / ".penm", "");
  reconcile(v());
  std::vector<std::string> got = tree_paths(v());
  auto n = [&](const std::string& rel) { return normalize_path(v(rel)); };
  EXPECT_EQ(sorted(got), sorted({n("keep.penm"), n(".trash.penm"), n(".Trash"), n(".Trash/in.penm"),
                                 n("deep")}));
}

TEST_F(TreeTest, ReadTreeListsReachableRowsInTheCurrentOrder) {
  const std::string r = normalize_path(v());
  exec(
      "INSERT INTO penmoornotes (path, title, is_dir, parent, display_title) VALUES"
      "('" +
      r + "', 'vault', 1, '" + normalize_path(root().string()) +
      "', NULL),"
      "('" +
      r + "/b', 'b', 1, '" + r +
      "', 'Banana'),"
      "('" +
      r + "/b/x.penm', 'x', 0, '" + r +
      "/b', 'apple'),"
      "('" +
      r + "/b/.trash', '.trash', 1, '" + r +
      "/b', NULL),"
      "('" +
      r + "/b/.trash/y.penm', 'y', 0, '" + r +
      "/b/.trash', NULL),"
      "('" +
      r + "/orphan/z.penm', 'z', 0, '" + r +
      "/orphan', NULL),"
      "('" +
      r + "/C.penm', 'C', 0, '" + r + "', NULL)");
  // One flat list across levels, ordered by display title (NOCASE) alone.
  EXPECT_EQ(tree_paths(v()), Paths({r + "/b/x.penm", r + "/b", r + "/C.penm"}));
  // Backslashes and a trailing separator name the same root.
  std::string sent = r;
  std::replace(sent.begin(), sent.end(), '/', '\\');
  EXPECT_EQ(ok("read_tree", {{"root", sent + "\\"}}), ok("read_tree", {{"root", r}}));
  EXPECT_EQ(ok("read_tree", {{"root", r + "/nothing"}}), Json::array());

  ASSERT_TRUE(call("set_order", {{"order", "Manual"}}).ok());
  exec("UPDATE penmoornotes SET sort_index = 0 WHERE title = 'C'");
  EXPECT_EQ(tree_paths(v()), Paths({r + "/C.penm", r + "/b/x.penm", r + "/b"}));
  ASSERT_TRUE(call("set_order", {{"order", "Alphabetical"}}).ok());

  // The answer carries the node's ten keys in order.
  Json first = ok("read_tree", {{"root", r}})[0];
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, Paths({"id", "path", "title", "is_dir", "parent", "accent_color", "display_title",
                         "modified_at", "created_at", "sort_index"}));
}

TEST_F(TreeTest, RowsWhosePathsLieOutsideTheRootAreNeverListed) {
  // Hand-made rows that a damaged or edited index can hold: each hangs below
  // the root by its parent, but its path names something elsewhere.
  write_all(vault_ / "real.penm", "<p>real</p>");
  write_all(vault_ / "Folder" / "in.penm", "<p>in</p>");
  write_all(root() / "elsewhere" / "x.penm", "<p>not the vault's</p>");
  reconcile(v());
  const std::string r = normalize_path(v());
  const std::string top = normalize_path(root().string());
  struct Case {
    const char* what;
    std::string path;
    std::string parent;
    int is_dir;
  };
  const std::vector<Case> cases = {
      {"a note elsewhere on the disk", top + "/elsewhere/x.penm", r, 0},
      {"a sibling folder whose name begins like the root's", r + "2/y.penm", r + "/Folder", 0},
      {"a path leading out through ..", r + "/Folder/../../elsewhere/x.penm", r, 0},
      {"a path through .", r + "/./Folder/in2.penm", r + "/Folder", 0},
      {"the root's own row under its subfolder", r, r + "/Folder", 1},
      {"a folder elsewhere", top + "/elsewhere", r, 1},
      {"a note below that folder elsewhere, named as if in the vault", r + "/z.penm",
       top + "/elsewhere", 0},
  };
  for (const Case& c : cases)
    exec("INSERT OR REPLACE INTO penmoornotes (path, title, is_dir, parent) VALUES ('" + c.path +
         "', 't', " + std::to_string(c.is_dir) + ", '" + c.parent + "')");
  const Paths listed = {r + "/Folder", r + "/Folder/in.penm", r + "/real.penm"};
  // The start's reconcile, then the listing the explorer shows.
  reconcile(v());
  EXPECT_EQ(sorted(tree_paths(v())), listed);
  // The listing's statement form agrees, and ends although the root's row
  // loops back below the root.
  auto c = db();
  for (std::size_t order = 0; order < 5; ++order) {
    SCOPED_TRACE(order);
    auto slow = read_tree_statement(c, v(), order);
    ASSERT_TRUE(slow.ok()) << slow.error().text;
    Result<Json> parsed = parse_json(*slow);
    ASSERT_TRUE(parsed.ok());
    Paths got;
    for (const Json& n : *parsed) got.push_back(n["path"]);
    EXPECT_EQ(sorted(got), listed);
  }
}

TEST_F(TreeTest, MissingRootIsReportedAndChangesNothing) {
  exec("INSERT INTO penmoornotes (path, title, is_dir, parent) VALUES ('" +
       normalize_path(v("gone/a.penm")) + "', 'a', 0, '" + normalize_path(v("gone")) + "')");
  EXPECT_EQ(fails("reconcile_tree", {{"root", v("gone")}}), "Directory doesn't exist");
  EXPECT_EQ(fails("read_directory", {{"dir", v("gone")}}), "Directory doesn't exist");
  EXPECT_TRUE(row(v("gone/a.penm")));
}

TEST_F(TreeTest, ReconcileOfAFileRemovesTheRowsBelowIt) {
  write_all(vault_ / "f.penm", "");
  exec("INSERT INTO penmoornotes (path, title, is_dir, parent) VALUES ('" +
       normalize_path(v("f.penm/stale")) + "', 'stale', 1, '" + normalize_path(v("f.penm")) + "')");
  reconcile(v("f.penm"));
  EXPECT_FALSE(row(v("f.penm/stale")));
}

TEST_F(TreeTest, AnUnreadableFolderFailsTheWholeReconcile) {
  write_all(vault_ / "a.penm", "");
  write_all(vault_ / "z/locked/in.penm", "");
  reconcile(v());
  write_all(vault_ / "b.penm", "");
  fs::remove(vault_ / "a.penm");
  const std::string before = dump();
  {
    // Root reads every folder whatever its mode, so the refusal comes from
    // the system seam; the real mode is tried below for other users.
    FaultScope scope;
    scope.faults.fail_entering = [](std::string_view name) { return name == "locked"; };
    scope.faults.entering_code = EACCES;
    EXPECT_EQ(fails("reconcile_tree", {{"root", v()}}), "IO error for operation on " +
                                                            sys::with_slashes(v("z/locked")) +
                                                            ": Permission denied (os error 13)");
  }
  EXPECT_EQ(dump(), before);
}

TEST_F(TreeTest, AFolderWithoutReadPermissionFailsTheWholeReconcile) {
  if (!modes_bind()) GTEST_SKIP() << kModesDoNotBind;
  write_all(vault_ / "a.penm", "");
  write_all(vault_ / "locked/in.penm", "");
  reconcile(v());
  fs::remove(vault_ / "a.penm");
  const std::string before = dump();
  fs::permissions(vault_ / "locked", fs::perms::none);
  EXPECT_EQ(fails("reconcile_tree", {{"root", v()}}), "IO error for operation on " +
                                                          sys::with_slashes(v("locked")) +
                                                          ": Permission denied (os error 13)");
  fs::permissions(vault_ / "locked", fs::perms::owner_all);
  EXPECT_EQ(dump(), before);
}

#ifndef _WIN32
// A chain of `depth` folders called `name` below the vault, each holding
// the note n.penm beside the next folder, made one level at a time (so its
// paths may grow past what the system takes); the full paths of the
// folders.
Paths make_chain(const fs::path& vault, const std::string& name, int depth) {
  Paths dirs;
  std::string path = vault.string();
  int dir = open(vault.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < depth && dir >= 0; ++level) {
    EXPECT_EQ(mkdirat(dir, name.c_str(), 0700), 0);
    int next = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(dir);
    dir = next;
    int note = openat(dir, "n.penm", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(note, 0);
    close(note);
    path += "/" + name;
    dirs.push_back(path);
  }
  EXPECT_GE(dir, 0);
  close(dir);
  return dirs;
}

TEST_F(TreeTest, ADeepChainOfFoldersIsIndexedWithFewFoldersOpen) {
  const int depth = 1500;
  const Paths dirs = make_chain(vault_, "d", depth);
  write_all(vault_ / "top.penm", "");
  Paths want{normalize_path(v("top.penm"))};
  for (const std::string& d : dirs) {
    want.push_back(normalize_path(d));
    want.push_back(normalize_path(d + "/n.penm"));
  }
  {
    // More folders deep than the process may open at once.
    FaultScope scope;
    scope.faults.max_open_folders = 1024;
    reconcile(v());
    EXPECT_LE(scope.faults.most_open.load(), 64u);
  }
  EXPECT_EQ(sorted(tree_paths(v())), sorted(want));

  // And under a real descriptor limit, after a change at the bottom.
  fs::remove(dirs.back() + "/n.penm");
  want.erase(std::find(want.begin(), want.end(), normalize_path(dirs.back() + "/n.penm")));
  rlimit was{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &was), 0);
  rlimit low = was;
  low.rlim_cur = std::min<rlim_t>(was.rlim_cur, 1024);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  auto r = call("reconcile_tree", {{"root", v()}});
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &was), 0);
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(sorted(tree_paths(v())), sorted(want));
}

// Removes the entry `name` of the folder `dir` with everything below it,
// however long the paths below it grow.
void remove_below(int dir, const std::string& name) {
  int fd = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    unlinkat(dir, name.c_str(), 0);
    return;
  }
  DIR* d = fdopendir(fd);
  Paths names;
  while (dirent* de = readdir(d))
    if (std::strcmp(de->d_name, ".") != 0 && std::strcmp(de->d_name, "..") != 0)
      names.push_back(de->d_name);
  for (const std::string& n : names) remove_below(dirfd(d), n);
  closedir(d);
  unlinkat(dir, name.c_str(), AT_REMOVEDIR);
}

TEST_F(TreeTest, WhatLiesPastTheLongestPathIsSkippedWithItsPathInTheLog) {
  // Folders with 200-letter names, each holding a note, until their paths
  // are far longer than any path the system takes.
  write_all(vault_ / "a.penm", "");
  const std::string name(200, 'x');
  Paths want{normalize_path(v("a.penm"))};
  std::string first_skipped, last_dir;
  for (const std::string& d : make_chain(vault_, name, 25)) {
    if (d.size() < PATH_MAX) last_dir = d;
    for (const std::string& p : {d, d + "/n.penm"}) {
      if (p.size() < PATH_MAX)
        want.push_back(normalize_path(p));
      else if (first_skipped.empty())
        first_skipped = p;
    }
  }
  ASSERT_FALSE(first_skipped.empty());

  ::testing::internal::CaptureStderr();
  auto r = call("reconcile_tree", {{"root", v()}});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(sorted(tree_paths(v())), sorted(want));
  EXPECT_NE(log.find("Skipped " + first_skipped + ": File name too long (os error 36)"),
            std::string::npos)
      << log.substr(0, 300);

  // One level lists what it can reach too.
  Paths level;
  for (const Json& node : ok("read_directory", {{"dir", last_dir}}))
    level.push_back(node["path"].get<std::string>());
  Paths fit;
  for (const std::string& p : want)
    if (p.rfind(last_dir + "/", 0) == 0 && p.find('/', last_dir.size() + 1) == std::string::npos)
      fit.push_back(p);
  EXPECT_EQ(sorted(level), sorted(fit));

  int top = open(vault_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  remove_below(top, name);
  close(top);
}

#else
TEST_F(TreeTest, ADeepChainOfFoldersIsIndexedWithFewFoldersOpen) {
  GTEST_SKIP() << "not on Windows: "
               << "builds its chain with openat and caps RLIMIT_NOFILE";
}
TEST_F(TreeTest, WhatLiesPastTheLongestPathIsSkippedWithItsPathInTheLog) {
  GTEST_SKIP() << "not on Windows: "
               << "builds its chain with openat and caps RLIMIT_NOFILE";
}
#endif

TEST_F(TreeTest, AFolderTheSystemCannotReachIsSkippedAndKeepsItsRows) {
  write_all(vault_ / "a.penm", "");
  write_all(vault_ / "z/far/in.penm", "");
  write_all(vault_ / "z/far/deeper/more.penm", "");
  reconcile(v());
  fs::remove(vault_ / "a.penm");
  fs::remove(vault_ / "z/far/in.penm");
  write_all(vault_ / "z/b.penm", "");
  {
    FaultScope scope;
    scope.faults.fail_entering = [](std::string_view name) { return name == "far"; };
    scope.faults.entering_code = ENAMETOOLONG;
    ::testing::internal::CaptureStderr();
    reconcile(v());
    // The C runtime of Windows numbers ENAMETOOLONG 38.
    const std::string too_long =
        std::string("File name too long (os error ") + (kOnWindows ? "38" : "36") + ")";
    EXPECT_NE(sys::with_slashes(::testing::internal::GetCapturedStderr())
                  .find("Skipped " + sys::with_slashes(v("z/far")) + ": " + too_long),
              std::string::npos);
  }
  auto n = [&](const std::string& rel) { return normalize_path(v(rel)); };
  // What can be reached follows the disk; what lies below the folder that
  // cannot is left as it was.
  EXPECT_EQ(sorted(tree_paths(v())), sorted({n("z"), n("z/b.penm"), n("z/far"), n("z/far/in.penm"),
                                             n("z/far/deeper"), n("z/far/deeper/more.penm")}));
}

#ifndef _WIN32
// Runs in a forked child whose file-system root is the test's folder, so
// that "/" names a small vault.
int reconcile_slash_in_chroot(const fs::path& jail) {
  if (chroot(jail.c_str()) != 0 || chdir("/") != 0) return 2;
  auto c = open_index_db("/idx.db");
  if (!c.ok()) return 3;
  if (!c->exec("INSERT INTO penmoornotes (path, title, is_dir, parent) VALUES "
               "('/gone.penm', 'gone', 0, '/'), ('/dir/old.penm', 'old', 0, '/dir')")
           .ok())
    return 4;
  if (!reconcile_tree_impl(*c, VaultPath::from_sent("/")).ok()) return 5;
  auto count = [&](const char* path) {
    auto s = c->prepare("SELECT count(*) FROM penmoornotes WHERE path = ?1");
    (void)s->bind(1, path);
    (void)s->step();
    return s->column_int64(0);
  };
  if (count("/gone.penm") != 0 || count("/dir/old.penm") != 0) return 6;
  if (count("/dir") != 1 || count("/dir/kept.penm") != 1) return 7;
  return 0;
}

TEST_F(TreeTest, ReconcileOfTheFileSystemRootDeletesStaleRows) {
  if (geteuid() != 0) GTEST_SKIP() << "needs chroot";
  fs::path jail = root() / "jail";
  write_all(jail / "dir/kept.penm", "");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // _exit: nothing at exit (the leak checker among it) can read /proc inside the jail.
  EXPECT_EXIT(_exit(reconcile_slash_in_chroot(jail)), ::testing::ExitedWithCode(0), "");
}

TEST_F(TreeTest, OddEntriesAreLeftAloneAndLinksAreNotFollowed) {
  fs::path outside = root() / "outside";
  write_all(outside / "out.penm", "<p>outside</p>");
  write_all(vault_ / "real.penm", "");
  fs::create_directory_symlink(outside, vault_ / "linkdir");
  fs::create_directory_symlink(outside, vault_ / "linkdir.penm");
  fs::create_symlink(vault_ / "real.penm", vault_ / "alias.penm");
  fs::create_symlink(vault_ / "missing.penm", vault_ / "dangling.penm");
  fs::create_directory_symlink(vault_, vault_ / "loop");
  ASSERT_EQ(mkfifo((vault_ / "pipe.penm").c_str(), 0600), 0);
  write_all(vault_ / "bad\xff.penm", "kept");
  write_all(vault_ / "dir\xfe/in.penm", "kept");
  write_all(vault_ / "back\\slash.penm", "kept");
  write_all(vault_ / "back\\dir/in.penm", "kept");

  reconcile(v());
  auto n = [&](const std::string& rel) { return normalize_path(v(rel)); };
  EXPECT_EQ(sorted(tree_paths(v())), sorted({n("real.penm"), n("alias.penm")}));
  EXPECT_EQ(read_all(vault_ / "bad\xff.penm"), "kept");
  EXPECT_EQ(read_all(vault_ / "back\\slash.penm"), "kept");
  EXPECT_EQ(read_all(outside / "out.penm"), "<p>outside</p>");
}

#else
TEST_F(TreeTest, ReconcileOfTheFileSystemRootDeletesStaleRows) {
  GTEST_SKIP() << "not on Windows: "
               << "needs chroot, or symbolic links, FIFOs and names that are not UTF-8";
}
TEST_F(TreeTest, OddEntriesAreLeftAloneAndLinksAreNotFollowed) {
  GTEST_SKIP() << "not on Windows: "
               << "needs chroot, or symbolic links, FIFOs and names that are not UTF-8";
}
#endif

TEST_F(TreeTest, ReadDirectorySyncsOneLevel) {
  write_all(vault_ / "a.penm", "");
  write_all(vault_ / "Sub/deep/n.penm", "");
  reconcile(v());
  exec(
      "UPDATE penmoornotes SET accent_color = 'amber', sort_index = 1, created_at = 9 "
      "WHERE title = 'a'");
  fs::remove_all(vault_ / "Sub");
  write_all(vault_ / "b.penm", "<!--penmoor:{\"title\":\"Bee\"}-->\n");

  Json listed = ok("read_directory", {{"dir", v()}});
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["title"], "a");
  EXPECT_EQ(listed[0]["accent_color"], "amber");
  EXPECT_EQ(listed[0]["sort_index"], 1);
  EXPECT_EQ(listed[0]["created_at"], 9);
  EXPECT_EQ(listed[0]["modified_at"], file_times(vault_ / "a.penm")->modified_at);
  EXPECT_EQ(listed[1]["display_title"], "Bee");
  // The folder's row goes; the rows below it wait for a reconcile.
  EXPECT_FALSE(row(v("Sub")));
  EXPECT_TRUE(row(v("Sub/deep")));

  fs::create_directory(vault_ / "empty");
  exec("INSERT INTO penmoornotes (path, title, is_dir, parent) VALUES ('" +
       normalize_path(v("empty/x.penm")) + "', 'x', 0, '" + normalize_path(v("empty")) + "')");
  EXPECT_EQ(ok("read_directory", {{"dir", v("empty")}}), Json::array());
  EXPECT_FALSE(row(v("empty/x.penm")));

  EXPECT_EQ(fails("read_directory", {{"dir", v("a.penm")}}), "Not a directory (os error 20)");
}

TEST_F(TreeTest, ConcurrentSyncsWaitForEachOtherInsteadOfFailing) {
  for (int i = 0; i < 300; ++i)
    write_all(vault_ / ("d" + std::to_string(i % 7)) / (std::to_string(i) + ".penm"), "");
  reconcile(v());
  for (int i = 0; i < 300; i += 3)
    fs::remove(vault_ / ("d" + std::to_string(i % 7)) / (std::to_string(i) + ".penm"));
  FakeApp app;
  std::vector<std::future<Result<Json>>> answers;
  for (int i = 0; i < 6; ++i) {
    answers.push_back(std::async(std::launch::async, [&, i] {
      return i % 2 ? call(app, "reconcile_tree", {{"root", v()}})
                   : call(app, "read_directory", {{"dir", v("d" + std::to_string(i))}});
    }));
  }
  for (auto& a : answers) {
    auto r = a.get();
    EXPECT_TRUE(r.ok()) << r.error().text;
  }
  EXPECT_EQ(tree_paths(v()).size(), 7u + 200u);
}

}  // namespace
}  // namespace penmoor::testing
