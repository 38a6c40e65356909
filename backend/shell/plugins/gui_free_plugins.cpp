/*
 * Builds the store registry and the updater from the configuration, then registers the app, store,
 * opener and updater commands on the host, returning the two objects those commands refer to.
 */
#include "plugins/gui_free_plugins.h"

#include "plugins/app_plugin.h"

namespace penmoor::shell {

Result<GuiFreePlugins> add_gui_free_plugins(PluginHost& host, const AppConfig& config,
                                            UrlLauncher launch) {
  // This is the only failure, and it comes before anything is registered on the host.
  TRY_ASSIGN(std::filesystem::path data_dir, app_data_dir(config.identifier));
  GuiFreePlugins plugins;
  plugins.stores = std::make_unique<StoreRegistry>(data_dir);

  UpdaterSettings settings = config.updater();
  UpdaterOptions options;
  options.endpoints = settings.endpoints;
  options.pubkey = settings.pubkey;
  options.ca_bundle = settings.ca_bundle;
  options.current_version = config.package.version;
  if (auto exe = running_executable(); exe.ok()) options.target = *exe;
  plugins.updater = std::make_unique<Updater>(std::move(options));

  add_app_plugin(host, config);
  add_store_plugin(host, *plugins.stores);
  ScopeEntries opener_scope;
  // Without an "opener" scope the scope stays empty, and no URL can pass.
  if (auto it = host.grants().global_scopes.find("opener"); it != host.grants().global_scopes.end())
    opener_scope = it->second;
  add_opener_plugin(host, std::move(opener_scope), std::move(launch));
  add_updater_plugin(host, *plugins.updater);
  return plugins;
}

}  // namespace penmoor::shell
