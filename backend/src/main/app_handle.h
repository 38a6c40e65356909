// What the back end needs of the application shell. The GTK shell and the
// headless command runner both implement it. Every method may be called
// from any thread; implementations marshal to their main loop as needed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace penmoor {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Emits an event to every listener of the page. Failures are ignored.
  virtual void emit(const std::string& event, const Json& payload) = 0;

  // An exit request carrying an exit code: never held back by the run
  // callback; ends the event loop and the process with that code.
  virtual void exit(int code) = 0;

  // True while at least one web-view window exists.
  virtual bool has_webview_window() = 0;

  // Window "main": whether it exists, and requests to show and focus it.
  virtual bool has_main_window() = 0;
  virtual void show_main_window() = 0;
  virtual void focus_main_window() = 0;

  // Runs a task on the asynchronous runtime (a worker pool).
  virtual void spawn(std::function<void()> task) = 0;

  // Registers the configured URL schemes with the desktop.
  virtual Status register_url_schemes() = 0;
};

// One event of the shell's run loop, given to the run callback.
struct RunEvent {
  enum class Kind { ExitRequested, Other };
  Kind kind = Kind::Other;
  std::optional<int> exit_code;  // for ExitRequested
  bool exit_prevented = false;
  void prevent_exit() { exit_prevented = true; }
};

}  // namespace penmoor
