#include "system/system.h"

#include <atomic>

namespace penmoor::sys {

namespace {

std::atomic<System*> g_installed{nullptr};

}  // namespace

System& current() {
  System* s = g_installed.load(std::memory_order_acquire);
  return s ? *s : platform();
}

ScopedSystem::ScopedSystem(System& sys) : previous_(g_installed.exchange(&sys)) {}

ScopedSystem::~ScopedSystem() { g_installed.store(previous_); }

}  // namespace penmoor::sys
