// The URL opener's rules: which URLs the page may hand to the system's
// handler. A URL passes only when it is absolute (a scheme, then ':'), holds
// no whitespace or control character, has a host when it is http(s), and
// matches an allowed entry ({"url": glob}) of the opener's scope and no
// denied one; the scheme is compared without regard to case. So "file:",
// "javascript:" and relative URLs are refused under the configured scope
// ("mailto:*", "tel:*", "http://*", "https://*").
//
// Page command: open_url {url} -> null. Opening with a chosen program
// ("with") is not offered.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "plugins/permission_check.h"

namespace penmoor::shell {

class PluginHost;

// Hands a checked URL to the system (the shell: g_app_info_launch_default_for_uri).
using UrlLauncher = std::function<Status(const std::string& url)>;

bool opener_url_allowed(std::string_view url, const ScopeEntries& scope);

// Adds open_url under the plugin name "opener"; `scope` is the opener's
// global scope from the grants.
void add_opener_plugin(PluginHost& host, ScopeEntries scope, UrlLauncher launch);

}  // namespace penmoor::shell
