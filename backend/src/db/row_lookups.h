// Lookups of the index table's rows.
//
// Every operation takes a connection the caller opened with open_index_db;
// none opens, closes or shares one, and none begins a transaction: callers
// that need several statements to hold together wrap them in their own.
// Paths are normalised paths unless a function says it normalises itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/note_node.h"
#include "vault/vault_path.h"

namespace penmoor {

// Single-row lookups ignore rows after the first.

// fetch_*: the path (or id) bound as given; no row fails with kNoRowsText.
Result<NoteNode> fetch_node(db::Connection& c, std::string_view path);
// COALESCE(display_title, title); for the command get_title.
Result<std::optional<std::string>> fetch_title(db::Connection& c, std::string_view path);
// A NULL parent fails with a column-type error.
Result<std::string> fetch_parent(db::Connection& c, std::string_view path);
Result<std::optional<std::string>> fetch_parent_by_id(db::Connection& c, int64_t id);

// These normalise `path` themselves and answer none when there is no row
// (or, for the texts, when the column is NULL). For the accent, "" is a
// cleared colour, not none.
struct StoredTimes {
  int64_t modified_at = 0;
  int64_t created_at = 0;
};
Result<std::optional<StoredTimes>> get_times(db::Connection& c, const VaultPath& path);
Result<std::optional<std::string>> query_accent(db::Connection& c, const VaultPath& path);
// For the command get_parent.
Result<std::optional<std::string>> query_parent(db::Connection& c, const VaultPath& path);

// True when the index holds a row at the normalised path or a row whose
// parent it is (a root the index was built with has no row of its own).
// Only rows below the path are looked at, through the index on `path`.
Result<bool> path_spelled_in_index(db::Connection& c, std::string_view normalized);

// The rows of an item as stored (kStoredColumns): the row at `path` and,
// for a folder, every row below it ("{path}/" prefix), in the order the
// table gives them.
Result<std::vector<NoteNode>> read_item_rows(db::Connection& c, std::string_view path,
                                             ItemKind kind);

// The first of `ids` without a row whose parent is `parent` (a parent of
// another kind reads as SQLite converts it), or none.
Result<std::optional<int64_t>> first_id_not_below(db::Connection& c, std::string_view parent,
                                                  const std::vector<int64_t>& ids);

// The distinct text parents that have no row of their own, as the table
// gives them. A failure ends the list where it happened.
std::vector<std::string> parents_without_rows(db::Connection& c);

}  // namespace penmoor
