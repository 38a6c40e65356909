// The permissions of the page's plugin calls as data. The plugins'
// permission manifests and the application's capabilities
// (data/manifests.json and data/capabilities.json) are resolved once into a
// table of grants keyed by "plugin:NAME|COMMAND". Checking a call against
// the table is the plugin host's job (plugins/permission_check.h).
//
// Manifest data, per manifest key ("core:window", "store", ...):
//   "commands": names; each gets "allow-NAME" and "deny-NAME" permissions
//               (underscores become hyphens),
//   "permissions": further permissions by id, each with optional
//               "commands": {"allow": [...], "deny": [...]} and
//               "scope": {"allow": [...], "deny": [...]},
//   "sets": permission sets by id (lists of permission ids),
//   "default": the default set,
//   "scopeFolders" (fs): base folders X, from which the scope permissions
//               scope-X, scope-X-index, scope-X-recursive and the sets
//               allow-X-{meta,meta-recursive,read,write,read-recursive,
//               write-recursive} are made.
// In a set, an id with a ':' names another manifest ("core:path:default").
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace penmoor {

struct ScopeEntries {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct Permission {
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  ScopeEntries scope;
};

struct PermissionManifest {
  std::vector<std::string> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, std::vector<std::string>> sets;
};

using Manifests = std::map<std::string, PermissionManifest>;

struct Grant {
  bool local = true;                  // only pages served from the app's own assets
  std::vector<std::string> windows;   // label patterns ('*' and '?')
  std::vector<std::string> webviews;  // none: no web-view restriction
  bool operator==(const Grant&) const = default;
};

struct ResolvedGrants {
  std::map<std::string, std::vector<Grant>> allowed;
  std::map<std::string, std::vector<Grant>> denied;
  std::map<std::string, ScopeEntries> global_scopes;  // by plugin name
};

// "allow-read-text" for ("read_text", true).
std::string command_permission_id(std::string_view command, bool allow);

// The plugin name of a manifest key: "core:window" -> "window".
std::string plugin_of_manifest(std::string_view manifest_key);

Result<Manifests> parse_manifests(std::string_view json_text);

// Resolves a list of capabilities against the manifests; an unknown
// permission or manifest is an error.
Result<ResolvedGrants> resolve_grants(const Manifests& manifests,
                                      std::string_view capabilities_json);

// The table resolved from the compiled-in data, built on first use and
// read-only afterwards (safe from any thread).
const ResolvedGrants& builtin_grants();

}  // namespace penmoor
