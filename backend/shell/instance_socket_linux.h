// Single-instance hand-off where no session bus exists: an abstract Unix
// socket named after the user and the instance. The running instance
// accepts only peers of its own uid and reads a JSON array of strings;
// a launching instance only talks to a listener of its own uid.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"

namespace penmoor::shell {

class InstanceListener {
 public:
  using OnArgs = std::function<void(std::vector<std::string>)>;
  InstanceListener(int fd, OnArgs on_args);
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

 private:
  void serve();
  int fd_;
  OnArgs on_args_;
  std::thread thread_;
};

struct InstanceClaim {
  bool handed_off = false;                     // a running instance took the arguments
  std::unique_ptr<InstanceListener> listener;  // we are the running instance
};

// Hands `args` to the running instance of `name`, or becomes it. Without
// a listener (the name is held by a foreign uid) the app runs on alone.
Result<InstanceClaim> claim_instance(const std::string& name, const std::vector<std::string>& args,
                                     InstanceListener::OnArgs on_args);

}  // namespace penmoor::shell
