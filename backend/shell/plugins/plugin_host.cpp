/*
 * Holds plugin commands in a two-level map, plugin then command, and hands out a copy of a granted
 * call's handler after the permission check.
 */
#include "plugins/plugin_host.h"

#include "plugins/plugin_call.h"

namespace penmoor::shell {

void PluginHost::add(const std::string& plugin, const std::string& command, PluginCommand fn) {
  // Adding the same plugin and command again replaces the earlier handler.
  plugins_[plugin][command] = std::move(fn);
}

bool PluginHost::has_plugin(std::string_view plugin) const {
  return plugins_.find(plugin) != plugins_.end();
}

Result<PluginCommand> PluginHost::route(std::string_view name, const CallContext& caller) const {
  auto call = parse_plugin_call(name);
  if (!call) return make_error("invalid plugin command name " + std::string(name));
  // Checked before the lookup, so an ungranted call to an unknown plugin reports the grant, not
  // the missing plugin.
  TRY(check_plugin_call(grants_, name, caller));
  auto plugin = plugins_.find(call->plugin);
  if (plugin == plugins_.end()) return make_error("plugin " + call->plugin + " not found");
  auto command = plugin->second.find(call->command);
  if (command == plugin->second.end())
    return make_error("command " + call->command + " not found in plugin " + call->plugin);
  return command->second;
}

Result<Json> PluginHost::invoke(std::string_view name, const Json& args,
                                const CallContext& caller) const {
  TRY_ASSIGN(PluginCommand fn, route(name, caller));
  return fn(args, caller);
}

}  // namespace penmoor::shell
