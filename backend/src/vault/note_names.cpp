#include "vault/note_names.h"

#include <cstdint>

#include "common/json.h"
#include "note_meta/unicode_text.h"
#include "system/system.h"
#include "vault/paths.h"

namespace penmoor {

namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kMaxStemBytes = 100;
constexpr const char* kUntitled = "Untitled";

char ascii_lower(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch; }

// con, prn, aux, nul, com0-9, lpt0-9 (any case), alone or before a ".".
bool is_reserved_device_name(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  std::string lower;
  for (char ch : base) lower += ascii_lower(ch);
  if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul") return true;
  return lower.size() == 4 &&
         (lower.compare(0, 3, "com") == 0 || lower.compare(0, 3, "lpt") == 0) && lower[3] >= '0' &&
         lower[3] <= '9';
}

void drop_trailing_dots_and_spaces(std::string& s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
}

bool file_exists(const std::filesystem::path& p) {
  return sys::current().stat(p, sys::Links::Follow).ok();
}

}  // namespace

bool has_note_extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "penm";
}

EntryClass classify_entry(std::string_view name, bool is_dir) {
  // A name the index cannot spell back is left alone: with invalid UTF-8
  // or a backslash (which the normalised form turns into a separator) its
  // row would name some other path.
  if (name.find('\\') != std::string_view::npos || !is_valid_utf8(name)) return EntryClass::Skip;
  if (is_dir)
    return name == ".trash" || name == ".snapshots" ? EntryClass::Skip : EntryClass::Folder;
  if (is_temp_file_name(name) || !has_note_extension(name)) return EntryClass::Skip;
  return EntryClass::Note;
}

std::string sanitize_file_name(std::string_view name) {
  std::string in = lossy_utf8(name);
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c < 0x20) continue;
    switch (c) {
      case '/':
      case '?':
      case '<':
      case '>':
      case '\\':
      case ':':
      case '*':
      case '|':
      case '"':
        continue;
      default:
        break;
    }
    // U+0080..U+009F are the two-byte sequences C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < in.size()) {
      unsigned char next = static_cast<unsigned char>(in[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        ++i;
        continue;
      }
    }
    out.push_back(static_cast<char>(c));
  }
  if (!out.empty() && out.find_first_not_of('.') == std::string::npos) out.clear();
  if (is_reserved_device_name(out)) out.clear();
  drop_trailing_dots_and_spaces(out);
  out.resize(utf8_prefix(out, kMaxNameBytes).size());
  // The trims can expose what the earlier rules remove ("con " -> "con", a
  // cut leaving a trailing space), which Windows would refuse or alter.
  drop_trailing_dots_and_spaces(out);
  if (is_reserved_device_name(out)) out.clear();
  return out;
}

std::string unique_note_stem(const std::filesystem::path& folder, std::string_view title,
                             const std::optional<std::filesystem::path>& current_file) {
  std::string sanitized = sanitize_file_name(title);
  std::string_view base = trim_unicode_whitespace(sanitized);
  if (base.size() > kMaxStemBytes) base = trim_unicode_whitespace(utf8_prefix(base, kMaxStemBytes));
  // The white-space trim can leave a bare device name (" con").
  if (is_reserved_device_name(base)) base = {};
  // A stem whose file would look like one of our temporary files would be
  // skipped by every listing; each numbered candidate would look the same,
  // so the leading dots go instead.
  std::string stem(base.empty() ? std::string_view(kUntitled) : base);
  if (is_temp_file_name(stem + ".penm")) stem.erase(0, stem.find_first_not_of('.'));

  for (uint64_t n = 1;; ++n) {
    std::string candidate = n == 1 ? stem : stem + " " + std::to_string(n);
    std::filesystem::path p = folder / sys::os_path(candidate + ".penm");
    if (!file_exists(p)) return candidate;
    // On a case-sensitive file system "its own name" means the very same
    // file, not a name that matches ignoring case; and a hard link to the
    // note under another name is another note's name.
    if (current_file && same_file(p, *current_file) &&
        same_name_ignore_case(sys::utf8_path(p.filename()),
                              sys::utf8_path(current_file->filename())))
      return candidate;
  }
}

}  // namespace penmoor
