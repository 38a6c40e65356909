/*
 * Parses the plugins' permission manifests into per-key tables, then expands each capability's
 * permission references into grant lists keyed by "plugin:NAME|COMMAND" and per-plugin scope
 * lists. Parsing fills a Manifests map. resolve_grants walks each capability, and a Resolver
 * recurses through sets, cross-manifest references and default sets until it reaches concrete
 * permissions, which apply() records against that capability's Grant. builtin_grants runs both
 * steps once on the compiled-in data and keeps the result in a function-static.
 */
#include "config/permissions.h"

#include <cstdio>

#include "config/config_data.h"

namespace penmoor {

namespace {

// Bounds set recursion, so a set that names itself, directly or through others, ends with an error
// after 16 levels instead of recursing without end.
constexpr int kMaxSetDepth = 16;

ErrorText manifest_error(std::string_view key, const std::string& what) {
  return make_error("invalid permission manifest " + std::string(key) + ": " + what);
}

// Any non-string item fails the whole list; the error names the manifest or capability key and
// what was being read.
Result<std::vector<std::string>> string_list(const Json& v, std::string_view key,
                                             std::string_view what) {
  if (!v.is_array()) return manifest_error(key, std::string(what) + " must be a list");
  std::vector<std::string> out;
  for (const auto& item : v) {
    if (!item.is_string()) return manifest_error(key, std::string(what) + " must hold strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::vector<Json>> scope_list(const Json& v, std::string_view key) {
  if (!v.is_array()) return manifest_error(key, "a scope must be a list");
  std::vector<Json> out;
  for (const auto& item : v) {
    if (!item.is_object()) return manifest_error(key, "a scope entry must be an object");
    out.push_back(item);
  }
  return out;
}

// Both sections and their allow/deny lists are optional; absent ones leave the vectors empty.
Result<Permission> parse_permission(const Json& v, std::string_view key) {
  if (!v.is_object()) return manifest_error(key, "a permission must be an object");
  Permission p;
  if (auto c = v.find("commands"); c != v.end()) {
    if (auto a = c->find("allow"); a != c->end()) {
      TRY_ASSIGN(p.allow_commands, string_list(*a, key, "commands"));
    }
    if (auto d = c->find("deny"); d != c->end()) {
      TRY_ASSIGN(p.deny_commands, string_list(*d, key, "commands"));
    }
  }
  if (auto s = v.find("scope"); s != v.end()) {
    if (auto a = s->find("allow"); a != s->end()) {
      TRY_ASSIGN(p.scope.allow, scope_list(*a, key));
    }
    if (auto d = s->find("deny"); d != s->end()) {
      TRY_ASSIGN(p.scope.deny, scope_list(*d, key));
    }
  }
  return p;
}

// Scope permissions of one base folder and the sets that pair them with the
// read and write command groups.
void add_scope_folder(PermissionManifest& m, const std::string& x,
                      const std::vector<std::string>& folders) {
  Permission bare, index, recursive;
  for (const auto& f : folders) {
    bare.scope.allow.push_back(Json{{"path", f}});
    bare.scope.allow.push_back(Json{{"path", f + "/*"}});
    index.scope.allow.push_back(Json{{"path", f}});
    recursive.scope.allow.push_back(Json{{"path", f}});
    recursive.scope.allow.push_back(Json{{"path", f + "/**"}});
  }
  m.permissions["scope-" + x] = std::move(bare);
  m.permissions["scope-" + x + "-index"] = std::move(index);
  m.permissions["scope-" + x + "-recursive"] = std::move(recursive);
  // These sets name "read-meta", "read-all" and "write-all" without a prefix, so those ids must
  // exist in the same manifest or resolution fails with an unknown permission.
  m.sets["allow-" + x + "-meta"] = {"read-meta", "scope-" + x + "-index"};
  m.sets["allow-" + x + "-meta-recursive"] = {"read-meta", "scope-" + x + "-recursive"};
  m.sets["allow-" + x + "-read"] = {"read-all", "scope-" + x};
  m.sets["allow-" + x + "-write"] = {"write-all", "scope-" + x};
  m.sets["allow-" + x + "-read-recursive"] = {"read-all", "scope-" + x + "-recursive"};
  m.sets["allow-" + x + "-write-recursive"] = {"write-all", "scope-" + x + "-recursive"};
}

Result<PermissionManifest> parse_manifest(const Json& v, std::string_view key) {
  if (!v.is_object()) return manifest_error(key, "must be an object");
  PermissionManifest m;
  // Each command yields two generated permissions, e.g. "set_title" gives "allow-set-title"
  // allowing it and "deny-set-title" denying it.
  if (auto c = v.find("commands"); c != v.end()) {
    TRY_ASSIGN(auto commands, string_list(*c, key, "commands"));
    for (const auto& cmd : commands) {
      m.permissions[command_permission_id(cmd, true)].allow_commands = {cmd};
      m.permissions[command_permission_id(cmd, false)].deny_commands = {cmd};
    }
  }
  // Runs after the generated permissions, so an explicit permission with the same id replaces a
  // generated entry; scopeFolders and sets later overwrite same-named entries in turn.
  if (auto p = v.find("permissions"); p != v.end()) {
    if (!p->is_object()) return manifest_error(key, "permissions must be an object");
    for (auto it = p->begin(); it != p->end(); ++it) {
      TRY_ASSIGN(m.permissions[it.key()], parse_permission(*it, key));
    }
  }
  if (auto f = v.find("scopeFolders"); f != v.end()) {
    if (!f->is_object()) return manifest_error(key, "scopeFolders must be an object");
    for (auto it = f->begin(); it != f->end(); ++it) {
      TRY_ASSIGN(auto folders, string_list(*it, key, "a scope folder"));
      add_scope_folder(m, it.key(), folders);
    }
  }
  if (auto s = v.find("sets"); s != v.end()) {
    if (!s->is_object()) return manifest_error(key, "sets must be an object");
    for (auto it = s->begin(); it != s->end(); ++it) {
      TRY_ASSIGN(m.sets[it.key()], string_list(*it, key, "a permission set"));
    }
  }
  // The default set stays empty when absent, so "manifest:default" then resolves to nothing
  // without error.
  if (auto d = v.find("default"); d != v.end()) {
    TRY_ASSIGN(m.default_set, string_list(*d, key, "the default set"));
  }
  return m;
}

// The linear check records each grant once per command, so a capability that reaches the same
// command through two sets appears only once.
void add_grant(std::vector<Grant>& grants, const Grant& g) {
  for (const auto& have : grants)
    if (have == g) return;
  grants.push_back(g);
}

class Resolver {
 public:
  Resolver(const Manifests& manifests, const Grant& grant, ResolvedGrants& out)
      : manifests_(manifests), grant_(grant), out_(out) {}

  // A reference with a ':' names its manifest; one without belongs to `key`.
  Status reference(std::string_view key, std::string_view ref, int depth) {
    // rfind splits at the last colon: "core:path:default" gives manifest "core:path" and id
    // "default", while a bare "default" stays in manifest key.
    auto colon = ref.rfind(':');
    if (colon == std::string_view::npos) return resolve(key, ref, depth);
    return resolve(ref.substr(0, colon), ref.substr(colon + 1), depth);
  }

 private:
  Status resolve(std::string_view key, std::string_view id, int depth) {
    // Depth counts set levels from the capability's own reference, which enters at 0.
    if (depth > kMaxSetDepth)
      return make_error("permission sets nest too deeply at " + std::string(key) + ":" +
                        std::string(id));
    auto m = manifests_.find(std::string(key));
    if (m == manifests_.end()) return make_error("unknown permission manifest " + std::string(key));
    const PermissionManifest& manifest = m->second;
    const std::vector<std::string>* set = nullptr;
    // Sets are looked up before permissions, and "default" always means the default set, so a
    // permission sharing a set's id or named "default" is never reached.
    if (id == "default") {
      set = &manifest.default_set;
    } else if (auto s = manifest.sets.find(std::string(id)); s != manifest.sets.end()) {
      set = &s->second;
    }
    if (set != nullptr) {
      for (const auto& entry : *set) {
        // Entries resolve relative to the set's own manifest, so an unprefixed entry in the
        // default set of "core:window" names a permission of "core:window"; any nested error stops
        // the whole resolution.
        TRY(reference(key, entry, depth + 1));
      }
      return ok_status();
    }
    auto p = manifest.permissions.find(std::string(id));
    if (p == manifest.permissions.end())
      return make_error("unknown permission " + std::string(key) + ":" + std::string(id));
    // The plugin name drops a leading "core:", so commands of "core:window" are keyed
    // "plugin:window|COMMAND".
    apply(plugin_of_manifest(key), p->second);
    return ok_status();
  }

  void apply(const std::string& plugin, const Permission& p) {
    for (const auto& cmd : p.allow_commands)
      add_grant(out_.allowed["plugin:" + plugin + "|" + cmd], grant_);
    for (const auto& cmd : p.deny_commands)
      add_grant(out_.denied["plugin:" + plugin + "|" + cmd], grant_);
    // Scopes are merged per plugin rather than per grant or window, and entries are appended
    // without removing duplicates.
    if (!p.scope.allow.empty() || !p.scope.deny.empty()) {
      ScopeEntries& scope = out_.global_scopes[plugin];
      scope.allow.insert(scope.allow.end(), p.scope.allow.begin(), p.scope.allow.end());
      scope.deny.insert(scope.deny.end(), p.scope.deny.begin(), p.scope.deny.end());
    }
  }

  const Manifests& manifests_;
  // Holds references only, so the Resolver must not outlive the Grant and tables resolve_grants
  // passes in.
  const Grant& grant_;
  ResolvedGrants& out_;
};

}  // namespace

std::string command_permission_id(std::string_view command, bool allow) {
  std::string id = allow ? "allow-" : "deny-";
  // Only underscores change; every other character passes through, so the id keeps the command's
  // case.
  for (char c : command) id += c == '_' ? '-' : c;
  return id;
}

std::string plugin_of_manifest(std::string_view manifest_key) {
  constexpr std::string_view kCore = "core:";
  // Only a leading "core:" is removed; "store" or any other key comes back unchanged.
  if (manifest_key.substr(0, kCore.size()) == kCore) manifest_key.remove_prefix(kCore.size());
  return std::string(manifest_key);
}

Result<Manifests> parse_manifests(std::string_view json_text) {
  TRY_ASSIGN(Json root, parse_json_strict(json_text));
  if (!root.is_object()) return make_error("permission manifests must be an object");
  Manifests out;
  // The first invalid manifest fails the whole parse, with its key in the message.
  for (auto it = root.begin(); it != root.end(); ++it) {
    TRY_ASSIGN(out[it.key()], parse_manifest(*it, it.key()));
  }
  return out;
}

Result<ResolvedGrants> resolve_grants(const Manifests& manifests,
                                      std::string_view capabilities_json) {
  TRY_ASSIGN(Json caps, parse_json_strict(capabilities_json));
  if (!caps.is_array()) return make_error("capabilities must be a list");
  ResolvedGrants out;
  for (const auto& cap : caps) {
    if (!cap.is_object()) return make_error("a capability must be an object");
    // A missing identifier leaves id empty; it is only used in error texts.
    std::string id = cap.value("identifier", std::string());
    // Only the app's own page is ever granted anything: remote pages have
    // no capability of their own.
    auto local = cap.find("local");
    // An absent "local" counts as local, and a present value must be the boolean true; Grant.local
    // keeps its default true either way.
    if (local != cap.end() && !(local->is_boolean() && local->get<bool>()))
      return make_error("capability " + id + ": only local capabilities are supported");
    Grant grant;
    auto windows = cap.find("windows");
    if (windows == cap.end()) return make_error("capability " + id + " names no window");
    // windows is required and must be a list of strings; webviews is optional and stays empty when
    // absent.
    TRY_ASSIGN(grant.windows, string_list(*windows, id, "windows"));
    if (auto w = cap.find("webviews"); w != cap.end()) {
      TRY_ASSIGN(grant.webviews, string_list(*w, id, "webviews"));
    }
    auto perms = cap.find("permissions");
    if (perms == cap.end()) return make_error("capability " + id + " has no permissions");
    TRY_ASSIGN(auto refs, string_list(*perms, id, "permissions"));
    // One Resolver per capability binds that capability's Grant, while all capabilities write into
    // the same tables, so one command can collect grants from several capabilities.
    Resolver resolver(manifests, grant, out);
    for (const auto& ref : refs) {
      // Top-level references must name their manifest, because reference() is given an empty key
      // and an unprefixed id would look up a manifest called "".
      if (ref.find(':') == std::string::npos)
        return make_error("capability " + id + ": permission " + ref + " names no plugin");
      TRY(resolver.reference("", ref, 0));
    }
  }
  return out;
}

const ResolvedGrants& builtin_grants() {
  // A function-local static is initialised once, even under concurrent first calls; on a parse or
  // resolution error the reason goes to stderr and the tables stay empty for the rest of the
  // process.
  static const ResolvedGrants grants = [] {
    auto manifests = parse_manifests(kManifestsJson);
    if (!manifests.ok()) {
      std::fprintf(stderr, "Permission manifests unusable: %s\n", manifests.error().text.c_str());
      return ResolvedGrants{};
    }
    auto resolved = resolve_grants(*manifests, kCapabilitiesJson);
    if (!resolved.ok()) {
      std::fprintf(stderr, "Capabilities unusable: %s\n", resolved.error().text.c_str());
      return ResolvedGrants{};
    }
    return std::move(resolved).value();
  }();
  return grants;
}

}  // namespace penmoor
