/*
 * Decides whether the page may open a URL. The text is first brought to a canonical form with a
 * lower-case scheme and then matched against the scope's allow and deny globs. The open_url
 * command runs that check before handing the URL to the launcher.
 */
#include "plugins/opener.h"

#include <cctype>

#include "plugins/plugin_host.h"

namespace penmoor::shell {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The URL with its scheme folded to lower case, or empty when the text is
// not an absolute URL the opener can hand over.
std::string canonical_url(std::string_view url) {
  // Bytes are read unsigned, so space and control characters are refused while bytes from 0x80 up
  // pass.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return {};
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(url[0])) return {};
  std::string out;
  for (size_t i = 0; i < colon; ++i) {
    char c = url[i];
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::string_view rest = url.substr(colon + 1);
  if (out == "http" || out == "https") {
    if (rest.substr(0, 2) != "//") return {};
    std::string_view authority = rest.substr(2);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
      authority.remove_prefix(at + 1);
    if (authority.empty() || authority[0] == ':') return {};
  }
  out += ':';
  out += rest;
  return out;
}

bool matches_any(const std::vector<Json>& entries, const std::string& url) {
  for (const auto& e : entries) {
    auto it = e.find("url");
    if (it != e.end() && it->is_string() && glob_matches(it->get<std::string>(), url)) return true;
  }
  return false;
}

}  // namespace

bool opener_url_allowed(std::string_view url, const ScopeEntries& scope) {
  std::string canonical = canonical_url(url);
  if (canonical.empty()) return false;
  // A deny match wins over any allow.
  return matches_any(scope.allow, canonical) && !matches_any(scope.deny, canonical);
}

void add_opener_plugin(PluginHost& host, ScopeEntries scope, UrlLauncher launch) {
  host.add("opener", "open_url",
           [scope = std::move(scope), launch = std::move(launch)](
               const Json& args, const CallContext&) -> Result<Json> {
             PluginArgs a("plugin:opener|open_url", args);
             TRY_ASSIGN(std::string url, a.str("url"));
             // A "with" that is present but null is accepted like an absent one.
             if (a.has("with")) {
               TRY_ASSIGN(const Json* with, a.any("with"));
               if (!with->is_null())
                 return make_error("Opening a URL with a chosen program is not supported");
             }
             if (!opener_url_allowed(url, scope))
               return make_error("Not allowed to open url " + url);
             // The launcher gets the text as the page sent it; only the check used the folded
             // scheme.
             TRY(launch(url));
             return Json(nullptr);
           });
}

}  // namespace penmoor::shell
