// The asynchronous runtime: a fixed pool of worker threads running tasks in
// the order they were queued. Tasks answer on the main loop themselves.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace penmoor::shell {

class WorkerPool {
 public:
  // At least two workers, so one long task never starves the rest.
  explicit WorkerPool(unsigned threads = 0) : WorkerPool(threads, 2) {}
  // One worker: tasks run one after the other, in the order queued.
  static std::unique_ptr<WorkerPool> serial() {
    return std::unique_ptr<WorkerPool>(new WorkerPool(1, 1));
  }
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void spawn(std::function<void()> task);
  std::size_t size() const { return threads_.size(); }

 private:
  WorkerPool(unsigned threads, unsigned minimum);
  void work();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace penmoor::shell
