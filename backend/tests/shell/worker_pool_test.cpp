// The asynchronous runtime.
#include "shell/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <vector>

namespace penmoor::shell {
namespace {

// Asking for one worker still gives two, and the default size is never below two. This is what
// lets a blocked task coexist with a runnable one, as the next test checks.
TEST(WorkerPool, HasAtLeastTwoWorkers) {
  WorkerPool one(1);
  EXPECT_EQ(one.size(), 2u);
  WorkerPool dflt;
  EXPECT_GE(dflt.size(), 2u);
}

// The first task holds one worker until the gate opens, so the second task can only run on the
// other worker. The five-second wait bounds the test if it never does.
TEST(WorkerPool, ABlockedTaskDoesNotHoldUpTheNext) {
  WorkerPool pool(2);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::promise<void> second_ran;
  pool.spawn([gate] { gate.wait(); });
  pool.spawn([&] { second_ran.set_value(); });
  EXPECT_EQ(second_ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // Opening the gate lets the blocked task return before the pool goes out of scope.
  release.set_value();
}

// Four throwing tasks come first. All 100 later tasks must still run, so an exception must not end
// the worker that caught it.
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

// serial() gives one worker, so tasks run first in, first out. `order` needs no lock, and once the
// last task sets `done`, all 500 pushes are visible to this thread.
TEST(WorkerPool, SerialRunsTasksOneAfterTheOtherInOrder) {
  auto serial = WorkerPool::serial();
  EXPECT_EQ(serial->size(), 1u);
  std::vector<int> order;  // touched by the one worker only
  std::promise<void> done;
  for (int i = 0; i < 500; ++i)
    serial->spawn([&order, &done, i] {
      order.push_back(i);
      if (i == 499) done.set_value();
    });
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(order[static_cast<size_t>(i)], i);
}

}  // namespace
}  // namespace penmoor::shell
