// Single-instance hand-off where no session bus exists: a Unix socket file
// in a folder only this user can enter, so no other local user can take
// the instance's name first or reach the running instance. That folder is
// the user's runtime folder ($XDG_RUNTIME_DIR) when it is private (a real
// folder, owned by us, no access for group or others); else a folder of our
// own, "penmoor-runtime" in the user's cache folder, made 0700.
//
// Beside the socket "NAME.sock" lies "NAME.lock": the running instance
// holds an exclusive lock on it for its whole life, so a launch tells a
// live instance from a socket file a crashed one left behind (which it
// removes before binding), and two launches at once never both bind.
//
// The running instance accepts only peers of its own uid and reads a JSON
// array of strings; a launching instance only talks to a listener of its
// own uid.
#pragma once

#include <filesystem>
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
  // Takes `fd` (listening) and `lock_fd` (the held lock); removes
  // `socket_path` when it ends.
  InstanceListener(int fd, int lock_fd, std::filesystem::path socket_path, OnArgs on_args);
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

 private:
  void serve();
  int fd_;
  int lock_fd_;
  std::filesystem::path socket_path_;
  OnArgs on_args_;
  std::thread thread_;
};

struct InstanceClaim {
  bool handed_off = false;                     // a running instance took the arguments
  std::unique_ptr<InstanceListener> listener;  // we are the running instance
};

// The folder for the instance's socket, as described above: the runtime
// folder when it is private, else the cache folder's "penmoor-runtime"
// (made, with any missing parent, 0700; tightened to 0700 when it is ours
// and more open). Fails when neither can be had privately.
Result<std::filesystem::path> instance_folder();

// Hands `args` to the running instance of `name` in `folder` (which must be
// private to us), or becomes it. Names that do not fit a socket address are
// shortened to a hash of themselves.
Result<InstanceClaim> claim_instance(const std::filesystem::path& folder, const std::string& name,
                                     const std::vector<std::string>& args,
                                     InstanceListener::OnArgs on_args);

// The same in instance_folder().
Result<InstanceClaim> claim_instance(const std::string& name, const std::vector<std::string>& args,
                                     InstanceListener::OnArgs on_args);

// Where claim_instance binds the socket of `name` in `folder`.
std::filesystem::path instance_socket_path(const std::filesystem::path& folder,
                                           const std::string& name);

}  // namespace penmoor::shell
