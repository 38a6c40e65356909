// Small UTF-8 text helpers shared by the note header and file naming.
#pragma once

#include <cstddef>
#include <string_view>

namespace penmoor {

// `text` without leading and trailing Unicode white space (White_Space
// property). Bytes that do not decode are not white space.
std::string_view trim_unicode_whitespace(std::string_view text);

// The longest prefix of at most max_bytes that does not end inside a
// multi-byte character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace penmoor
