// The permission check of plugin calls against the resolved grants
// (config/permissions.h): a page call passes only when a grant of its exact
// key matches the calling window's label and the calling page's origin. The
// back end's own commands are not plugin calls and need no grant.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "config/permissions.h"

namespace penmoor::shell {

// Where the calling page was loaded from.
enum class CallOrigin { kAppAssets, kRemote };

// kAppAssets when `page_uri` lies on `app_origin` (e.g. "app://localhost"):
// the same text followed by the end, '/', '?' or '#'. So a host that only
// begins with the app's ("app://localhost.example") is another origin.
CallOrigin origin_of(std::string_view page_uri, std::string_view app_origin);

struct CallContext {
  std::string window_label;
  CallOrigin origin = CallOrigin::kRemote;
};

// '*' matches any run of characters, '?' any one; everything else itself.
bool glob_matches(std::string_view pattern, std::string_view text);

// Passes a back-end command (not "plugin:...") and a plugin call that a
// grant covers; rejects everything else with the shell's own text.
Status check_plugin_call(const ResolvedGrants& grants, std::string_view name,
                         const CallContext& caller);

}  // namespace penmoor::shell
