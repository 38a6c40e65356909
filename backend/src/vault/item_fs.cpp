#include "vault/item_fs.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/json.h"
#include "system/system.h"
#include "vault/paths.h"

namespace penmoor {

namespace {

bool entry_exists(const fs::path& p) { return sys::current().stat(p, sys::Links::NoFollow).ok(); }

std::string_view trim_slashes(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

fs::path folder_of(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : "."; }

// The length of the root of a normalised absolute path: 1 for "/", 2 for
// a drive ("C:", then '/' or the end) where names cannot hold ':'
// (Windows); 0 for a relative path.
std::size_t root_length(std::string_view p) {
  if (!p.empty() && p[0] == '/') return 1;
  const bool letter =
      p.size() >= 2 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
  if (letter && p[1] == ':' && (p.size() == 2 || p[2] == '/') && !sys::colons_in_names()) return 2;
  return 0;
}

std::optional<std::string> real_path(const std::string& p) {
  // A bare drive ("C:") names that drive's current folder; its root is meant.
  const bool drive = p.size() == 2 && root_length(p) == 2;
  auto r = sys::current().real_path(sys::os_path(drive ? p + "/" : p));
  if (!r.ok()) return std::nullopt;
  return std::move(r).value();
}

// The real path of the longest leading part of `p` that exists, followed
// by the rest taken as written ("." dropped, ".." taking one back): what
// does not exist yet holds no link.
std::string resolve_existing_prefix(const std::string& p) {
  std::string head = p;
  std::vector<std::string> rest;  // innermost last
  std::optional<std::string> real;
  while (!(real = real_path(head.empty() ? "." : head))) {
    if (head.empty() || head.size() == root_length(head)) return p;
    auto slash = head.rfind('/');
    rest.push_back(head.substr(slash == std::string::npos ? 0 : slash + 1));
    head = slash == std::string::npos ? "" : slash == 0 ? "/" : head.substr(0, slash);
  }
  // The system's own spelling, with '/' on Windows.
  std::string out = sys::with_slashes(std::move(*real));
  for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
    if (*it == "..") {
      auto slash = out.rfind('/');
      out.erase(slash == 0 ? 1 : slash);
    } else if (!it->empty() && *it != ".") {
      if (out.back() != '/') out.push_back('/');
      out += *it;
    }
  }
  return out;
}

// The folder part of a path as sent and the name kept after it: with
// LastLink::Keep an item's own last component (which may be a link) is not
// resolved.
struct SplitPath {
  std::string folder;
  std::string name;
};

SplitPath split_sent(std::string_view path, LastLink last) {
  const fs::path sent = sent_path(path);
  SplitPath s{sys::utf8_path(sent), {}};
  if (last == LastLink::Keep) {
    if (auto n = last_component(path)) {
      s.folder = sys::utf8_path(sent.parent_path());
      s.name = *n;
    }
  }
  return s;
}

// `real` written with `spelling` in place of its leading part `real_head`,
// when `real` is `real_head` or lies below it.
std::optional<std::string> respelled(const std::string& real, const std::string& real_head,
                                     const std::string& spelling) {
  if (real_head != "/" && !path_at_or_below(real, real_head)) return std::nullopt;
  return normalize_path(spelling + "/" + real.substr(std::min(real.size(), real_head.size())));
}

std::string with_name(std::string folder, const std::string& name) {
  if (!name.empty()) folder += "/" + name;
  return normalize_path(folder);
}

}  // namespace

std::string real_spelling(const fs::path& base, std::string_view path, LastLink last) {
  const SplitPath split = split_sent(path, last);
  std::string real = normalize_path(resolve_existing_prefix(split.folder));
  // Below the data folder, the data folder as the index spells it.
  if (auto real_base = real_path(sys::utf8_path(base)))
    if (auto r = respelled(real, normalize_path(*real_base), sys::utf8_path(base)))
      real = std::move(*r);
  return with_name(std::move(real), split.name);
}

std::string index_spelling(const fs::path& base, std::string_view path, LastLink last,
                           const IndexedSpelling& indexed) {
  const std::string sent = normalize_path(path);
  const std::size_t root = root_length(sent);
  if (root == 0) return std::string(path);
  // An item named "." or ".." names no entry of its own; the commands
  // refuse it as it stands.
  if (last == LastLink::Keep && !last_component(sent)) return std::string(path);
  const SplitPath split = split_sent(sent, last);
  const std::string real = normalize_path(resolve_existing_prefix(split.folder));

  // The leading parts of the folder as sent, longest first, up to the
  // first "." or "..": each one that leads to a folder holding the item
  // offers its own spelling of the whole.
  struct Offer {
    std::string head;
    std::string spelling;
  };
  std::vector<Offer> offers;
  {
    const std::string folder = normalize_path(split.folder);
    // The root itself: "/", or a drive's root ("C:/").
    std::vector<std::string> heads{root == 1 ? std::string("/") : folder.substr(0, 2) + "/"};
    for (size_t start = root == 1 ? 1 : 3; start < folder.size();) {
      size_t end = std::min(folder.find('/', start), folder.size());
      std::string_view piece = std::string_view(folder).substr(start, end - start);
      if (piece == "." || piece == "..") break;
      heads.push_back(folder.substr(0, end));
      start = end + 1;
    }
    for (auto it = heads.rbegin(); it != heads.rend(); ++it)
      if (auto r = respelled(real, normalize_path(resolve_existing_prefix(*it)), *it))
        offers.push_back({*it, std::move(*r)});
  }
  std::optional<std::string> from_base;
  if (auto real_base = real_path(sys::utf8_path(base)))
    from_base = respelled(real, normalize_path(*real_base), sys::utf8_path(base));

  std::string chosen;
  bool agreed = true;
  for (const Offer& o : offers) agreed = agreed && o.spelling == offers.front().spelling;
  if (from_base && !offers.empty()) agreed = agreed && *from_base == offers.front().spelling;
  if (agreed) {
    chosen = !offers.empty() ? offers.front().spelling : from_base.value_or(real);
  } else {
    auto known = std::find_if(offers.begin(), offers.end(),
                              [&](const Offer& o) { return indexed(normalize_path(o.head)); });
    if (known != offers.end())
      chosen = known->spelling;
    else if (from_base)
      chosen = *from_base;
    else
      chosen = offers.empty() ? real : offers.front().spelling;
  }
  // Where names are found whatever their case, the item is spelled as it
  // is stored, as the folders above it are.
  std::string name = split.name;
  if (!name.empty())
    if (auto stored = sys::stored_name(sys::os_path(chosen + "/" + name));
        stored && same_path_ignore_case(*stored, name))
      name = std::move(*stored);
  chosen = with_name(std::move(chosen), name);
  return chosen == sent ? std::string(path) : chosen;
}

bool reaches_recovery_folder(const fs::path& base, std::string_view path, LastLink last) {
  return in_recovery_folder(path) || in_recovery_folder(real_spelling(base, path, last));
}

bool holds_data_folder(const fs::path& base, std::string_view path) {
  const std::string n_base = normalize_path(path_text(base));
  return path_at_or_below(n_base, normalize_path(path)) ||
         path_at_or_below(n_base, real_spelling(base, path, LastLink::Keep));
}

bool same_entry(const fs::path& a, const fs::path& b) {
  auto sa = sys::current().stat(a, sys::Links::NoFollow);
  if (!sa.ok()) return false;
  auto sb = sys::current().stat(b, sys::Links::NoFollow);
  if (!sb.ok()) return false;
  return sa->device == sb->device && sa->inode == sb->inode &&
         same_path_ignore_case(sys::utf8_path(a.filename()), sys::utf8_path(b.filename())) &&
         same_file(folder_of(a), folder_of(b));
}

fs::path sent_path(std::string_view path) { return sys::os_path(trim_slashes(path)); }

std::optional<std::string> last_component(std::string_view path) {
  std::string_view p = trim_slashes(path);
  auto pos = p.rfind('/');
  std::string_view name = pos == std::string_view::npos ? p : p.substr(pos + 1);
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return std::nullopt;
  return std::string(name);
}

bool path_at_or_below(std::string_view p, std::string_view item) {
  if (p == item) return true;
  return p.size() > item.size() && p.compare(0, item.size(), item) == 0 && p[item.size()] == '/';
}

bool path_exists(const fs::path& p) { return sys::current().stat(p, sys::Links::Follow).ok(); }

bool is_folder(const fs::path& p) {
  auto info = sys::current().stat(p, sys::Links::Follow);
  return info.ok() && info->kind == sys::FileKind::Folder;
}

Result<RenameOutcome> rename_no_replace(const fs::path& from, const fs::path& to) {
  sys::System& os = sys::current();
  auto renamed = os.rename(from, to, sys::Replace::Never);
  if (renamed.ok()) return RenameOutcome::Done;
  int err = renamed.code();
  if (err == EEXIST) {
    if (!same_entry(from, to)) return RenameOutcome::TargetExists;
    // The target is the entry itself: only its spelling changes.
    TRY(os.rename(from, to, sys::Replace::Allow));
    return RenameOutcome::Done;
  }
  if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
    // A file system without no-replace renames (EINVAL also means a folder
    // moved into itself, which the plain rename reports again): check, then
    // rename, the best such a file system allows.
    if (entry_exists(to) && !same_entry(from, to)) return RenameOutcome::TargetExists;
    TRY(os.rename(from, to, sys::Replace::Allow));
    return RenameOutcome::Done;
  }
  return os_error(err);
}

}  // namespace penmoor
