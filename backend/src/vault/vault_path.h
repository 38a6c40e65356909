// The path of a note or folder as the index stores it and the page sees
// it: UTF-8 text with '/' between its parts, in normalised form (every
// backslash a '/', runs of '/' one, no trailing '/' beyond a lone "/";
// letter case, drive letters, "." and ".." and relative paths as they
// are). Made once from what arrives from outside and then passed along,
// so no step normalises it again. Also the few operations on such text in
// the form of views, for the loops that must not copy a path per row.
//
// This file is the one place that splits paths at '/'.
#pragma once

#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace penmoor {

class VaultPath {
 public:
  // The empty path.
  VaultPath() = default;

  // A path from outside (a command's argument, a stored row of an older
  // index): normalised here.
  static VaultPath from_sent(std::string_view text);
  // A path of the file system, written as text and normalised.
  static VaultPath from_os(const std::filesystem::path& path);
  // Text that is normalised already (a path the index answered): taken as
  // it is.
  static VaultPath from_index(std::string text) { return VaultPath(std::move(text)); }

  // The normalised text, for SQL binds, JSON and keys.
  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }
  // The system's form of the path, for the file system's work.
  std::filesystem::path os() const;

  // This path, on the network share `other` was sent on, if any: for a
  // path rebuilt from another's text, which keeps the text but not where
  // the file work goes.
  VaultPath on_share_of(const VaultPath& other) const { return VaultPath(text_, other.network_); }

  // Text before the last '/'; "/" for "/x"; none for "", "/" and a path
  // without '/'.
  std::optional<VaultPath> parent() const;
  std::optional<std::string> parent_text() const;
  // Text after the last '/' (the whole text when there is none).
  std::string_view last_segment() const;
  // The last segment as the name of an entry: none when it is empty, "."
  // or "..", or not valid UTF-8.
  std::optional<std::string> name() const;
  // This path with `name` as one more part (normalised: on Windows a
  // backslash in it separates too).
  VaultPath join(std::string_view name) const;

  // The text every path strictly below this one begins with: this text
  // with one trailing '/'.
  std::string below_prefix() const;
  // True when this path is `item` or lies below it: "Work/x" is below
  // "Work", "Work2" is not (case-sensitive).
  bool at_or_below(const VaultPath& item) const;

  // Paths compare by their normalised text alone.
  friend bool operator==(const VaultPath& a, const VaultPath& b) { return a.text_ == b.text_; }
  friend std::strong_ordering operator<=>(const VaultPath& a, const VaultPath& b) {
    return a.text_ <=> b.text_;
  }

 private:
  explicit VaultPath(std::string text, bool network = false)
      : text_(std::move(text)), network_(network) {}
  std::string text_;
  // Sent with two separators in front (a Windows network path,
  // "\\server\share\..."): normalising leaves one, which the file system
  // would read as a folder of the current drive, so the file work puts the
  // second one back. The index text stays normalised.
  bool network_ = false;
};

// Backslashes become '/', runs of '/' collapse, trailing '/' go while the
// text is longer than one byte.
std::string normalize_path(std::string_view path);

// The view forms, on normalised text.

// Text before the last '/', as VaultPath::parent, without a copy.
std::optional<std::string_view> parent_view(std::string_view normalized);
// The same as text of its own.
std::optional<std::string> parent_of(std::string_view normalized);
// Text after the last '/' (the whole text when there is none).
std::string_view last_segment(std::string_view normalized);
// The root with one trailing '/'.
std::string below_prefix(std::string_view normalized_root);
// True when the normalised path lies strictly below the folder whose
// below_prefix is `prefix`: it begins with it, and no part after it is "."
// or ".." (which would lead out of the folder again).
bool lies_below(std::string_view normalized, std::string_view prefix);
// True when `p` is `item` or lies below it ("{item}/" prefix).
bool path_at_or_below(std::string_view p, std::string_view item);
// True when some '/'-separated part (empty ones included) satisfies
// `pred`.
template <class Pred>
bool any_segment(std::string_view normalized, Pred&& pred) {
  while (true) {
    const std::size_t end = normalized.find('/');
    if (pred(normalized.substr(0, end))) return true;
    if (end == std::string_view::npos) return false;
    normalized.remove_prefix(end + 1);
  }
}

}  // namespace penmoor
