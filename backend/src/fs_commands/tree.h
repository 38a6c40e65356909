// The explorer's view of the vault. read_tree lists the index alone;
// reconcile_tree walks the disk below a root and brings the index in line
// with it in one transaction (upserting what it finds, deleting the rows
// below the root it did not find); read_directory does the same for one
// folder level and then lists that level. A sync keeps each row's id,
// creation time, manual position and colour; a path that changed on disk
// becomes a new row.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "db/sqlite.h"
#include "db/tree_columns.h"
#include "vault/vault_path.h"

namespace penmoor {

// Every indexed node below the root (not the root's own row, nor a row
// whose path lies elsewhere, whatever its parent), leaving out
// recovery-folder rows and everything below them, as one flat array in the
// current order: the flat scan of db/tree_listing.h, or the recursive
// statement (read_tree_statement) on a table holding values of
// unexpected kinds.
Result<std::string> read_tree_impl(db::Connection& c, const VaultPath& root);
// The same listing in the page's compact form (db/tree_columns.h).
Result<TreeColumnsForm> read_tree_columns_impl(db::Connection& c, const VaultPath& root);

// Syncs the direct children of `dir` and answers them as now indexed.
Result<std::string> read_directory_impl(db::Connection& c, const VaultPath& dir);

// Syncs the whole tree below `root`; one unreadable folder anywhere below
// it fails the call and changes nothing.
Status reconcile_tree_impl(db::Connection& c, const VaultPath& root);

}  // namespace penmoor
