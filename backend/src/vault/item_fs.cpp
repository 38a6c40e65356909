#include "vault/item_fs.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/json.h"
#include "system/system.h"
#include "vault/paths.h"
#include "vault/vault_path.h"

namespace penmoor {

namespace {

bool entry_exists(const fs::path& p) { return sys::current().stat(p, sys::Links::NoFollow).ok(); }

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

// Where `p` really leads, in normalised form; none when it cannot be
// resolved.
std::optional<VaultPath> real_of(const fs::path& p) {
  auto r = sys::current().real_path(p);
  if (!r.ok()) return std::nullopt;
  // The system's own spelling, with '/' on Windows.
  return VaultPath::from_sent(sys::with_slashes(std::move(r).value()));
}

std::optional<VaultPath> real_path(const VaultPath& p) {
  // A bare drive ("C:") names that drive's current folder; its root is meant.
  const bool drive = p.text().size() == 2 && root_length(p.text()) == 2;
  if (drive) return real_of(sys::os_path(p.text() + "/"));
  return real_of(p.empty() ? sys::os_path(".") : p.os());
}

// The real path of the longest leading part of `p` that exists, followed
// by the rest taken as written ("." dropped, ".." taking one back): what
// does not exist yet holds no link.
VaultPath resolve_existing_prefix(const VaultPath& p) {
  VaultPath head = p;
  std::vector<std::string> rest;  // innermost last
  std::optional<VaultPath> real;
  while (!(real = real_path(head))) {
    if (head.empty() || head.text().size() == root_length(head.text())) return p;
    rest.emplace_back(head.last_segment());
    head = head.parent().value_or(VaultPath());
  }
  VaultPath out = std::move(*real);
  for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
    if (*it == "..") {
      if (auto up = out.parent()) out = std::move(*up);
    } else if (!it->empty() && *it != ".") {
      out = out.join(*it);
    }
  }
  return out;
}

// The folder part of a path and the name kept after it: with
// LastLink::Keep an item's own last component (which may be a link) is not
// resolved.
struct SplitPath {
  VaultPath folder;
  std::string name;
};

SplitPath split_sent(const VaultPath& path, LastLink last) {
  SplitPath s{path, {}};
  if (last == LastLink::Keep) {
    if (auto n = path.name()) {
      s.folder = path.parent().value_or(VaultPath());
      s.name = std::move(*n);
    }
  }
  return s;
}

// `real` written with `spelling` in place of its leading part `real_head`,
// when `real` is `real_head` or lies below it.
std::optional<VaultPath> respelled(const VaultPath& real, const VaultPath& real_head,
                                   std::string_view spelling) {
  if (real_head.text() != "/" && !real.at_or_below(real_head)) return std::nullopt;
  std::string text(spelling);
  text += '/';
  text +=
      std::string_view(real.text()).substr(std::min(real.text().size(), real_head.text().size()));
  return VaultPath::from_sent(text);
}

VaultPath with_name(VaultPath folder, const std::string& name) {
  return name.empty() ? folder : folder.join(name);
}

// The data folder's own spelling of where `real` leads, when it lies in it.
std::optional<VaultPath> respelled_from_base(const fs::path& base, const VaultPath& real) {
  auto real_base = real_of(base);
  if (!real_base) return std::nullopt;
  return respelled(real, *real_base, sys::utf8_path(base));
}

}  // namespace

VaultPath real_spelling(const fs::path& base, const VaultPath& path, LastLink last) {
  const SplitPath split = split_sent(path, last);
  VaultPath real = resolve_existing_prefix(split.folder);
  // Below the data folder, the data folder as the index spells it.
  if (auto r = respelled_from_base(base, real)) real = std::move(*r);
  return with_name(std::move(real), split.name);
}

VaultPath index_spelling(const fs::path& base, const VaultPath& sent, LastLink last,
                         const IndexedSpelling& indexed) {
  const std::size_t root = root_length(sent.text());
  if (root == 0) return sent;
  // An item named "." or ".." names no entry of its own; the commands
  // refuse it as it stands.
  if (last == LastLink::Keep && !sent.name()) return sent;
  const SplitPath split = split_sent(sent, last);
  const VaultPath real = resolve_existing_prefix(split.folder);

  // The leading parts of the folder, longest first, up to the first "." or
  // "..": each one that leads to a folder holding the item offers its own
  // spelling of the whole.
  struct Offer {
    VaultPath head;
    VaultPath spelling;
  };
  std::vector<Offer> offers;
  {
    std::vector<VaultPath> heads;
    for (std::optional<VaultPath> h = split.folder; h && h->text().size() > root; h = h->parent())
      heads.push_back(*h);
    std::reverse(heads.begin(), heads.end());
    auto dots = std::find_if(heads.begin(), heads.end(), [](const VaultPath& h) {
      return h.last_segment() == "." || h.last_segment() == "..";
    });
    heads.erase(dots, heads.end());
    // The root itself: "/", or a drive's root ("C:/").
    heads.insert(heads.begin(),
                 VaultPath::from_sent(root == 1 ? std::string("/")
                                                : split.folder.text().substr(0, 2) + "/"));
    for (auto it = heads.rbegin(); it != heads.rend(); ++it)
      if (auto r = respelled(real, resolve_existing_prefix(*it), it->text()))
        offers.push_back({*it, std::move(*r)});
  }
  const std::optional<VaultPath> from_base = respelled_from_base(base, real);

  VaultPath chosen;
  bool agreed = true;
  for (const Offer& o : offers) agreed = agreed && o.spelling == offers.front().spelling;
  if (from_base && !offers.empty()) agreed = agreed && *from_base == offers.front().spelling;
  if (agreed) {
    chosen = !offers.empty() ? offers.front().spelling : from_base.value_or(real);
  } else {
    auto known = std::find_if(offers.begin(), offers.end(),
                              [&](const Offer& o) { return indexed(o.head.text()); });
    if (known != offers.end())
      chosen = known->spelling;
    else if (from_base)
      chosen = *from_base;
    else
      chosen = offers.empty() ? real : offers.front().spelling;
  }
  // The spellings above are rebuilt from text; the file work still goes
  // where the sent path led.
  chosen = chosen.on_share_of(sent);
  // Where names are found whatever their case, the item is spelled as it
  // is stored, as the folders above it are.
  std::string name = split.name;
  if (!name.empty())
    if (auto stored = sys::stored_name(chosen.join(name).os());
        stored && same_name_ignore_case(*stored, name))
      name = std::move(*stored);
  return with_name(std::move(chosen), name);
}

bool reaches_recovery_folder(const fs::path& base, const VaultPath& path, LastLink last) {
  return in_recovery_folder(path) || in_recovery_folder(real_spelling(base, path, last));
}

bool holds_data_folder(const fs::path& base, const VaultPath& path) {
  const VaultPath n_base = VaultPath::from_os(base);
  return n_base.at_or_below(path) || n_base.at_or_below(real_spelling(base, path, LastLink::Keep));
}

bool same_entry(const fs::path& a, const fs::path& b) {
  auto sa = sys::current().stat(a, sys::Links::NoFollow);
  if (!sa.ok()) return false;
  auto sb = sys::current().stat(b, sys::Links::NoFollow);
  if (!sb.ok()) return false;
  return sa->device == sb->device && sa->inode == sb->inode &&
         same_name_ignore_case(sys::utf8_path(a.filename()), sys::utf8_path(b.filename())) &&
         same_file(folder_of(a), folder_of(b));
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
