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

// Reads a plugin call's arguments without coercion; failures carry the same
// "invalid args `KEY` for command `NAME`: ..." framing as the back end's.
class PluginArgs {
 public:
  PluginArgs(std::string_view command, const Json& args) : command_(command), args_(args) {}

  Result<std::string> str(const char* key) const;
  Result<int64_t> integer(const char* key) const;
  Result<bool> boolean(const char* key) const;
  Result<const Json*> any(const char* key) const;  // present, null included
  bool has(const char* key) const;

 private:
  ErrorText fail(const char* key, const std::string& message) const;
  std::string_view command_;
  const Json& args_;
};

}  // namespace penmoor::shell
