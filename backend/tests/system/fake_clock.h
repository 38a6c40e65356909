// Clocks a test sets: both read counters the test owns and moves (each
// stands still until it does), every other call goes on to the system in
// use before. Installed for the process while it lives.
#pragma once

#include <atomic>
#include <cstdint>

#include "system/forwarding_system.h"

namespace penmoor::testing {

class FakeClock final : public ForwardingSystem {
 public:
  FakeClock(const std::atomic<int64_t>& wall, const std::atomic<int64_t>& steady)
      : wall_(wall), steady_(steady), scope_(*this) {}
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  int64_t wall_millis() override { return wall_.load(); }
  int64_t steady_millis() override { return steady_.load(); }

 private:
  const std::atomic<int64_t>& wall_;
  const std::atomic<int64_t>& steady_;
  sys::ScopedSystem scope_;
};

}  // namespace penmoor::testing
