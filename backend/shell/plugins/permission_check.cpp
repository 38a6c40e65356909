/*
 * Decides whether a page may make a plugin call. The call's exact name selects the deny and allow
 * grant lists. A grant applies when its window patterns match the caller's label and, for a local
 * grant, the page came from the app's assets. Deny is checked first, so it overrides allow.
 */
#include "plugins/permission_check.h"

#include "plugins/plugin_call.h"

namespace penmoor::shell {

namespace {

bool grant_matches(const Grant& g, const CallContext& caller) {
  // A grant with no window patterns never matches.
  if (g.local && caller.origin != CallOrigin::kAppAssets) return false;
  for (const auto& pattern : g.windows)
    if (glob_matches(pattern, caller.window_label)) return true;
  return false;
}

bool any_match(const std::vector<Grant>& grants, const CallContext& caller) {
  for (const auto& g : grants)
    if (grant_matches(g, caller)) return true;
  return false;
}

ErrorText rejection(std::string_view name, const std::string& why) {
  return make_error(std::string(name) + " not allowed: " + why);
}

}  // namespace

CallOrigin origin_of(std::string_view page_uri, std::string_view app_origin) {
  if (app_origin.empty() || page_uri.substr(0, app_origin.size()) != app_origin)
    return CallOrigin::kRemote;
  std::string_view rest = page_uri.substr(app_origin.size());
  if (rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#')
    return CallOrigin::kAppAssets;
  return CallOrigin::kRemote;
}

bool glob_matches(std::string_view pattern, std::string_view text) {
  // Iterative glob with one backtrack point: linear enough for labels and URLs.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Status check_plugin_call(const ResolvedGrants& grants, std::string_view name,
                         const CallContext& caller) {
  constexpr std::string_view kPrefix = "plugin:";
  // Back-end command names pass untouched.
  if (name.substr(0, kPrefix.size()) != kPrefix) return ok_status();
  if (!parse_plugin_call(name))
    return make_error("invalid plugin command name " + std::string(name));
  const std::string key(name);
  if (auto d = grants.denied.find(key); d != grants.denied.end() && any_match(d->second, caller))
    return rejection(name, "the command is denied");
  auto a = grants.allowed.find(key);
  if (a == grants.allowed.end()) return rejection(name, "no permission grants this command");
  if (any_match(a->second, caller)) return ok_status();
  // The messages tell a remote page apart from a local window that no grant covers.
  if (caller.origin != CallOrigin::kAppAssets)
    return rejection(name, "the command is not granted to pages from another origin");
  return rejection(name, "the command is not granted to window \"" + caller.window_label + "\"");
}

}  // namespace penmoor::shell
