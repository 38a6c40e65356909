/*
 * Checks and converts the calls the page posts and the argument list a second instance sends.
 * parse_page_call parses the text once. Only when parsing fails does it look for a reason to name,
 * in this order: the parser's depth flag, then a lone escaped surrogate found by scanning the raw
 * text, else the parser's own error appended to the shape text. instance_message and
 * parse_instance_message are the two ends of the socket hand-off.
 */
#include "shell/ipc_message.h"

namespace penmoor::shell {

namespace {
constexpr const char* kShapeText =
    "invalid call: expected an object with a string \"cmd\" and an object \"args\"";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 code unit of the escape "\uXXXX" at `i`, or -1.
int escaped_unit(std::string_view s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    int d = hex_digit(s[k]);
    if (d < 0) return -1;
    unit = unit * 16 + d;
  }
  return unit;
}

bool is_high(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The first escaped surrogate of the text that is not one half of a pair.
// A page's JSON.stringify writes such a code unit as an escape; it stands
// for no character, so the text cannot be read as Unicode.
std::optional<int> lone_surrogate(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') continue;
    int unit = escaped_unit(s, i);
    if (unit < 0) {
      // Skipping the escaped character means an escaped backslash followed by uD800 is never read
      // as a surrogate escape.
      ++i;  // an escape of one character: never the start of another
      continue;
    }
    if (is_high(unit) && is_low(escaped_unit(s, i + 6))) {
      // A high unit directly followed by a low escape is a valid pair: i += 11, plus the loop's
      // ++i, skips both six-character escapes.
      i += 11;
      continue;
    }
    if (is_high(unit) || is_low(unit)) return unit;
    i += 5;
  }
  return std::nullopt;
}

std::string hex4(int unit) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "U+";
  // Emits four uppercase hex digits, so 0xDC00 gives "U+DC00".
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
  return out;
}

}  // namespace

Result<PageCall> parse_page_call(std::string_view message) {
  bool too_deep = false;
  auto parsed = parse_json(message, &too_deep);
  if (!parsed.ok()) {
    if (too_deep)
      return make_error("invalid call: the message nests arrays and objects deeper than " +
                        std::to_string(kMaxJsonDepth) + " levels");
    // The surrogate scan runs only after a failed parse, so well-formed calls never pay for it.
    if (auto unit = lone_surrogate(message))
      return make_error("invalid call: a string holds the lone UTF-16 surrogate " + hex4(*unit) +
                        ", which is no character; texts must be valid Unicode");
    return make_error(std::string(kShapeText) + " (" + parsed.error().text + ")");
  }
  Json& v = parsed.value();
  if (!v.is_object()) return make_error(kShapeText);
  auto cmd = v.find("cmd");
  if (cmd == v.end() || !cmd->is_string()) return make_error(kShapeText);
  PageCall call;
  call.cmd = cmd->get<std::string>();
  auto args = v.find("args");
  if (args == v.end()) {
    // An absent "args" becomes an empty object, which keeps PageCall::args an object on every
    // path.
    call.args = Json::object();
  } else if (args->is_object()) {
    call.args = std::move(*args);
  } else {
    return make_error("invalid call of " + call.cmd + ": \"args\" must be an object");
  }
  auto form = v.find("form");
  // A "form" that is not a string is ignored, leaving the JSON answer.
  if (form != v.end() && form->is_string()) call.form = form->get<std::string>();
  return call;
}

std::optional<std::vector<std::string>> parse_instance_message(std::string_view message) {
  auto parsed = parse_json(message);
  if (!parsed.ok() || !parsed->is_array()) return std::nullopt;
  std::vector<std::string> args;
  args.reserve(parsed->size());
  for (const Json& item : *parsed) {
    // A single non-string item rejects the whole list.
    if (!item.is_string()) return std::nullopt;
    args.push_back(item.get<std::string>());
  }
  return args;
}

std::string instance_message(const std::vector<std::string>& args) {
  Json arr = Json::array();
  for (const auto& a : args) arr.push_back(lossy_utf8(a));
  return to_json_text(arr);
}

}  // namespace penmoor::shell
