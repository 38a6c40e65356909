#include "note_meta/note_header.h"

#include <cerrno>
#include <limits>
#include <memory>

#include "common/json.h"
#include "note_meta/unicode_text.h"
#include "system/system.h"

namespace penmoor {

namespace {

struct LocatedHeader {
  NoteHeader header;
  std::size_t end = 0;  // offset just past "-->"
};

// A whole number in 0..2^32-1 (floats, negatives, null and text are not).
std::optional<uint32_t> header_version(const Json& v) {
  if (v.is_number_unsigned()) {
    auto n = v.get<uint64_t>();
    if (n <= std::numeric_limits<uint32_t>::max()) return static_cast<uint32_t>(n);
  } else if (v.is_number_integer()) {
    auto n = v.get<int64_t>();
    if (n >= 0 && n <= std::numeric_limits<uint32_t>::max()) return static_cast<uint32_t>(n);
  }
  return std::nullopt;
}

// Reads the header JSON. Only a repeated `title` or `v` in the header object
// itself rejects it; other keys are skipped whatever they hold, repeated
// or not.
std::optional<NoteHeader> read_header_json(std::string_view json) {
  bool seen_title = false, seen_v = false, repeated = false;
  auto cb = [&](int depth, Json::parse_event_t event, Json& parsed) -> bool {
    if (event == Json::parse_event_t::key && depth == 1) {
      const auto& k = parsed.get_ref<const std::string&>();
      bool* seen = k == "title" ? &seen_title : k == "v" ? &seen_v : nullptr;
      if (seen) {
        if (*seen) {
          repeated = true;
          return false;
        }
        *seen = true;
      }
    }
    return true;
  };
  Json j = Json::parse(json.begin(), json.end(), cb, /*allow_exceptions=*/false);
  if (repeated || j.is_discarded()) return std::nullopt;

  NoteHeader h;
  if (j.is_object()) {
    auto title = j.find("title");
    if (title == j.end() || !title->is_string()) return std::nullopt;
    auto v = j.find("v");
    if (v != j.end()) {
      auto n = header_version(*v);
      if (!n) return std::nullopt;
      h.v = *n;
    }
    h.title = title->get<std::string>();
    return h;
  }
  if (j.is_array() && j.size() == 2 && j[1].is_string()) {
    auto n = header_version(j[0]);
    if (!n) return std::nullopt;
    h.v = *n;
    h.title = j[1].get<std::string>();
    return h;
  }
  return std::nullopt;
}

std::optional<LocatedHeader> locate_header(std::string_view text) {
  if (text.size() < kHeaderMarker.size() + kHeaderEnd.size()) return std::nullopt;
  if (text.substr(0, kHeaderMarker.size()) != kHeaderMarker) return std::nullopt;
  std::size_t close = text.find(kHeaderEnd, kHeaderMarker.size());
  if (close == std::string_view::npos) return std::nullopt;
  std::size_t end = close + kHeaderEnd.size();
  // Only the first "-->" counts, and only when it ends inside the window.
  if (end > std::min(text.size(), kHeaderWindow)) return std::nullopt;
  auto json =
      trim_unicode_whitespace(text.substr(kHeaderMarker.size(), close - kHeaderMarker.size()));
  auto header = read_header_json(json);
  if (!header) return std::nullopt;
  return LocatedHeader{std::move(*header), end};
}

}  // namespace

std::optional<NoteHeader> parse_note_header(std::string_view text) {
  auto found = locate_header(text);
  if (!found) return std::nullopt;
  return std::move(found->header);
}

std::string_view note_body(std::string_view text) {
  auto found = locate_header(text);
  if (!found) return text;
  std::string_view rest = text.substr(found->end);
  if (rest.substr(0, 2) == "\r\n") return rest.substr(2);
  if (rest.substr(0, 1) == "\n") return rest.substr(1);
  return rest;
}

std::string build_note_text(std::string_view title, std::string_view body) {
  Json h = Json::object();
  h["v"] = 1;
  h["title"] = std::string(title);
  std::string json = to_json_text(h);
  std::string out;
  out.reserve(kHeaderMarker.size() + json.size() + kHeaderEnd.size() + 1 + body.size() + 16);
  out += kHeaderMarker;
  // With every ">" escaped the header can never hold "-->" before its end.
  for (char ch : json) {
    if (ch == '>')
      out += "\\u003e";
    else
      out += ch;
  }
  out += kHeaderEnd;
  out += '\n';
  out += body;
  return out;
}

Result<std::optional<std::string>> read_header_title(const std::filesystem::path& path) {
  // The open does not wait on a FIFO named like a note, which would stall
  // a listing.
  TRY_ASSIGN(std::unique_ptr<sys::File> file, sys::current().open_read(path));
  // Listings call this for every changed note: no heap buffer, and no
  // UTF-8 repair unless the header itself needs it.
  char buf[kHeaderWindow];
  std::size_t got = 0;
  while (got < sizeof buf) {
    TRY_ASSIGN(std::size_t n, file->read(buf + got, sizeof buf - got));
    if (n == 0) break;
    got += n;
  }
  std::string_view text(buf, got);
  if (text.substr(0, kHeaderMarker.size()) != kHeaderMarker) return std::optional<std::string>();
  // A character cut by the window, or any invalid byte, reads as U+FFFD.
  // Repairing bytes after the first "-->" cannot change the outcome, so
  // only an invalid header forces the lossy copy.
  std::size_t close = text.find(kHeaderEnd, kHeaderMarker.size());
  auto header = is_valid_utf8(text.substr(0, close)) ? parse_note_header(text)
                                                     : parse_note_header(lossy_utf8(text));
  if (!header) return std::optional<std::string>();
  return std::optional<std::string>(std::move(header->title));
}

Result<std::string> text_with_existing_header(const std::filesystem::path& path,
                                              std::string_view new_body) {
  auto title = read_header_title(path);
  if (!title.ok()) {
    if (is_not_found(title.error())) return std::string(new_body);
    return std::move(title).error();
  }
  if (!*title) return std::string(new_body);
  return build_note_text(**title, new_body);
}

}  // namespace penmoor
