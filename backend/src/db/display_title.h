// The display title of a note: cached in its row while the file is
// unchanged, else read from the file's header, else the file's stem.
//
// Every operation takes a connection the caller opened with open_index_db;
// none opens, closes or shares one, and none begins a transaction: callers
// that need several statements to hold together wrap them in their own.
// Paths are normalised paths unless a function says it normalises itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "db/note_node.h"
#include "vault/vault_path.h"

namespace penmoor {

// The display title to store for a note indexed from disk: the cached one
// when the row's modified_at equals file_modified_at, else the file's
// header title, else `stem`. Database and file errors as display texts.
Result<std::string> resolve_display_title(db::Connection& c, std::string_view path,
                                          const std::filesystem::path& file_path,
                                          std::string_view stem, int64_t file_modified_at);

// resolve_display_title with its lookup prepared once, for listings.
class DisplayTitleResolver {
 public:
  static Result<DisplayTitleResolver> prepare(db::Connection& c);
  Result<std::string> resolve(std::string_view path, const std::filesystem::path& file_path,
                              std::string_view stem, int64_t file_modified_at);

 private:
  explicit DisplayTitleResolver(db::Statement s) : stmt_(std::move(s)) {}
  db::Statement stmt_;
};

// Re-reads the header title of the note at `path` (a missing file or no
// header gives the stem) into display_title. Answers
// the rows changed (0 without a row) or an error text.
Result<int64_t> refresh_display_title(db::Connection& c, const VaultPath& path);

// The stem of the last component of a normalised path ("a/b.penm" -> "b",
// ".penm" -> ".penm"); "" when the path has no file name.
std::string file_stem_text(std::string_view normalized_path);

}  // namespace penmoor
