// A page call addressed to a shell plugin: "plugin:NAME|COMMAND".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace penmoor::shell {

struct PluginCall {
  std::string plugin;
  std::string command;
};

// The plugin and command of a "plugin:NAME|COMMAND" name; none for any
// other name (the back end's own commands) or an empty part.
std::optional<PluginCall> parse_plugin_call(std::string_view name);

}  // namespace penmoor::shell
