/*
 * Resolves and refreshes the title shown for a note. A prepared lookup reads the row's modified_at
 * and cached display_title, and the cached title answers while the file's timestamp still matches.
 * Otherwise the header title read from the file answers, and failing that the file stem.
 * refresh_display_title skips the cache, re-reads the header and writes the result into the row.
 */
#include "db/display_title.h"

#include "note_meta/note_header.h"
#include "vault/paths.h"

namespace penmoor {

namespace {

constexpr const char* kFetchCachedTitleSql =
    "SELECT modified_at, display_title FROM penmoornotes WHERE path = ?1";

}  // namespace

std::string file_stem_text(std::string_view normalized_path) {
  const std::string_view name = last_segment(normalized_path);
  // "." and ".." name directories, not files, so they give an empty stem.
  if (name.empty() || name == "." || name == "..") return {};
  // A leading dot starts a hidden name, not an extension (".penm" -> ".penm").
  std::size_t dot = name.rfind('.');
  // Example: "b.penm" has its dot at 1 and gives "b"; "a.b.penm" cuts at the last dot and gives
  // "a.b".
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

Result<DisplayTitleResolver> DisplayTitleResolver::prepare(db::Connection& c) {
  TRY_ASSIGN(db::Statement st, c.prepare(kFetchCachedTitleSql));
  return DisplayTitleResolver(std::move(st));
}

Result<std::string> DisplayTitleResolver::resolve(std::string_view path,
                                                  const std::filesystem::path& file_path,
                                                  std::string_view stem, int64_t file_modified_at) {
  // The statement is reused across calls, so it is reset before binding; the path is normalised
  // here before the lookup.
  TRY(stmt_.reset());
  TRY(stmt_.bind(1, normalize_path(path)));
  TRY_ASSIGN(bool row, stmt_.step());
  if (row) {
    TRY_ASSIGN(int64_t modified_at, stmt_.get_int64(0));
    TRY_ASSIGN(std::optional<std::string> cached, stmt_.get_opt_text(1));
    // The cache holds only while the file is unchanged since it was filled.
    if (cached && modified_at == file_modified_at) return std::move(*cached);
  }
  // Reset so the statement is not left partway through its result while the file is read.
  TRY(stmt_.reset());
  TRY_ASSIGN(std::optional<std::string> title, read_header_title(file_path));
  if (title) return std::move(*title);
  return std::string(stem);
}

Result<std::string> resolve_display_title(db::Connection& c, std::string_view path,
                                          const std::filesystem::path& file_path,
                                          std::string_view stem, int64_t file_modified_at) {
  TRY_ASSIGN(DisplayTitleResolver r, DisplayTitleResolver::prepare(c));
  return r.resolve(path, file_path, stem, file_modified_at);
}

Result<int64_t> refresh_display_title(db::Connection& c, const VaultPath& path) {
  const std::string& p = path.text();
  std::string title = file_stem_text(p);
  auto header = read_header_title(path.os());
  // A missing file is not an error here, and the stem already in title stands; any other read
  // error is answered.
  if (!header.ok()) {
    if (!is_not_found(header.error())) return std::move(header).error();
  } else if (*header) {
    title = std::move(**header);
  }
  TRY_ASSIGN(db::Statement st,
             db::query(c, "UPDATE penmoornotes SET display_title = ?1 WHERE path = ?2", title, p));
  // No row with this path updates nothing and answers 0, not an error.
  return db::run_changes(c, st);
}

}  // namespace penmoor
