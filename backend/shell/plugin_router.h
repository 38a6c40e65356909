// Where the page's plugin calls ("plugin:NAME|COMMAND") go. Every call passes
// the permission check first (calling window's label, calling page's
// origin); a refused call never reaches a plugin. Then:
//   - the shell's GUI commands run on the thread that dispatches (the main
//     thread) and answer when they are done, possibly much later (a dialog
//     answers when the user closes it);
//   - the GUI-free plugins of the PluginHost run off the main thread: those
//     that block on the network (the updater) on the blocking lane, all
//     others on one ordered lane, so the page's store writes never overtake
//     each other;
//   - anything else is unknown (fs and tray are granted but not built in).
// No GTK here: the shell hands in the lanes.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "plugins/plugin_host.h"

namespace penmoor::shell {

using PluginAnswer = std::function<void(Result<Json>)>;
// Runs on the dispatching thread; must call `answer` exactly once, now or later.
using GuiCommand =
    std::function<void(const Json& args, const CallContext& caller, PluginAnswer answer)>;
using Lane = std::function<void(std::function<void()> task)>;

class PluginRouter {
 public:
  PluginRouter(PluginHost& host, Lane ordered, Lane blocking)
      : host_(host), ordered_(std::move(ordered)), blocking_(std::move(blocking)) {}

  void add_gui(const std::string& plugin, const std::string& command, GuiCommand fn);
  // The host plugin's commands run on the blocking lane.
  void mark_blocking(const std::string& plugin) { blocking_plugins_.insert(plugin); }

  void dispatch(std::string_view name, const Json& args, const CallContext& caller,
                PluginAnswer answer) const;

  PluginHost& host() const { return host_; }

 private:
  PluginHost& host_;
  Lane ordered_;
  Lane blocking_;
  std::map<std::string, GuiCommand, std::less<>> gui_;  // key: "plugin:NAME|COMMAND"
  std::set<std::string, std::less<>> blocking_plugins_;
};

}  // namespace penmoor::shell
