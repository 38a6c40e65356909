// One call that gives the shell every plugin whose logic needs no GUI: app
// (identity answers), store (settings files under the application's data
// folder), opener (scope-checked URLs, opened by the shell's launcher) and
// updater (feed, verified download, atomic install of the running program).
// The shell adds its own GUI plugins (window, webview, event, dialog,
// clipboard-manager, process, deep-link) to the same host.
#pragma once

#include <memory>

#include "common/result.h"
#include "config/app_config.h"
#include "plugins/opener.h"
#include "plugins/plugin_host.h"
#include "plugins/store.h"
#include "plugins/updater.h"

namespace penmoor::shell {

// Owns the state the added commands refer to; keep it as long as the host.
struct GuiFreePlugins {
  std::unique_ptr<StoreRegistry> stores;
  std::unique_ptr<Updater> updater;
};

// Fails only when the application's data folder cannot be determined. When
// the running program's file cannot be found, updater installs fail.
Result<GuiFreePlugins> add_gui_free_plugins(PluginHost& host, const AppConfig& config,
                                            UrlLauncher launch);

}  // namespace penmoor::shell
