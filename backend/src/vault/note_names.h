// File names for notes and folders: which names are notes, the sanitiser
// that makes a typed title safe as a file name on every system the vault
// may travel to (Windows rules are applied on Linux too), and the choice
// of a free note stem.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace penmoor {

// True when the text after the name's last dot is exactly "penm" (a name
// whose only dot leads it, such as ".penm", has no extension).
bool has_note_extension(std::string_view file_name);

// What a listing does with an entry, from its name and its listed type.
enum class EntryClass { Skip, Folder, Note };
EntryClass classify_entry(std::string_view name, bool is_dir);

// Windows rules, truncation to 255 bytes, "" as replacement: removes
// / ? < > \ : * | " and U+0000..U+001F, U+0080..U+009F; a name of dots
// only or a reserved device name (con, prn, aux, nul, com0-9, lpt0-9, alone
// or followed by "." and anything, any case) becomes ""; trailing dots and
// spaces go; the result is cut to 255 bytes on a character boundary.
// Invalid UTF-8 is replaced by U+FFFD first.
std::string sanitize_file_name(std::string_view name);

// The stem (without ".penm") for a note titled `title` in `folder`: the
// sanitised, trimmed title cut to 100 bytes, "Untitled" when nothing is
// left, then the first of base, "base 2", "base 3", ... whose path is free
// on disk, or is `current_file` itself (the note being retitled: the same
// file by device and inode). Never fails.
std::string unique_note_stem(
    const std::filesystem::path& folder, std::string_view title,
    const std::optional<std::filesystem::path>& current_file = std::nullopt);

}  // namespace penmoor
