// Deleting means moving to the trash: the item's index rows are saved in a
// manifest, the file or folder is renamed into a fresh item folder of
// .trash, then its rows leave the index. Nothing is copied.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"
#include "db/index_rows.h"
#include "db/sqlite.h"
#include "vault/vault_path.h"

namespace penmoor {

// `path` in the index's spelling; `kind` chooses the manifest's kind, the
// title fallback and which rows go along (a folder takes everything below
// it). A folder already gone from the disk only loses its rows.
Status move_to_trash(db::Connection& c, const std::filesystem::path& base, const VaultPath& path,
                     ItemKind kind);

}  // namespace penmoor
