// A System that passes every call on to another one: the one in use when
// it is made, so test systems stack (a fault-injecting one over a fake
// clock). A test system derives from it and overrides only what it
// changes, as leveldb's EnvWrapper does for its Env.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "system/system.h"

namespace penmoor::testing {

// Passes each System call on to a target System chosen when the object is built, so a test double
// overrides only the calls it changes and inherits the rest. The default target is whatever system
// is current at construction, so doubles stack: a FaultSystem built while a FakeClock is installed
// sends clock reads to that clock and file calls on past it. Derived classes reach the wrapped
// system through base() when they do not intercept a call.
class ForwardingSystem : public sys::System {
 public:
  // The default argument is read once, at construction, and held by reference: installing another
  // system later does not redirect this one, and the target must outlive it.
  explicit ForwardingSystem(sys::System& target = sys::current()) : target_(target) {}

  sys::OsResult<std::unique_ptr<sys::File>> open_read(const sys::fs::path& p) override {
    return target_.open_read(p);
  }
  sys::OsResult<std::unique_ptr<sys::File>> create_new(const sys::fs::path& p) override {
    return target_.create_new(p);
  }
  sys::OsStatus sync_folder(const sys::fs::path& p) override { return target_.sync_folder(p); }
  sys::OsStatus rename(const sys::fs::path& a, const sys::fs::path& b, sys::Replace r) override {
    return target_.rename(a, b, r);
  }
  sys::OsStatus hard_link(const sys::fs::path& a, const sys::fs::path& b) override {
    return target_.hard_link(a, b);
  }
  sys::OsStatus remove_file(const sys::fs::path& p) override { return target_.remove_file(p); }
  sys::OsStatus remove_folder(const sys::fs::path& p) override { return target_.remove_folder(p); }
  sys::OsStatus make_folder(const sys::fs::path& p) override { return target_.make_folder(p); }
  sys::OsStatus make_private_folder(const sys::fs::path& p) override {
    return target_.make_private_folder(p);
  }
  sys::OsStatus make_folders(const sys::fs::path& p) override { return target_.make_folders(p); }
  sys::OsStatus remove_tree(const sys::fs::path& p) override { return target_.remove_tree(p); }
  sys::OsStatus copy_file(const sys::fs::path& a, const sys::fs::path& b) override {
    return target_.copy_file(a, b);
  }
  sys::OsResult<sys::FileInfo> stat(const sys::fs::path& p, sys::Links l) override {
    return target_.stat(p, l);
  }
  sys::OsResult<std::string> real_path(const sys::fs::path& p) override {
    return target_.real_path(p);
  }
  sys::OsResult<std::unique_ptr<sys::Folder>> open_folder(const sys::fs::path& p) override {
    return target_.open_folder(p);
  }
  // Clock reads forward like every other call, so a FakeClock below this one still answers them.
  int64_t wall_millis() override { return target_.wall_millis(); }
  int64_t steady_millis() override { return target_.steady_millis(); }
  uint64_t process_id() override { return target_.process_id(); }
  std::optional<std::string> account_home() override { return target_.account_home(); }
  std::optional<sys::fs::path> roaming_app_data() override { return target_.roaming_app_data(); }
  bool run_on_large_stack(std::size_t bytes, const char* name,
                          const std::function<void()>& job) override {
    return target_.run_on_large_stack(bytes, name, job);
  }

 protected:
  // Lets an override fall back to the wrapped call, as FaultSystem does when no fault is armed for
  // a path.
  sys::System& base() { return target_; }

 private:
  // Not owned; nothing here deletes or replaces it.
  sys::System& target_;
};

}  // namespace penmoor::testing
