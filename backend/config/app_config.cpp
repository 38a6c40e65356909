/*
 * Turns the compiled-in configuration text into an AppConfig. Parsing stops at the first missing
 * required field. Optional fields that are absent or of the wrong JSON type keep their defaults.
 * Build settings from the preprocessor are checked at compile time and then filled into the
 * updater's plugin entry during parsing, so later readers such as updater() and
 * deep_link_schemes() only ever see filled-in values. Lookups go through member(), which yields a
 * shared null for any missing step, so chained paths need no checks of their own.
 */
#include "config/app_config.h"

#include "config/config_data.h"

#ifndef PENMOOR_UPDATE_HOST
#define PENMOOR_UPDATE_HOST ""
#endif
#ifndef PENMOOR_UPDATE_PUBKEY
#define PENMOOR_UPDATE_PUBKEY ""
#endif

namespace penmoor {

namespace {

// A setting the program cannot use is a build error, not a run-time one.
constexpr bool plain_host(std::string_view host) {
  for (char c : host)
    if (c == '/' || c == '?' || c == '#' || c == '@' || c == ' ' || c == '{' || c == '}')
      return false;
  return true;
}
// An empty host passes because the loop has nothing to reject; a value carrying a scheme fails on
// its '/'.
static_assert(plain_host(PENMOOR_UPDATE_HOST),
              "PENMOOR_UPDATE_HOST must be a host name with an optional port, without a scheme");
// sizeof of a string literal counts its terminating NUL, so 1 accepts the empty default and 153
// accepts exactly 152 characters.
static_assert(sizeof(PENMOOR_UPDATE_PUBKEY) == 1 || sizeof(PENMOOR_UPDATE_PUBKEY) == 153,
              "PENMOOR_UPDATE_PUBKEY must be the 152-character base64 text of a minisign "
              "public-key file");

constexpr std::string_view kHostPlaceholder = "{updateHost}";
constexpr std::string_view kPubkeyPlaceholder = "{updatePubkey}";

ErrorText config_error(const std::string& what) {
  return make_error("invalid application configuration: " + what);
}

Result<std::string> string_at(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string())
    return config_error(std::string(key) + " must be a string");
  return it->get<std::string>();
}

// A missing key and a non-number both give nullopt, so parse_window keeps its width and height
// defaults and leaves the min/max bounds unset.
std::optional<double> number_at(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// Non-string array items are skipped rather than failing, and a missing or non-array key yields an
// empty list.
std::vector<std::string> strings_at(const Json& obj, const char* key) {
  std::vector<std::string> out;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_array()) return out;
  for (const auto& v : *it)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

// Returns one function-static null for non-objects and missing keys, so calls can be chained
// through absent sections; callers then check the type of the final value only.
const Json& member(const Json& obj, const char* key) {
  static const Json kNull;
  if (!obj.is_object()) return kNull;
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}

// Only the label is required; a url, title or devtools of the wrong type is ignored and the struct
// default stays.
Result<WindowConfig> parse_window(const Json& w) {
  if (!w.is_object()) return config_error("a window must be an object");
  WindowConfig s;
  TRY_ASSIGN(s.label, string_at(w, "label"));
  if (auto it = w.find("url"); it != w.end() && it->is_string()) s.url = it->get<std::string>();
  if (auto it = w.find("title"); it != w.end() && it->is_string()) s.title = it->get<std::string>();
  if (auto v = number_at(w, "width")) s.width = *v;
  if (auto v = number_at(w, "height")) s.height = *v;
  s.min_width = number_at(w, "minWidth");
  s.min_height = number_at(w, "minHeight");
  s.max_width = number_at(w, "maxWidth");
  s.max_height = number_at(w, "maxHeight");
  if (auto it = w.find("devtools"); it != w.end() && it->is_boolean()) s.devtools = it->get<bool>();
  return s;
}

// Fills the build settings into the updater's entry.
Json with_build_settings(Json updater, const BuildSettings& build) {
  if (!updater.is_object()) return updater;
  if (auto it = updater.find("endpoints"); it != updater.end() && it->is_array()) {
    Json endpoints = Json::array();
    for (const auto& e : *it) {
      if (!e.is_string()) continue;
      std::string url = e.get<std::string>();
      // Only the first placeholder in an endpoint is replaced; endpoints without one are kept as
      // they are, and non-string entries are dropped.
      auto at = url.find(kHostPlaceholder);
      if (at != std::string::npos) {
        if (build.update_host.empty()) continue;
        url.replace(at, kHostPlaceholder.size(), build.update_host);
      }
      endpoints.push_back(url);
    }
    *it = std::move(endpoints);
  }
  // The pubkey is replaced only when it equals the placeholder exactly, and it is replaced even
  // when the build gives an empty key.
  if (auto it = updater.find("pubkey");
      it != updater.end() && it->is_string() && it->get<std::string>() == kPubkeyPlaceholder) {
    *it = build.update_pubkey;
  }
  return updater;
}

}  // namespace

std::vector<std::string> AppConfig::deep_link_schemes() const {
  // Reads plugins.deep-link.desktop.schemes; any missing or wrongly typed level gives an empty
  // list.
  return strings_at(member(member(plugins, "deep-link"), "desktop"), "schemes");
}

UpdaterSettings AppConfig::updater() const {
  // Reads the already-filled plugins JSON, so endpoints and pubkey carry the build settings; the
  // CA file comes from the field set at parse time instead.
  const Json& u = member(plugins, "updater");
  UpdaterSettings s;
  s.endpoints = strings_at(u, "endpoints");
  if (const Json& k = member(u, "pubkey"); k.is_string()) s.pubkey = k.get<std::string>();
  if (const Json& m = member(member(u, "windows"), "installMode"); m.is_string())
    s.install_mode = m.get<std::string>();
  s.ca_bundle = update_ca_bundle;
  return s;
}

BuildSettings compiled_build_settings() { return {PENMOOR_UPDATE_HOST, PENMOOR_UPDATE_PUBKEY, {}}; }

Result<AppConfig> parse_app_config(std::string_view json_text, const BuildSettings& build) {
  TRY_ASSIGN(Json root, parse_json_strict(json_text));
  if (!root.is_object()) return config_error("the configuration must be an object");
  AppConfig c;
  TRY_ASSIGN(c.product_name, string_at(root, "productName"));
  TRY_ASSIGN(c.version, string_at(root, "version"));
  TRY_ASSIGN(c.identifier, string_at(root, "identifier"));
  // app.windows must be an array, though it may be empty; the first invalid window aborts the
  // whole parse.
  const Json& windows = member(member(root, "app"), "windows");
  if (!windows.is_array()) return config_error("app.windows must be a list");
  for (const auto& w : windows) {
    TRY_ASSIGN(WindowConfig s, parse_window(w));
    c.windows.push_back(std::move(s));
  }
  if (const Json& csp = member(member(member(root, "app"), "security"), "csp"); csp.is_string())
    c.csp = csp.get<std::string>();
  const Json& build_section = member(root, "build");
  if (const Json& d = member(build_section, "frontendDist"); d.is_string())
    c.frontend_dist = d.get<std::string>();
  if (const Json& d = member(build_section, "devUrl"); d.is_string())
    c.dev_url = d.get<std::string>();
  c.bundle_icons = strings_at(member(root, "bundle"), "icon");

  // Stored so updater() can return it; every plugin entry other than "updater" is copied
  // unchanged.
  c.update_ca_bundle = build.update_ca_bundle;
  c.plugins = Json::object();
  if (const Json& p = member(root, "plugins"); p.is_object()) {
    for (auto it = p.begin(); it != p.end(); ++it)
      c.plugins[it.key()] = it.key() == "updater" ? with_build_settings(*it, build) : *it;
  }

  const Json& pkg = member(root, "package");
  if (!pkg.is_object()) return config_error("package must be an object");
  TRY_ASSIGN(c.package.name, string_at(pkg, "name"));
  TRY_ASSIGN(std::string version_text, string_at(pkg, "version"));
  // parse_semver rejects texts such as "1.0" or "01.2.3", and the error quotes the offending text.
  auto version = parse_semver(version_text);
  if (!version) return config_error("package.version is not a semantic version: " + version_text);
  c.package.version = *version;
  c.package.authors = strings_at(pkg, "authors");
  if (const Json& d = member(pkg, "description"); d.is_string())
    c.package.description = d.get<std::string>();
  return c;
}

Result<AppConfig> load_app_config(const BuildSettings& build) {
  return parse_app_config(kAppConfigJson, build);
}

}  // namespace penmoor
