// Windows refuses a rename, a delete or a listing while another program
// holds the entry open without sharing its deletion (indexers, virus
// scanners and sync clients do, for moments). The platform's System waits
// out such a hold, within a bound, and reports one that outlasts it.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "system/system.h"
#include "test_os.h"
#include "test_support.h"

namespace penmoor::testing {
namespace {

constexpr const char* kNoSharingModes = "only Windows refuses entries others hold open";

struct HeldCase {
  const char* name;
  bool folder;  // the held entry is an (empty) folder, not a file
  std::function<sys::OsStatus(sys::System&, const fs::path& held, const fs::path& dir)> act;
  std::function<void(const fs::path& held, const fs::path& dir)> check;
};

std::vector<HeldCase> held_cases() {
  return {
      {"remove a file", false,
       [](sys::System& os, const fs::path& held, const fs::path&) { return os.remove_file(held); },
       [](const fs::path& held, const fs::path&) { EXPECT_FALSE(fs::exists(held)); }},
      {"rename a file away", false,
       [](sys::System& os, const fs::path& held, const fs::path& dir) {
         return os.rename(held, dir / "moved", sys::Replace::Never);
       },
       [](const fs::path& held, const fs::path& dir) {
         EXPECT_FALSE(fs::exists(held));
         EXPECT_EQ(read_all(dir / "moved"), "held");
       }},
      {"replace a file", false,
       [](sys::System& os, const fs::path& held, const fs::path& dir) {
         write_all(dir / "new", "new");
         return os.rename(dir / "new", held, sys::Replace::Allow);
       },
       [](const fs::path& held, const fs::path&) { EXPECT_EQ(read_all(held), "new"); }},
      {"remove a folder", true,
       [](sys::System& os, const fs::path& held, const fs::path&) {
         return os.remove_folder(held);
       },
       [](const fs::path& held, const fs::path&) { EXPECT_FALSE(fs::exists(held)); }},
      {"list a folder", true,
       [](sys::System& os, const fs::path& held, const fs::path&) {
         auto listed = os.list_folder(held);
         return listed.ok() ? sys::OsStatus() : sys::OsStatus::failure(listed.code());
       },
       [](const fs::path& held, const fs::path&) { EXPECT_TRUE(fs::is_directory(held)); }},
  };
}

void make_held(const HeldCase& c, const fs::path& held) {
  if (c.folder)
    fs::create_directory(held);
  else
    write_all(held, "held");
}

TEST(PlatformSharing, WaitsOutAShortHoldByAnotherProgram) {
  if (!kOnWindows) GTEST_SKIP() << kNoSharingModes;
  for (const HeldCase& c : held_cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path held = dir.path() / "held";
    make_held(c, held);
    HeldOpen other(held);
    ASSERT_TRUE(other.held());
    // The other program lets go a moment later, as an indexer does; the
    // call below is refused until then.
    std::thread release([&other] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      other.release();
    });
    const sys::OsStatus done = c.act(sys::platform(), held, dir.path());
    release.join();
    EXPECT_TRUE(done.ok()) << "os error " << done.code();
    if (done.ok()) c.check(held, dir.path());
  }
}

TEST(PlatformSharing, ReportsAHoldThatOutlastsTheWait) {
  if (!kOnWindows) GTEST_SKIP() << kNoSharingModes;
  TempDir dir;
  const fs::path held = dir.path() / "held";
  write_all(held, "held");
  HeldOpen other(held);
  ASSERT_TRUE(other.held());
  const sys::OsStatus removed = sys::platform().remove_file(held);
  EXPECT_FALSE(removed.ok());
  EXPECT_TRUE(removed.code() == EBUSY || removed.code() == EACCES) << removed.code();
  other.release();
  EXPECT_EQ(read_all(held), "held");
}

}  // namespace
}  // namespace penmoor::testing
