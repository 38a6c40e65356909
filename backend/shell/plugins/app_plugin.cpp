/*
 * Registers four "app" commands, each answering a fixed string read from the configuration when
 * the plugin is added.
 */
#include "plugins/app_plugin.h"

#include "plugins/plugin_host.h"

namespace penmoor::shell {

void add_app_plugin(PluginHost& host, const AppConfig& config) {
  auto answer = [&host](const char* command, std::string value) {
    // Each handler keeps its own copy of the value, so later changes to config are not seen.
    host.add("app", command, [value = std::move(value)](const Json&, const CallContext&) {
      return Result<Json>(Json(value));
    });
  };
  answer("version", config.package.version.text());
  answer("name", config.product_name);
  answer("identifier", config.identifier);
  answer("shell_version", kShellVersion);
}

}  // namespace penmoor::shell
