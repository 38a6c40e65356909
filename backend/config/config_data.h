// The application configuration, the capabilities of the page and the
// permission manifests of the plugins, compiled in verbatim from the JSON
// files in data/ (config_data.cpp is generated from them by
// data/gen_config_data.py). Read-only program data.
#pragma once

#include <string_view>

namespace penmoor {

extern const std::string_view kAppConfigJson;     // data/app_config.json
extern const std::string_view kCapabilitiesJson;  // data/capabilities.json
extern const std::string_view kManifestsJson;     // data/manifests.json

}  // namespace penmoor
