/*
 * Puts nlohmann's reader and writer behind functions that catch every exception.
 * append_json_string reproduces the compact writer's escaping by hand, with DELETE optionally
 * escaped. parse_json bounds nesting through the reader's callback, and parse_json_strict first
 * runs a SAX pass that builds nothing to refuse repeated keys. The UTF-8 helpers check strict
 * sequences, and lossy_utf8 replaces each maximal invalid subsequence with one U+FFFD.
 */
#include "common/json.h"

#include <unordered_set>
#include <vector>

namespace penmoor {

std::string to_json_text(const Json& value) {
  // An indent of -1 writes compact text, ensure_ascii false keeps non-ASCII as UTF-8, and the
  // replace handler substitutes for invalid bytes instead of throwing.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// The escapes of the compact writer over valid UTF-8, and with
// kEscapeDelete U+007F as \u007f too.
template <bool kEscapeDelete>
void append_escaped(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Bytes 0x80 and above pass unchanged, so valid multi-byte UTF-8 is copied in runs; only the
    // quote, backslash, controls below 0x20 and, when asked, 0x7f break a run.
    if (c >= 0x20 && c != '"' && c != '\\' && (!kEscapeDelete || c != 0x7f)) continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

}  // namespace

void append_json_string(std::string& out, std::string_view s, Delete del) {
  if (del == Delete::Escaped) {
    // The escaper copies bytes as they are, so invalid UTF-8 must be replaced first or the output
    // would not be valid UTF-8.
    if (is_valid_utf8(s))
      append_escaped<true>(out, s);
    else
      append_escaped<true>(out, lossy_utf8(s));
    return;
  }
  if (!is_valid_utf8(s)) {
    out += to_json_text(Json(std::string(s)));  // the writer's own replacement
    return;
  }
  append_escaped<false>(out, s);
}

std::string to_pretty_json_text(const Json& value) {
  // The same options as the compact writer, with a two-space indent.
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

Result<Json> parse_json(std::string_view text, bool* too_deep) {
  bool deep = false;
  // The reader itself keeps its own stack; the callback sees each container
  // open with the number of containers around it and drops the too deep.
  auto within = [&](int depth, Json::parse_event_t event, Json&) {
    // The outermost container opens at depth 0, so kMaxJsonDepth nested levels pass and the next
    // level sets deep.
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        static_cast<std::size_t>(depth) >= kMaxJsonDepth)
      deep = true;
    // Once deep is set, every later event answers false, so the reader keeps nothing more of the
    // value; the whole parse is then refused below.
    return !deep;
  };
  // The reader's exceptions stop here; callers only ever see a value.
  Result<Json> parsed = [&]() -> Result<Json> {
    try {
      return Json::parse(text.begin(), text.end(), within);
    } catch (const std::exception& e) {
      return make_error(e.what());
    }
  }();
  if (too_deep) *too_deep = deep;
  // A depth refusal takes precedence over any parse error the reader also raised.
  if (deep)
    return make_error("JSON nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  return parsed;
}

namespace {

// A reader pass that builds nothing and stops at the first key that repeats
// within one object.
class DuplicateKeyScan : public nlohmann::json_sax<Json> {
 public:
  // Set when a key repeats. The scan then stops early, which sax_parse reports as a failure, so
  // its result is ignored and this flag is read instead.
  bool duplicate = false;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  // Each open object gets its own key set, so the same key in a sibling or nested object is not a
  // repeat.
  bool start_object(std::size_t) override {
    open_.emplace_back();
    return true;
  }
  bool key(string_t& k) override {
    // insert answers false in second when the innermost object already holds the key.
    if (!open_.back().insert(k).second) {
      duplicate = true;
      return false;
    }
    return true;
  }
  bool end_object() override {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  // Malformed text only ends the scan; parse_json then answers with the reader's own message.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  std::vector<std::unordered_set<std::string>> open_;
};

}  // namespace

Result<Json> parse_json_strict(std::string_view text) {
  DuplicateKeyScan scan;
  (void)Json::sax_parse(text.begin(), text.end(), &scan);
  if (scan.duplicate) return make_error("duplicate key in JSON object");
  // Builds the value, or answers the reader's message for malformed text.
  return parse_json(text);
}

// Requires i < s.size(). The lead byte fixes the length and its payload bits, and each
// continuation byte appends six more bits.
std::size_t utf8_sequence_at(std::string_view s, std::size_t i, uint32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t len;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Rejects overlong forms, surrogates and values past U+10FFFF: C0 80 decodes to 0 with length 2,
  // below 0x80, so it answers 0.
  if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
      cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

bool is_valid_utf8(std::string_view s) {
  uint32_t cp = 0;
  for (std::size_t i = 0; i < s.size();) {
    // ASCII runs are the common case in names and notes.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = utf8_sequence_at(s, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  // Valid text is copied as is, so the loop below runs only for invalid input.
  if (is_valid_utf8(s)) return std::string(s);
  // Round-trip through the writer's replacement handler, one maximal
  // invalid subsequence at a time.
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  static const char kReplacement[] = "\xEF\xBF\xBD";
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
    }
    if (len == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    size_t take = 1;
    bool good = true;
    for (; take < len; ++take) {
      if (i + take >= n) {
        good = false;
        break;
      }
      unsigned char cc = static_cast<unsigned char>(s[i + take]);
      unsigned char lo = 0x80, hi = 0xBF;
      // For four lead bytes the second byte's range narrows, which excludes overlong forms (E0,
      // F0), surrogates (ED) and values past U+10FFFF (F4).
      if (take == 1) {
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
      }
      if (cc < lo || cc > hi) {
        good = false;
        break;
      }
    }
    if (good) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out += kReplacement;
      // The failing byte is not consumed. E2 82 followed by 'A' gives one replacement for E2 82,
      // then 'A' is read on its own.
      i += take;
    }
  }
  return out;
}

}  // namespace penmoor
