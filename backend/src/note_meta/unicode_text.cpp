/*
 * Trims Unicode white space from both ends of UTF-8 text and cuts it to a byte limit without
 * splitting a character, returning slices of the input.
 */
#include "note_meta/unicode_text.h"

#include <cstdint>

#include "common/json.h"

namespace penmoor {

namespace {

bool is_white_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    uint32_t cp = 0;
    std::size_t len = utf8_sequence_at(text, begin, cp);
    if (len == 0 || !is_white_space(cp)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && is_continuation(text[start]) && end - start < 4) --start;
    uint32_t cp = 0;
    std::size_t len = utf8_sequence_at(text, start, cp);
    // A length other than end - start means the tail is not one whole character, so trimming
    // stops; "a" C2 A0 backs up to C2, decodes U+00A0 and leaves "a".
    if (len != end - start || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t n = max_bytes;
  // Cutting before a continuation byte would split a character.
  while (n > 0 && is_continuation(text[n])) --n;
  return text.substr(0, n);
}

}  // namespace penmoor
