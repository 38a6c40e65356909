// The note file format: an optional one-line header comment
// "<!--penmoor:{json}-->" + LF carrying the display title, then the
// editor's HTML. The header counts only when its "-->" ends within the
// first 8192 bytes; every malformation means "no header", never an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace penmoor {

inline constexpr std::string_view kHeaderMarker = "<!--penmoor:";
inline constexpr std::string_view kHeaderEnd = "-->";
inline constexpr std::size_t kHeaderWindow = 8192;

struct NoteHeader {
  uint32_t v = 1;
  std::string title;
};

// The header of a note text (or its first bytes): an object with a string
// `title` and an optional whole `v` in 0..2^32-1 (other keys skipped; a
// repeated `title` or `v` rejects it), or the array [v, title].
std::optional<NoteHeader> parse_note_header(std::string_view text);

// The body: a slice of `text` after the header's "-->" and one CR LF or
// LF; the whole text when there is no header. Copies nothing.
std::string_view note_body(std::string_view text);

// "<!--penmoor:" + {"v":1,"title":...} with every ">" as \u003e + "-->" +
// LF + body. The title is taken as passed (invalid UTF-8 becomes U+FFFD).
std::string build_note_text(std::string_view title, std::string_view body);

// The header title of the file at `path`, reading at most 8192 bytes
// (decoded lossily); none without a valid header. Fails with the file
// system's error text (see is_not_found).
Result<std::optional<std::string>> read_header_title(const std::filesystem::path& path);

// The text to save: the new body behind the title of the header of the
// file on disk (rewritten as v = 1, title only); the body alone when that
// file has no header or does not exist. Other file errors as display text.
Result<std::string> text_with_existing_header(const std::filesystem::path& path,
                                              std::string_view new_body);

}  // namespace penmoor
