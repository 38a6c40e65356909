// Fixtures shared by the snapshot suites: a fake clock, a folder on a
// second file system (so hard links into the store fail and captures
// copy), and a cap on file sizes that makes such copies fail half-way.
#pragma once

#ifndef _WIN32
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "snapshots/snapshot_store.h"
#include "system/fake_clock.h"
#include "test_os.h"
#include "test_support.h"

namespace penmoor::testing {

// The wall and steady clocks of a SnapshotTest, in milliseconds.
inline std::atomic<int64_t> g_snapshot_now{0};
inline std::atomic<int64_t> g_snapshot_steady{0};

// A data folder of its own and both clocks under the test's control (the
// steady one stands still unless a test moves it).
class SnapshotTest : public DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    base_ = data_dir();
    std::filesystem::create_directories(base_);
    g_snapshot_now = 1'700'000'000'000;
    g_snapshot_steady = 5'000'000;
    clock_.emplace(g_snapshot_now, g_snapshot_steady);
  }
  void TearDown() override {
    clock_.reset();
    DataHomeTest::TearDown();
  }

  std::filesystem::path base_;

 private:
  std::optional<FakeClock> clock_;
};

#ifdef _WIN32
// Windows has no limit on a process's file sizes: the tests that need one
// skip there (kNoRlimits) before making this.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t) {}
};
#else

// While alive, writes past `bytes` fail with EFBIG in this process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ign, &old_action_);
    struct rlimit cap = old_;
    cap.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &cap);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    sigaction(SIGXFSZ, &old_action_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit old_ {};
  struct sigaction old_action_ {};
};
#endif

}  // namespace penmoor::testing
