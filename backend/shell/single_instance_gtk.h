// One running instance per user (and per PENMOOR_INSTANCE_ID, which keeps
// parallel tests apart): a launch either becomes the running instance or
// hands its arguments to the one that runs. Over the session bus where one
// answers, as GApplication's own uniqueness (a second launch's command
// line reaches the running instance's "command-line" signal); else over
// the instance socket (instance_socket_linux), whose hand-offs arrive
// through the claim's `on_args`, on its listening thread.
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/glib_ref.h"
#include "shell/instance_socket_linux.h"

namespace penmoor::shell {

class SingleInstance {
 public:
  // `identifier` is the application's (its bus name without a test instance).
  explicit SingleInstance(std::string identifier);

  enum class Launch {
    Runs,       // this launch is the running instance
    HandedOff,  // a running instance took the arguments: this launch is done
  };

  // Claims the instance for this launch and its arguments (`args`, program
  // path first). Where the session bus serves, `app` becomes the unique
  // application there: `connect` gets it, and `app` holds it, before it
  // registers, since registering the running instance emits its "startup".
  // Elsewhere `app` stays empty (the launch runs a non-unique one) and the
  // instance socket is claimed; `on_args` then gets what a later launch
  // hands over. Without a bus variable no bus is tried: GLib would start a
  // bus daemon that outlives us.
  Launch claim(GRef<GtkApplication>& app, GApplicationFlags flags,
               const std::vector<std::string>& args,
               const std::function<void(GtkApplication*)>& connect,
               InstanceListener::OnArgs on_args);

  // Gives the claim up, so that a program started now finds no running
  // instance to hand its arguments to: the socket closes, and the bus name
  // of `app` is released, the bus confirming it before this returns.
  void release(GApplication* app);

 private:
  void claim_on_bus(GRef<GtkApplication>& app, GApplicationFlags flags,
                    const std::function<void(GtkApplication*)>& connect);

  std::string identifier_;
  std::string instance_;  // PENMOOR_INSTANCE_ID, if set
  std::string bus_name_;  // the unique name held on the session bus, if any
  std::unique_ptr<InstanceListener> listener_;
};

}  // namespace penmoor::shell
