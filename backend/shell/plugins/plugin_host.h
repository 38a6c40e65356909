// Routes the page's plugin calls: the permission check first, so a call that
// no grant covers never reaches a plugin; then the plugin and its command by
// exact name. Plugins the program does not contain (fs, tray) are unknown
// even where the grants name them.
//
// Handlers may block (the updater downloads): the shell decides on which
// thread it runs them. The host itself is read-only once filled, so route()
// and invoke() are safe from any thread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "common/arg_reader.h"
#include "common/json.h"
#include "common/result.h"
#include "plugins/permission_check.h"

namespace penmoor::shell {

using PluginCommand = std::function<Result<Json>(const Json& args, const CallContext& caller)>;

class PluginHost {
 public:
  explicit PluginHost(const ResolvedGrants& grants) : grants_(grants) {}

  void add(const std::string& plugin, const std::string& command, PluginCommand fn);

  bool has_plugin(std::string_view plugin) const;

  // The handler of a granted call, or the shell's rejection text. Only for
  // "plugin:..." names; the dispatcher answers the back end's commands.
  Result<PluginCommand> route(std::string_view name, const CallContext& caller) const;

  // route() and then the handler.
  Result<Json> invoke(std::string_view name, const Json& args, const CallContext& caller) const;

  const ResolvedGrants& grants() const { return grants_; }

 private:
  const ResolvedGrants& grants_;
  std::map<std::string, std::map<std::string, PluginCommand, std::less<>>, std::less<>> plugins_;
};

// A plugin call's arguments are read like the back end's commands', with
// the same texts (common/arg_reader.h).
using PluginArgs = ArgReader;

}  // namespace penmoor::shell
