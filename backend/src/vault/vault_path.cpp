/*
 * Makes the normalised text and works on it. normalize_path produces it, VaultPath pairs it with
 * the network flag, and the free view functions split and compare it at '/' without copying. The
 * network flag comes from the raw text, because normalising collapses the leading pair that marks
 * it.
 */
#include "vault/vault_path.h"

#include "common/json.h"
#include "system/system.h"

namespace penmoor {

std::string normalize_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    char ch = c == '\\' ? '/' : c;
    // Backslashes are mapped first, so mixed runs collapse too: "a\\/b//c/" becomes "a/b/c".
    if (ch == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(ch);
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// "\\srv" and "//srv" qualify; "///srv" does not, nor does a bare "//" of two bytes.
bool names_a_network_path(std::string_view text) {
  return text.size() > 2 && is_separator(text[0]) && is_separator(text[1]) &&
         !is_separator(text[2]);
}

}  // namespace

VaultPath VaultPath::from_sent(std::string_view text) {
  return VaultPath(normalize_path(text), names_a_network_path(text));
}

VaultPath VaultPath::from_os(const std::filesystem::path& path) {
  return from_sent(lossy_utf8(sys::utf8_path(path)));
}

// The second separator is put back, so the text "/srv/share" is opened as "//srv/share".
std::filesystem::path VaultPath::os() const { return sys::os_path(network_ ? "/" + text_ : text_); }

std::optional<VaultPath> VaultPath::parent() const {
  auto p = parent_view(text_);
  // On a network path "/srv" would get the parent "/", a folder of the current drive, so no parent
  // is given.
  if (!p || (network_ && *p == "/")) return std::nullopt;
  return VaultPath(std::string(*p), network_);
}

std::optional<std::string> VaultPath::parent_text() const { return parent_of(text_); }

std::string_view VaultPath::last_segment() const { return penmoor::last_segment(text_); }

std::optional<std::string> VaultPath::name() const {
  const std::string_view n = last_segment();
  if (n.empty() || n == "." || n == ".." || !is_valid_utf8(n)) return std::nullopt;
  return std::string(n);
}

VaultPath VaultPath::join(std::string_view name) const {
  std::string joined = text_;
  joined += '/';
  joined += name;
  // The joined text is normalised again, so a name holding separators collapses into further
  // parts.
  return VaultPath(normalize_path(joined), network_);
}

std::string VaultPath::below_prefix() const { return penmoor::below_prefix(text_); }

bool VaultPath::at_or_below(const VaultPath& item) const {
  return path_at_or_below(text_, item.text_);
}

std::optional<std::string_view> parent_view(std::string_view p) {
  if (p.empty() || p == "/") return std::nullopt;
  auto pos = p.rfind('/');
  if (pos == std::string_view::npos) return std::nullopt;
  // "/x" has the parent "/", not "".
  if (pos == 0) return std::string_view("/");
  return p.substr(0, pos);
}

std::optional<std::string> parent_of(std::string_view p) {
  auto parent = parent_view(p);
  if (!parent) return std::nullopt;
  return std::string(*parent);
}

std::string_view last_segment(std::string_view p) {
  auto pos = p.rfind('/');
  return pos == std::string_view::npos ? p : p.substr(pos + 1);
}

std::string below_prefix(std::string_view root) {
  std::string p(root);
  // "" becomes "/", and "/" stays "/" rather than "//".
  if (p.empty() || p.back() != '/') p.push_back('/');
  return p;
}

bool lies_below(std::string_view p, std::string_view prefix) {
  // The path must be strictly longer, so the prefix folder itself is not below it.
  if (p.size() <= prefix.size() || p.compare(0, prefix.size(), prefix) != 0) return false;
  // A part "." or ".." begins with a dot, at the start or after a '/', and
  // ends before a '/' or at the end: only the dots need looking at (a
  // listing asks this of every row).
  const std::string_view rest = p.substr(prefix.size());
  for (std::size_t i = rest.find('.'); i != std::string_view::npos; i = rest.find('.', i + 1)) {
    // A dot inside a name, as in "b..c", is skipped; only a dot at the start of a part can begin
    // "." or "..".
    if (i > 0 && rest[i - 1] != '/') continue;
    std::size_t end = i + 1;
    if (end < rest.size() && rest[end] == '.') ++end;
    // With prefix "A/", "A/../B" and "A/x/." give false, while "A/.hidden" and "A/..x" give true.
    if (end == rest.size() || rest[end] == '/') return false;
  }
  return true;
}

bool path_at_or_below(std::string_view p, std::string_view item) {
  if (p == item) return true;
  // The '/' test keeps "Work2" from counting as below "Work".
  return p.size() > item.size() && p.compare(0, item.size(), item) == 0 && p[item.size()] == '/';
}

}  // namespace penmoor
