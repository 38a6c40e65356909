/*
 * Makes the program the desktop handler of its URL schemes. It writes a .desktop entry whose Exec
 * line runs the binary with the URL into the user's applications folder. It then reads
 * mimeapps.list (empty text when the file is absent) and makes the entry the default for each
 * x-scheme-handler type in [Default Applications]. Both files are replaced atomically. The XDG
 * folders come from the environment, with folders under HOME as fallbacks.
 */
#include "shell/url_scheme_linux.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "system/system.h"
#include "vault/atomic_write.h"

namespace penmoor::shell {

namespace fs = std::filesystem;

std::string desktop_exec_line(const std::string& binary) {
  bool needs_quotes = false;
  // A path holding any reserved character is quoted as a whole; inside the quotes a double quote,
  // backtick, dollar or backslash gets a backslash of its own.
  for (char c : binary)
    if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos)
      needs_quotes = true;
  std::string arg;
  for (char c : binary) {
    if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) arg += '\\';
    // Percent is doubled whether or not the path is quoted, since Exec reads % as the start of a
    // field code.
    if (c == '%') arg += '%';  // a literal percent sign is doubled
    arg += c;
  }
  // Traced: "/a b$c" needs quotes, so arg is /a b\$c and quoted is "/a b\$c"; the loop below
  // doubles the backslash, giving "/a b\\$c" %u.
  std::string quoted = needs_quotes ? "\"" + arg + "\"" : arg;
  // The entry file itself escapes backslashes once more in string values.
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += '\\';
    out += c;
  }
  // %u is the field code the launcher replaces with the one URL opened.
  return out + " %u";
}

std::string desktop_entry_text(const std::string& name, const std::string& binary,
                               const std::vector<std::string>& schemes) {
  std::string mimes;
  // Every MIME type ends with a semicolon, the list separator of desktop entries, e.g.
  // x-scheme-handler/penmoor; for one scheme.
  for (const auto& s : schemes) mimes += "x-scheme-handler/" + s + ";";
  // NoDisplay: this entry only routes URLs; the menu entry belongs to the
  // installed package, which this file must not shadow.
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + desktop_exec_line(binary) +
         "\nTerminal=false\nNoDisplay=true\nMimeType=" + mimes + "\n";
}

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // A trailing carriage return is also stripped, so lines of a CRLF file compare equal to their
  // bare text.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final newline adds no empty last line, while "a\n\nb" keeps its blank middle line; empty
  // text gives no lines.
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    lines.emplace_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// The entry files are read by other programs at any time: the one atomic
// writer replaces them, readable by all as desktop files are.
Status write_atomically(const fs::path& path, const std::string& bytes) {
  if (auto made = sys::current().make_folders(path.parent_path()); !made.ok())
    return make_error("cannot create " + path.parent_path().string() + ": " + made.error().text);
  if (auto written = atomic_write(path, bytes, WriteMode::Replace, 0644); !written.ok())
    return make_error("cannot write " + path.string() + ": " + written.error().text);
  return ok_status();
}

fs::path xdg_dir(const char* var, const char* fallback_under_home) {
  const char* v = getenv(var);
  // Only an absolute value is taken; with HOME unset or empty the fallback lands under the root
  // folder.
  if (v != nullptr && v[0] == '/') return v;
  const char* home = getenv("HOME");
  return fs::path(home != nullptr && home[0] != '\0' ? home : "/") / fallback_under_home;
}

}  // namespace

std::string set_default_handler(std::string_view mimeapps, const std::string& mime,
                                const std::string& desktop_id) {
  const std::string entry = mime + "=" + desktop_id + ";";
  std::vector<std::string> lines = split_lines(mimeapps);
  bool in_defaults = false;
  bool found_section = false;
  bool replaced = false;
  // Ends up as the index of the header that closes a [Default Applications] section before its key
  // is found, or stays at the end of the file when the section runs to it.
  std::size_t insert_at = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view t = trim(lines[i]);
    if (!t.empty() && t.front() == '[') {
      // Leaving a defaults section without a match marks this header as the place to insert
      // before.
      if (in_defaults && !replaced) insert_at = i;
      in_defaults = t == "[Default Applications]";
      if (in_defaults) found_section = true;
      continue;
    }
    if (!in_defaults) continue;
    std::size_t eq = t.find('=');
    if (eq != std::string_view::npos && trim(t.substr(0, eq)) == mime) {
      if (replaced) {
        lines[i].clear();  // a duplicate key would leave the old handler in force
      } else {
        // The first occurrence of the key in any defaults section is rewritten in place; later
        // ones are blanked.
        lines[i] = entry;
        replaced = true;
      }
    }
  }
  if (!replaced) {
    if (!found_section) {
      // With no defaults section, a blank line separates the new section from earlier text unless
      // the last line is already blank.
      if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
      lines.emplace_back("[Default Applications]");
      lines.push_back(entry);
    } else {
      // Just after the section's last non-blank line, inside the section.
      std::size_t at = insert_at;
      while (at > 0 && trim(lines[at - 1]).empty()) --at;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
    }
  }
  // Every line gets a newline, so for empty input the result is "[Default
  // Applications]\nmime=id;\n".
  std::string out;
  for (const auto& line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

UrlSchemeTarget default_url_scheme_target() {
  return {xdg_dir("XDG_DATA_HOME", ".local/share"), xdg_dir("XDG_CONFIG_HOME", ".config")};
}

bool has_installed_desktop_entry(const fs::path& binary, const fs::path& entry_from_bindir) {
  // An empty path, or one with no folder part, is never an installed program; a failing stat also
  // answers false.
  if (binary.empty() || !binary.has_parent_path()) return false;
  std::error_code ec;
  return fs::is_regular_file(binary.parent_path() / entry_from_bindir, ec);
}

Status register_url_schemes(const UrlSchemeTarget& target, const std::string& desktop_id,
                            const std::string& name, const std::string& binary,
                            const std::vector<std::string>& schemes) {
  // The entry is written first; if that fails, mimeapps.list is left untouched.
  TRY(write_atomically(target.data_home / "applications" / desktop_id,
                       desktop_entry_text(name, binary, schemes)));
  const fs::path list = target.config_home / "mimeapps.list";
  std::string text;
  std::error_code ec;
  if (fs::exists(list, ec)) {
    std::ifstream in(list, std::ios::binary);
    if (!in) return make_error("cannot read " + list.string() + ": " + last_os_error().text);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return make_error("cannot read " + list.string());
  } else if (ec) {
    return make_error("cannot read " + list.string() + ": " + os_error(ec).text);
  }
  for (const auto& s : schemes)
    text = set_default_handler(text, "x-scheme-handler/" + s, desktop_id);
  return write_atomically(list, text);
}

}  // namespace penmoor::shell
