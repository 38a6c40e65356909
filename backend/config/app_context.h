// The compiled-in application context: identity, the one window, the URL
// schemes of the deep-link service and the embedded page. Built once at
// start-up (on its own thread) and read-only afterwards.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/assets.h"

namespace penmoor {

struct WindowConfig {
  std::string label;
  std::string url = "index.html";
  std::string title;
  double width = 800.0;
  double height = 600.0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool devtools = false;
};

struct AppContext {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::vector<WindowConfig> windows;
  std::vector<std::string> deep_link_schemes;
  AssetTable assets;
};

// Allocates every value afresh on each call; the asset bytes stay in
// read-only data.
AppContext build_context();

}  // namespace penmoor
