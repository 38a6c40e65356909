// The system's clocks: the platform's read its real clocks in milliseconds,
// and the core takes every time it records (index rows, trash records,
// snapshot names) from the system in use, so a fake clock reaches them all.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "system/fake_clock.h"
#include "system/system.h"
#include "tree/vault_fixture.h"
#include "vault/paths.h"

namespace penmoor::testing {
namespace {

int64_t chrono_wall_millis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t chrono_steady_millis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TEST(PlatformClocks, ReadTheSystemsClocksInMilliseconds) {
  sys::System& os = sys::platform();
  // The wall clock against the standard library's: a wrong epoch or unit
  // is off by far more than the second allowed for coarser readings.
  const int64_t before = chrono_wall_millis();
  const int64_t wall = os.wall_millis();
  const int64_t after = chrono_wall_millis();
  EXPECT_GE(wall, before - 1000);
  EXPECT_LE(wall, after + 1000);

  // The steady clock's time passed, bracketed by the standard library's
  // steady clock read around each of its readings (1 ms of truncation
  // each side).
  const int64_t c0 = chrono_steady_millis();
  const int64_t s0 = os.steady_millis();
  const int64_t c1 = chrono_steady_millis();
  const int64_t deadline = c1 + 30'000;
  while (chrono_steady_millis() < c1 + 50 && chrono_steady_millis() < deadline) {
  }
  const int64_t c2 = chrono_steady_millis();
  const int64_t s1 = os.steady_millis();
  const int64_t c3 = chrono_steady_millis();
  ASSERT_GE(c2 - c1, 50);
  EXPECT_GE(s1 - s0, c2 - c1 - 2);
  EXPECT_LE(s1 - s0, c3 - c0 + 2);
}

TEST(SystemClock, TheCoresTimesAreTheWallClocksClampedAtTheEpoch) {
  struct Case {
    int64_t wall;
    int64_t millis;
    int64_t secs;
  };
  const Case cases[] = {
      {-1'500, 0, 0},
      {0, 0, 0},
      {999, 999, 0},
      {1'999, 1'999, 1},
      {1'700'000'000'123, 1'700'000'000'123, 1'700'000'000},
  };
  std::atomic<int64_t> wall{0}, steady{0};
  FakeClock clock(wall, steady);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wall);
    wall = c.wall;
    EXPECT_EQ(now_millis(), c.millis);
    EXPECT_EQ(now_secs(), c.secs);
  }
}

class ClockCommandsTest : public VaultTest {
 protected:
  std::atomic<int64_t> wall_{1'234'567'890'123};
  std::atomic<int64_t> steady_{0};
};

TEST_F(ClockCommandsTest, IndexRowsAndTrashRecordsAreDatedByTheSystemClock) {
  FakeClock clock(wall_, steady_);
  const std::string note = v("Dated.penm");
  ASSERT_EQ(ok("save_file", {{"path", note}, {"content", "<p>x</p>"}}), Json(nullptr));
  auto r = row(note);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->created_at, 1'234'567'890);
  EXPECT_EQ(r->modified_at, 1'234'567'890);

  wall_ += 60'000;
  ASSERT_EQ(ok("save_file", {{"path", note}, {"content", "<p>y</p>"}}), Json(nullptr));
  r = row(note);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->created_at, 1'234'567'890);
  EXPECT_EQ(r->modified_at, 1'234'567'950);

  wall_ += 1'000;
  ok("delete_file", {{"path", note}});
  Json trash = ok("list_trash", Json::object());
  ASSERT_EQ(trash.size(), 1u);
  EXPECT_EQ(trash[0]["deleted_at"], 1'234'567'951);
  EXPECT_EQ(trash[0]["id"].get<std::string>().rfind("1234567951123-", 0), 0u) << trash[0].dump();
}

}  // namespace
}  // namespace penmoor::testing
