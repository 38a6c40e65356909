// Start-up hook, run callback, graceful exit and launch arguments of the
// application. The shell calls these; they reach the shell only through
// AppHandle.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"
#include "main/app_handle.h"

namespace penmoor {

// Set by the first exit request that the run callback holds back.
extern std::atomic<bool> EXIT_REQUESTED;

inline constexpr const char* kExitRequestedEvent = "app://exit-requested";
inline constexpr const char* kDeepLinkEvent = "deep-link";

// The setup hook: launch arguments, URL scheme, data folder, index
// database, maintenance thread. Fails only when the URL scheme cannot be
// registered.
Status setup_app(AppHandle& app, const std::vector<std::string>& process_args);

// Holds back an exit request without a code while a web-view window exists.
void on_run_event(AppHandle& app, RunEvent& event);

// First launch and every second-instance launch.
void handle_launch_args(AppHandle& app, const std::vector<std::string>& args);

// Tells the page and arms the once-only delayed exit.
void request_exit(AppHandle& app);

// The first argument that is a deep link, or none.
const std::string* find_deep_link(const std::vector<std::string>& args);

// The arguments as a list for the log: "[\"a\", \"b\"]", each one written as
// a JSON string with every control character escaped (U+007F included)
// and invalid UTF-8 replaced.
std::string debug_list(const std::vector<std::string>& args);

// Trash retention sweep, snapshot clean-up, then the temporary files that
// interrupted writes left in the data folder and in every other folder
// below which the index holds rows.
void run_maintenance(std::filesystem::path base);

// Waits until the maintenance that the latest setup started has finished;
// returns at once when none was started.
void wait_for_maintenance();

// Delay of the exit thread; tests shorten it.
void set_exit_delay_for_tests(int millis);

}  // namespace penmoor
