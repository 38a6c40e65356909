// File-system steps shared by the structure commands and the trash: where
// a path really leads and how the index spells it, and renames that never
// replace what already sits at the target. Where a step has just found the
// target free, a plain rename would still overwrite an entry that appeared
// in between; these renames answer "exists" instead.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "vault/vault_path.h"

namespace penmoor {

namespace fs = std::filesystem;

// One directory entry under two spellings (a case-blind file system): the
// same file, in the same folder, under a name that differs only in letter
// case. Two hard links to one file are two entries.
bool same_entry(const fs::path& a, const fs::path& b);

enum class RenameOutcome { Done, TargetExists };

// Renames `from` to `to` unless something exists at `to`. When `to` is the
// very entry at `from` (the same name, or another letter case on a
// case-blind file system) the rename goes ahead. Other failures are the
// system's error.
Result<RenameOutcome> rename_no_replace(const fs::path& from, const fs::path& to);

enum class LastLink {
  Follow,  // a destination folder: where a link there leads
  Keep,    // an item: the entry itself, which may be a link
};

// Where a path really leads, spelled as the index spells paths: links, "."
// and ".." resolved (in the last component only with LastLink::Follow), and
// the data folder's real location written as `base` spells it, so that
// "F1/.", "F2/../F1" and a link to F1 all read as the one path of F1. The
// part that does not exist yet is taken as written.
VaultPath real_spelling(const fs::path& base, const VaultPath& path, LastLink last);

// Whether the index holds a row at the normalised path or below it: the
// path is a spelling the index was built with.
using IndexedSpelling = std::function<bool(const std::string& normalized)>;

// The one spelling of a path argument: where it really leads (as
// real_spelling resolves it), written in the spelling the index uses for
// the place it leads to. That spelling comes from the longest leading part
// of the path as sent (before any "." or "..") that leads to a folder
// holding the item and that the index knows, else from the data folder as
// `base` spells it, else from the longest such leading part at all; so a
// vault root reached through a link keeps the link's name while a link
// inside the vault reads as the folder it leads to. `indexed` is asked only
// when those spellings differ. A relative or empty path, and an item
// named "." or "..", are answered as they are.
VaultPath index_spelling(const fs::path& base, const VaultPath& path, LastLink last,
                         const IndexedSpelling& indexed);

// True when the path as sent, or where it really leads, lies in a recovery
// folder: a link to the trash is the trash.
bool reaches_recovery_folder(const fs::path& base, const VaultPath& path, LastLink last);

// True when the item at the path as sent is the data folder or a folder
// holding it, as sent or where it really leads (a link as the last part
// is the link): renaming or moving it would take the whole vault along.
bool holds_data_folder(const fs::path& base, const VaultPath& path);

// True when metadata of the path can be read (links followed).
bool path_exists(const fs::path& p);

// True when the path is a folder (links followed).
bool is_folder(const fs::path& p);

}  // namespace penmoor
