// The "app" plugin: the application's identity as the configuration gives
// it, and the version of our own shell.
#pragma once

#include "config/app_config.h"

namespace penmoor::shell {

class PluginHost;

// The version of our own shell, answered by plugin:app|shell_version.
inline constexpr const char* kShellVersion = "1.0.0";

// Adds version, name (the product name), identifier and shell_version under
// the plugin name "app"; each answers a string.
void add_app_plugin(PluginHost& host, const AppConfig& config);

}  // namespace penmoor::shell
