// Our application shell: one GTK window with a WebKit web view showing the
// embedded page, the page's command bridge and events, the page's plugin
// calls (each checked against the compiled-in grants first; see
// plugins/README.md for what the page can call), the run loop with its exit
// requests, single-instance hand-off and URL-scheme registration.
// This header includes no GTK or WebKit header; only the shell's .cpp files do.
//
// Switches read from the environment, for tests and diagnostics only:
//   PENMOOR_INSTANCE_ID  separates single-instance groups (parallel tests)
//   PENMOOR_AUTOMATION=1 lets WebKitWebDriver drive the window
//   PENMOOR_TRACE=1      prints page calls, events and console lines
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "config/app_context.h"
#include "main/app_handle.h"
#include "main/dispatcher.h"

namespace penmoor::shell {

using LaunchArgsHandler = std::function<void(AppHandle&, const std::vector<std::string>&)>;
using SetupHook = std::function<Status(AppHandle&, const std::vector<std::string>&)>;
using CommandHandler = std::function<bool(AppHandle&, CommandCall)>;
using RunCallback = std::function<void(AppHandle&, RunEvent&)>;

class App {
 public:
  virtual ~App() = default;
  // Runs the event loop on the calling (main) thread until the application
  // exits; answers the process exit code. A second instance hands its
  // arguments over and answers 0 without opening a window.
  virtual int run(RunCallback on_event) = 0;
};

class Builder {
 public:
  // `args` is the process's own argument list, program path first.
  explicit Builder(std::vector<std::string> args);

  Builder& single_instance(LaunchArgsHandler on_second_launch);
  Builder& deep_link();
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(CommandHandler handler);
  // The optional plugins by name: "dialog", "clipboard-manager", "process"
  // (restart) and "opener" with {"handle_links": true} for its link-click
  // script. The core plugins (event, window, webview, app) are always
  // there, the store, opener and updater logic too.
  Builder& plugin(std::string name, Json options = Json::object());

  // Fails when the context cannot serve a window (no window, no index page).
  Result<std::unique_ptr<App>> build(AppContext context);

  struct Parts {
    std::vector<std::string> args;
    LaunchArgsHandler on_second_launch;
    bool deep_link = false;
    SetupHook setup;
    CommandHandler invoke;
    std::vector<std::pair<std::string, Json>> plugins;
  };

 private:
  Parts parts_;
};

}  // namespace penmoor::shell
