// The event plugin: the page's listener registrations (listen, unlisten)
// and its own emits (emit to every listener of the page, emit_to a window
// label; a label of no window reaches no one). A registration also tells
// the shell that the page wants an event: the window's close and focus
// events are emitted only while the page listens to them.
// Main thread only: its commands are the router's GUI commands, and the
// shell asks listening() and forgets the listeners on the same thread.
// Argument shapes and texts: plugins/README.md.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "common/json.h"
#include "shell/plugin_router.h"

namespace penmoor::shell {

class EventPlugin {
 public:
  using Emit = std::function<void(const std::string& event, const Json& payload)>;

  // `window_label`: the one window, whose page is the only listener.
  EventPlugin(std::string window_label, Emit emit)
      : window_label_(std::move(window_label)), emit_(std::move(emit)) {}
  EventPlugin(const EventPlugin&) = delete;
  EventPlugin& operator=(const EventPlugin&) = delete;

  // Adds listen, unlisten, emit and emit_to; the plugin must outlive the router.
  void add_to(PluginRouter& router);

  bool listening(std::string_view event) const;
  // A new document: its listeners start afresh.
  void forget_listeners() { listeners_.clear(); }

 private:
  std::string window_label_;
  Emit emit_;
  std::map<int64_t, std::string> listeners_;  // id -> event name
  int64_t next_listener_id_ = 1;
};

}  // namespace penmoor::shell
