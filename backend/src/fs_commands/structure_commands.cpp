/*
 * Moves items, renames folders, reorders children, sets accent colours and deletes items, keeping
 * the index rows in step with the disk. Moves and folder renames go through relocate. Inside one
 * index transaction the rows are rekeyed and adjusted first, then the entry is renamed on disk
 * without replacing anything, then the transaction commits. A failure after the disk rename makes
 * relocate rename the entry back. The *_cmd functions wrap the *_impl ones as Json answers, and
 * after a successful move or rename they rekey the snapshots to the new path.
 */
#include "fs_commands/structure_commands.h"

#include "db/index_rows.h"
#include "snapshots/snapshot_store.h"
#include "system/system.h"
#include "trash/move_to_trash.h"
#include "vault/item_fs.h"
#include "vault/note_names.h"
#include "vault/paths.h"

namespace penmoor {

namespace {

constexpr const char* kRecoveryMoveText = "Cannot move items into or out of the recovery folders";

// A move or folder rename: the rows change, then the disk, then the commit.
// `renamed` tells the caller whether this attempt's disk rename happened,
// so that only then is it undone: after an earlier failure whatever sits at
// the target is not the item.
struct RelocateStep {
  Status status;
  bool renamed = false;
};

// Holds the index keys (VaultPath text) and the disk paths of one relocation, plus the two
// messages relocate_in_transaction answers with.
struct Relocation {
  std::string old_norm;
  std::string new_norm;
  fs::path old_fs;
  fs::path new_fs;
  std::string exists_text;   // the answer when the target is taken
  std::string failed_label;  // "Move failed: " / "Rename failed: "
};

template <class RowWrites>
RelocateStep relocate_in_transaction(db::Connection& c, const Relocation& r, RowWrites&& rows) {
  RelocateStep step;
  auto tx = db::Transaction::begin(c, db::TxMode::Deferred);
  if (!tx.ok()) {
    step.status = std::move(tx).error();
    return step;
  }
  // Rolls the rows back and returns the step with `renamed` as it stands, so a failure after the
  // disk rename still reports renamed = true.
  auto fail = [&](ErrorText e) {
    tx.value().rollback();
    step.status = std::move(e);
    return step;
  };
  if (auto st = rename_in_index(c, r.old_norm, r.new_norm); !st.ok())
    return fail(std::move(st).error());
  if (auto st = rows(); !st.ok()) return fail(std::move(st).error());
  // The disk changes only after every row write succeeded. A failed row write therefore leaves the
  // disk untouched, and a failed rename only needs a rollback.
  auto moved = rename_no_replace(r.old_fs, r.new_fs);
  if (!moved.ok()) return fail(make_error(r.failed_label + moved.error().text));
  // The target was free at the caller's check but is taken now; nothing on disk moved.
  if (moved.value() == RenameOutcome::TargetExists) return fail(make_error(r.exists_text));
  step.renamed = true;
  if (auto st = tx.value().commit(); !st.ok()) return fail(std::move(st).error());
  return step;
}

Status relocate(db::Connection& c, const Relocation& r, auto&& rows) {
  RelocateStep step = relocate_in_transaction(c, r, rows);
  // The undo itself never replaces anything, so an entry that took the old path in the meantime
  // stays. Its result is ignored and the first error is answered.
  if (!step.status.ok() && step.renamed) (void)rename_no_replace(r.new_fs, r.old_fs);
  return step.status;
}

}  // namespace

Result<VaultPath> move_node_impl(db::Connection& c, const fs::path& base, const VaultPath& path,
                                 const VaultPath& new_parent) {
  const fs::path item = path.os();
  if (!path_exists(item)) return make_error("The item to move no longer exists");
  if (!is_folder(new_parent.os())) return make_error("The destination folder does not exist");
  // Both paths arrive in the index's spelling; where they really lead
  // decides whether the recovery folders are reached, through a link too.
  if (reaches_recovery_folder(base, path, LastLink::Keep) ||
      reaches_recovery_folder(base, new_parent, LastLink::Follow))
    return make_error(kRecoveryMoveText);
  if (holds_data_folder(base, path)) return make_error("The data folder cannot be moved");
  // Moving to the current parent changes neither rows nor disk and answers the same path.
  if (path.parent() == new_parent) return path;
  auto name = path.name();
  if (!name) return make_error("Cannot move an item with no file name");
  const VaultPath n_target = new_parent.join(*name);
  const fs::path target = n_target.os();
  // For example, moving folder "a" into "a/b" gives the target "a/b/a", which lies below "a".
  if (n_target.at_or_below(path)) return make_error("Cannot move a folder into itself");
  const std::string exists_text = "A note named '" + *name + "' already exists in that folder";
  // Gives the early answer for a taken name. same_entry lets through a target that is the item
  // itself under another spelling.
  if (path_exists(target) && !same_entry(target, item)) return make_error(exists_text);

  Relocation r{path.text(), n_target.text(), item, target, exists_text, "Move failed: "};
  // The callback runs after rename_in_index, so it reaches the row under its new key.
  TRY(relocate(c, r, [&] { return clear_sort_index(c, n_target.text()); }));
  return n_target;
}

Result<VaultPath> rename_folder_impl(db::Connection& c, const fs::path& base, const VaultPath& path,
                                     std::string_view new_name) {
  const fs::path folder = path.os();
  if (!is_folder(folder)) return make_error("Only folders can be renamed here");
  const std::string clean = sanitize_file_name(new_name);
  if (clean.empty()) return make_error("Cannot rename to blank");
  if (reaches_recovery_folder(base, path, LastLink::Keep))
    return make_error("The recovery folders cannot be renamed");
  if (holds_data_folder(base, path)) return make_error("The data folder cannot be renamed");
  // The names are compared after sanitizing, and only on an exact match.
  if (clean == ".snapshots" || clean == ".trash")
    return make_error("That name is reserved by the app");
  // A folder at the top has no parent, so its new path is joined onto an empty VaultPath.
  const VaultPath n_new = path.parent().value_or(VaultPath()).join(clean);
  const fs::path renamed = n_new.os();
  const std::string exists_text = "A folder named '" + clean + "' already exists";
  // same_file lets a case-only rename of the same folder through.
  if (path_exists(renamed) && !same_file(renamed, folder)) return make_error(exists_text);

  Relocation r{path.text(), n_new.text(), folder, renamed, exists_text, "Rename failed: "};
  TRY(relocate(c, r, [&] { return set_folder_title(c, n_new.text(), clean); }));
  return n_new;
}

Status reorder_children_impl(db::Connection& c, const VaultPath& parent,
                             const std::vector<int64_t>& ordered_ids) {
  const std::string& n_parent = parent.text();
  // Reads come first, so the write lock is taken up front: a deferred
  // transaction could not upgrade once another writer committed.
  TRY_ASSIGN(auto tx, db::Transaction::begin(c, db::TxMode::Immediate));
  // Every id must lie below the parent. The first one that does not is named, as in "id 7 is not a
  // child of notes".
  TRY_ASSIGN(std::optional<int64_t> stray, first_id_not_below(c, n_parent, ordered_ids));
  if (stray) return make_error("id " + std::to_string(*stray) + " is not a child of " + n_parent);
  TRY(set_sort_positions(c, ordered_ids));
  return tx.commit();
}

Status set_accent_impl(db::Connection& c, const VaultPath& path, std::string_view accent) {
  const std::string& n = path.text();
  {
    // An existing row just takes the accent. Only when no row matched is a new row built from the
    // disk below.
    auto updated = update_accent(c, n, accent);
    if (!updated.ok()) return db_update_failed(updated.error());
    if (updated.value() > 0) return ok_status();
  }
  const fs::path item = path.os();
  // A last name of "." or ".." is no item of its own: a row under it would
  // list a folder inside itself or above the root.
  auto info = sys::current().stat(item, sys::Links::Follow);
  if (!path.name() || !info.ok()) return make_error("No note or folder found at '" + n + "'");
  const bool dir = info->kind == sys::FileKind::Folder;
  // A folder's title is its last segment and a note's is its file stem. A title that is not valid
  // UTF-8 is stored empty.
  std::string title = dir ? std::string(path.last_segment()) : file_stem_text(n);
  if (!is_valid_utf8(title)) title.clear();
  auto times = file_times(item);
  // Missing file times leave the row with default FileTimes values instead of failing.
  FileTimes t = times.ok() ? times.value() : FileTimes{};
  NoteNode row;
  row.path = n;
  row.title = std::move(title);
  row.is_dir = dir;
  row.parent = path.parent_text();
  row.accent_color = std::string(accent);
  row.modified_at = t.modified_at;
  row.created_at = t.created_at;
  Status inserted = insert_with_accent(c, row);
  if (!inserted.ok()) return db_insert_failed(inserted.error());
  return ok_status();
}

Result<Json> move_node_cmd(const fs::path& base, db::Connection& c, const VaultPath& path,
                           const VaultPath& new_parent) {
  TRY_ASSIGN(VaultPath moved, move_node_impl(c, base, path, new_parent));
  // The snapshots are rekeyed only after the move succeeded. When the parent did not change, the
  // old and new keys are the same.
  rekey_snapshots(base, path.text(), moved.text());
  return Json(moved.text());
}

Result<Json> rename_folder_cmd(const fs::path& base, db::Connection& c, const VaultPath& path,
                               const std::string& new_name) {
  TRY_ASSIGN(VaultPath renamed, rename_folder_impl(c, base, path, new_name));
  rekey_snapshots(base, path.text(), renamed.text());
  return Json(renamed.text());
}

Result<Json> reorder_children_cmd(const fs::path&, db::Connection& c, const VaultPath& parent,
                                  const std::vector<int64_t>& ordered_ids) {
  TRY(reorder_children_impl(c, parent, ordered_ids));
  return Json(nullptr);
}

Result<Json> set_accent_cmd(const fs::path&, db::Connection& c, const VaultPath& path,
                            const std::string& accent_color) {
  TRY(set_accent_impl(c, path, accent_color));
  return Json(nullptr);
}

Result<Json> get_accent_cmd(const fs::path&, db::Connection& c, const VaultPath& path) {
  TRY_ASSIGN(auto accent, query_accent(c, path));
  // A path without an accent answers null.
  return accent ? Json(*accent) : Json(nullptr);
}

namespace {

Result<Json> delete_item(const fs::path& base, db::Connection& c, const VaultPath& path,
                         ItemKind kind) {
  // Deleting inside the recovery folders is refused with the same message as a move.
  if (reaches_recovery_folder(base, path, LastLink::Keep)) return make_error(kRecoveryMoveText);
  TRY(move_to_trash(c, base, path, kind));
  return Json(nullptr);
}

}  // namespace

Result<Json> delete_file_cmd(const fs::path& base, db::Connection& c, const VaultPath& path) {
  return delete_item(base, c, path, ItemKind::Note);
}

Result<Json> delete_folder_cmd(const fs::path& base, db::Connection& c, const VaultPath& path) {
  return delete_item(base, c, path, ItemKind::Folder);
}

}  // namespace penmoor
