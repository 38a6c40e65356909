// The JSON layer: nlohmann's ordered_json (keys keep their order) behind
// functions that never throw. Writing replaces invalid UTF-8 with U+FFFD;
// the compact writer escapes only '"', '\\' and U+0000..U+001F (b t n f r
// as letters, the rest as \u00xx with lowercase hex) and writes every other
// character as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.h"

namespace penmoor {

using Json = nlohmann::ordered_json;

// Compact JSON text of a value.
std::string to_json_text(const Json& value);

// A value already written as compact JSON text, for answers too large to
// build as a Json document first.
struct JsonText {
  std::string text;
};

// Appends a string as the compact writer writes it, quotes included. With
// Delete::Escaped U+007F (DELETE, which JSON leaves as it is) is written
// as \u007f too, so that every control character is escaped, for text
// meant for a terminal; invalid UTF-8 is then replaced by U+FFFD first.
enum class Delete { AsIs, Escaped };
void append_json_string(std::string& out, std::string_view s, Delete del = Delete::AsIs);

// Pretty JSON text (two-space indent), used by the trash manifest.
std::string to_pretty_json_text(const Json& value);

// How deep arrays and objects may nest in any JSON text this process
// reads, whoever sent it (the page, the command line, a file): copying or
// writing a value recurses once per level, so a deeper one could exhaust
// the stack. Far deeper than anything the program itself writes.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Parses a JSON text; an error names the parser's message, or says that
// the text nests deeper than kMaxJsonDepth. `too_deep` (when given) tells
// that refusal apart from malformed text.
Result<Json> parse_json(std::string_view text, bool* too_deep = nullptr);

// Parses a JSON text and fails when any object in it carries a key twice.
Result<Json> parse_json_strict(std::string_view text);

// Text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// True when the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Decodes the well-formed UTF-8 sequence starting at byte `i` into `cp` and
// answers its length; 0 when the bytes there are not one (overlong forms,
// surrogates and values past U+10FFFF included).
std::size_t utf8_sequence_at(std::string_view s, std::size_t i, uint32_t& cp);

}  // namespace penmoor
