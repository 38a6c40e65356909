// The asynchronous runtime.
#include "shell/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

namespace penmoor::shell {
namespace {

TEST(WorkerPool, HasAtLeastTwoWorkers) {
  WorkerPool one(1);
  EXPECT_EQ(one.size(), 2u);
  WorkerPool dflt;
  EXPECT_GE(dflt.size(), 2u);
}

TEST(WorkerPool, ABlockedTaskDoesNotHoldUpTheNext) {
  WorkerPool pool(2);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::promise<void> second_ran;
  pool.spawn([gate] { gate.wait(); });
  pool.spawn([&] { second_ran.set_value(); });
  EXPECT_EQ(second_ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  release.set_value();
}

TEST(WorkerPool, AThrowingTaskLeavesThePoolServing) {
  WorkerPool pool(2);
  std::atomic<int> ran{0};
  for (int i = 0; i < 4; ++i) pool.spawn([] { throw std::runtime_error("boom"); });
  std::promise<void> done;
  for (int i = 0; i < 100; ++i)
    pool.spawn([&] {
      if (++ran == 100) done.set_value();
    });
  EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

}  // namespace
}  // namespace penmoor::shell
