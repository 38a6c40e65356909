#include "plugins/plugin_host.h"

#include "plugins/plugin_call.h"

namespace penmoor::shell {

void PluginHost::add(const std::string& plugin, const std::string& command, PluginCommand fn) {
  plugins_[plugin][command] = std::move(fn);
}

bool PluginHost::has_plugin(std::string_view plugin) const {
  return plugins_.find(plugin) != plugins_.end();
}

Result<PluginCommand> PluginHost::route(std::string_view name, const CallContext& caller) const {
  auto call = parse_plugin_call(name);
  if (!call) return make_error("invalid plugin command name " + std::string(name));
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

ErrorText PluginArgs::fail(const char* key, const std::string& message) const {
  return make_error("invalid args `" + std::string(key) + "` for command `" +
                    std::string(command_) + "`: " + message);
}

bool PluginArgs::has(const char* key) const {
  return args_.is_object() && args_.find(key) != args_.end();
}

Result<const Json*> PluginArgs::any(const char* key) const {
  if (args_.is_object()) {
    auto it = args_.find(key);
    if (it != args_.end()) return &*it;
  }
  return fail(key, std::string("missing required key ") + key);
}

Result<std::string> PluginArgs::str(const char* key) const {
  TRY_ASSIGN(const Json* v, any(key));
  if (!v->is_string())
    return fail(key, "invalid type: " + to_json_text(*v) + ", expected a string");
  return v->get<std::string>();
}

Result<bool> PluginArgs::boolean(const char* key) const {
  TRY_ASSIGN(const Json* v, any(key));
  if (!v->is_boolean())
    return fail(key, "invalid type: " + to_json_text(*v) + ", expected a boolean");
  return v->get<bool>();
}

Result<int64_t> PluginArgs::integer(const char* key) const {
  TRY_ASSIGN(const Json* v, any(key));
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<int64_t>();
  if (v->is_number_unsigned() && v->get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX))
    return static_cast<int64_t>(v->get<uint64_t>());
  return fail(key, "invalid type: " + to_json_text(*v) + ", expected an integer (i64)");
}

}  // namespace penmoor::shell
