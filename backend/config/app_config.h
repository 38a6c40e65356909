// The application configuration: identity, the one window, build settings,
// plugin settings and package information, parsed from the compiled-in
// configuration (data/app_config.json). The update host
// and the update public key are build settings (PENMOOR_UPDATE_HOST,
// PENMOOR_UPDATE_PUBKEY) filled into the updater's settings here, so no
// literal of either lives in the code.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "config/semver.h"

namespace penmoor {

struct WindowConfig {
  std::string label;
  std::string url = "index.html";
  std::string title;
  double width = 800.0;
  double height = 600.0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  bool devtools = false;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::vector<std::string> authors;
  std::string description;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // tried in this order
  std::string pubkey;                  // base64 of a minisign public-key file
  std::string install_mode;            // "passive"
  std::string ca_bundle;               // empty: the system's certificate store
};

struct BuildSettings {
  std::string update_host;    // host[:port], no scheme
  std::string update_pubkey;  // base64 of a minisign public-key file
  // A CA file the updater trusts instead of the system's store. Never set in
  // the application: only the update test program (a test-tree build that is
  // never installed) gives one, for its loopback feed's throw-away certificate.
  std::string update_ca_bundle = {};
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::optional<std::string> csp;  // none configured: the shell adds none
  std::string frontend_dist;       // relative to the configuration's folder
  std::string dev_url;             // development builds only
  std::vector<std::string> bundle_icons;
  Json plugins;  // plugin name -> its settings, build settings filled in
  PackageInfo package;

  // "deep-link" -> desktop -> schemes.
  std::vector<std::string> deep_link_schemes() const;
  // The build settings' CA file, never read from the configuration data.
  std::string update_ca_bundle;

  // "updater" -> endpoints, pubkey, windows.installMode; the CA file above.
  UpdaterSettings updater() const;
};

// The values given to the build (empty when not set).
BuildSettings compiled_build_settings();

// Parses a configuration text; "{updateHost}" and "{updatePubkey}" in the
// updater's settings take the build settings. An endpoint whose host is not
// set is left out, so no placeholder survives.
Result<AppConfig> parse_app_config(std::string_view json_text, const BuildSettings& build);

// The compiled-in configuration with `build` (by default the compiled-in
// build settings); every value allocated afresh on each call.
Result<AppConfig> load_app_config(const BuildSettings& build = compiled_build_settings());

}  // namespace penmoor
