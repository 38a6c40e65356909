/*
 * Builds the start-up context from the configuration and the program's static tables, aborting
 * with the parse error on stderr if the configuration is invalid.
 */
#include "config/app_context.h"

#include <cstdio>
#include <cstdlib>

#include "config/window_icon.h"

namespace penmoor {

AppContext build_context(const BuildSettings& build) {
  auto config = load_app_config(build);
  if (!config.ok()) {
    std::fprintf(stderr, "the compiled-in application configuration is invalid: %s\n",
                 config.error().text.c_str());
    // Flushed first because abort does not flush stdio buffers.
    std::fflush(nullptr);
    std::abort();
  }
  AppContext ctx;
  ctx.config = std::move(config).value();
  ctx.assets = AssetTable(generated_assets());
  ctx.grants = &builtin_grants();
  ctx.window_icon = default_window_icon();
  return ctx;
}

}  // namespace penmoor
