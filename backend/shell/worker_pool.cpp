/*
 * Runs queued tasks on threads started in the constructor. spawn appends a task under the mutex
 * and wakes one worker, and each worker takes tasks from the front and runs them outside the lock.
 * The destructor sets the stop flag, wakes every worker and joins them.
 */
#include "shell/worker_pool.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace penmoor::shell {

WorkerPool::WorkerPool(unsigned threads, unsigned minimum) {
  // hardware_concurrency may answer 0, and the max with minimum below still gives at least that
  // many workers.
  if (threads == 0) threads = std::thread::hardware_concurrency();
  threads = std::max(threads, minimum);
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Reached only when stopping with nothing queued, so workers finish every queued task before
      // the destructor's join returns.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // A task that throws must not take the whole process down with it.
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "task failed\n");
    }
  }
}

}  // namespace penmoor::shell
