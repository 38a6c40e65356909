/*
 * Splits "plugin:NAME|COMMAND" at the first '|': "plugin:store|get" gives store and get, while
 * "plugin:|get" and "plugin:store|" give none.
 */
#include "plugins/plugin_call.h"

namespace penmoor::shell {

std::optional<PluginCall> parse_plugin_call(std::string_view name) {
  constexpr std::string_view kPrefix = "plugin:";
  if (name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  auto bar = name.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) return std::nullopt;
  return PluginCall{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

}  // namespace penmoor::shell
