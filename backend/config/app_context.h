// The generated application context: the compiled-in configuration
// (identity, the one window, build and plugin settings, package
// information, read from the configuration data), the embedded page, the
// permission tables of the page's plugin calls and the default window icon.
// Built once at start-up (on its own thread) and read-only afterwards.
#pragma once

#include <span>

#include "config/app_config.h"
#include "config/assets.h"
#include "config/permissions.h"

namespace penmoor {

struct AppContext {
  AppConfig config;
  AssetTable assets;
  // Program data, resolved once; shared by every context.
  const ResolvedGrants* grants = nullptr;
  std::span<const unsigned char> window_icon;  // 32 x 32 RGBA, rows from the top
};

// Allocates every configuration value afresh on each call; the asset bytes,
// the grants and the icon pixels stay in read-only data. The compiled-in
// configuration is checked by the tests, so it cannot fail to parse in a
// built program; if it ever did, the process stops with the reason.
// `build`: the build settings filled into the updater's.
AppContext build_context(const BuildSettings& build = compiled_build_settings());

}  // namespace penmoor
