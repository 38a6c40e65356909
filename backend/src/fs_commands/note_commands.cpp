#include "fs_commands/note_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include "common/json.h"
#include "common/log.h"
#include "db/index_db.h"
#include "note_meta/note_header.h"
#include "snapshots/forced_capture.h"
#include "snapshots/snapshot_store.h"
#include "system/system.h"
#include "vault/atomic_write.h"
#include "vault/item_fs.h"
#include "vault/note_names.h"
#include "vault/paths.h"
#include "vault/seen_versions.h"
#include "vault/text_file.h"
#include "vault/vault_path.h"

namespace penmoor {

namespace {

constexpr const char* kRecoveryRefusal = "Cannot create notes inside the recovery folders";

bool is_note_path(const VaultPath& path) {
  auto name = path.name();
  return name && has_note_extension(*name);
}

// The folders above `note` that are gone, outermost first: saving the note
// makes them again.
std::vector<VaultPath> missing_folders(const VaultPath& note) {
  std::vector<VaultPath> out;
  for (std::optional<VaultPath> dir = note.parent(); dir && dir->parent(); dir = dir->parent()) {
    auto info = sys::current().stat(dir->os(), sys::Links::Follow);
    if (info.ok() || info.code() != ENOENT) break;
    out.push_back(*dir);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// The rows of a note saved again at its old place and of the folders made
// again for it, written into `answer` ("note", "folders") as now indexed.
Result<int64_t> index_saved_again(db::Connection& c, const VaultPath& path,
                                  const std::vector<VaultPath>& remade, Json& answer) {
  for (const VaultPath& dir : remade)
    TRY(index_created_folder(c, dir.text(), dir.name().value_or("")));
  TRY_ASSIGN(int64_t changed, index_saved_note(c, path));
  // The row may be the one the note had before it went, with the title
  // cached then; the header just written is what counts.
  TRY(refresh_display_title(c, path));
  for (const VaultPath& dir : remade) {
    TRY_ASSIGN(NoteNode folder, fetch_node(c, dir.text()));
    answer["folders"].push_back(Json(folder));
  }
  TRY_ASSIGN(NoteNode note, fetch_node(c, path.text()));
  answer["note"] = Json(note);
  return changed;
}

}  // namespace

Result<Json> read_file_cmd(const VaultPath& path) {
  if (!is_note_path(path)) return make_error("Unsupported file type");
  TRY_ASSIGN(std::string text, read_utf8_file(path.text()));
  remember_note_version(path, text);
  return Json(std::string(note_body(text)));
}

Result<Json> save_file_cmd(const VaultPath& path, const std::string& content) {
  TRY_ASSIGN(fs::path base, resolve_base_dir());
  if (reaches_recovery_folder(base, path, LastLink::Keep)) return make_error(kRecoveryRefusal);
  // Another program moved, renamed or removed the note, or its folder,
  // since this process last read or wrote it. Nothing typed may be lost:
  // the text is saved again at its old place, behind the title it had, and
  // the answer says so, with the rows of the note and of the folders made
  // again for it.
  const std::optional<GoneNote> gone = gone_since_seen(path);
  const std::vector<VaultPath> remade = gone ? missing_folders(path) : std::vector<VaultPath>{};
  // Another program changed the note since this process last read or wrote
  // it: its text is kept whatever the throttle says, and counts as seen
  // from then on, so that a failed write retried does not keep it twice.
  if (changed_since_seen(path) && force_capture_snapshot(base, path.text()))
    remember_note_version(path);
  maybe_capture_snapshot(base, path.text());
  std::string text;
  if (gone) {
    text = gone->title ? build_note_text(*gone->title, content) : content;
  } else {
    TRY_ASSIGN(text, text_with_existing_header(path.os(), content));
  }
  TRY(atomic_write(path.os(), text));
  remember_note_version(path, text);
  // The note is on disk from here on; an index failure only leaves its row
  // stale until the next reconcile. A lock held elsewhere is waited for
  // only briefly (the page's last save at exit must not be stuck behind
  // it) and is no failure of the save: the row is logged and left to the
  // reconcile.
  Json saved_again = Json(nullptr);
  if (gone)
    saved_again = Json{{"saved_again", true}, {"note", nullptr}, {"folders", Json::array()}};
  Status indexed = [&]() -> Status {
    TRY_ASSIGN(db::Connection c, open_index_db(base / kIndexDbName, kSaveIndexWaitMs));
    auto rows = gone ? index_saved_again(c, path, remade, saved_again) : index_saved_note(c, path);
    (void)c.close();
    if (!rows) return std::move(rows).error();
    return ok_status();
  }();
  if (!indexed && indexed.error().kind == ErrorKind::Busy) {
    log_line("[index] the row of " + lossy_utf8(path.text()) +
             " is left to the next reconcile: " + indexed.error().text);
    return saved_again;
  }
  TRY(indexed);
  return saved_again;
}

Result<NoteNode> create_note_impl(db::Connection& c, const fs::path& base, const VaultPath& parent,
                                  const std::string& title) {
  if (reaches_recovery_folder(base, parent, LastLink::Follow)) return make_error(kRecoveryRefusal);
  // The free name is taken without replacing: a concurrent create of the
  // same title, or a file that appeared meanwhile, makes this one look again.
  std::string stem;
  VaultPath file;
  const std::string text = build_note_text(title, "");
  for (int attempt = 0;; ++attempt) {
    stem = unique_note_stem(parent.os(), title);
    file = parent.join(stem + ".penm");
    Status written = atomic_write(file.os(), text, WriteMode::CreateNew);
    if (written.ok()) {
      remember_note_version(file, text);
      break;
    }
    if (!is_os_error(written.error(), EEXIST) || attempt == 8) return std::move(written).error();
  }
  NoteNode n;
  n.path = file.text();
  n.parent = file.parent_text();
  TRY_ASSIGN(FileTimes times, file_times(file.os()));
  n.title = stem;
  n.is_dir = false;
  n.display_title = title;
  n.modified_at = times.modified_at;
  n.created_at = times.created_at;
  TRY(upsert_node(c, n));
  return fetch_node(c, n.path);
}

Result<Json> create_note_cmd(const fs::path& base, db::Connection& c, const VaultPath& parent,
                             const std::string& title) {
  TRY_ASSIGN(NoteNode n, create_note_impl(c, base, parent, title));
  return Json(n);
}

Result<Json> create_directory_cmd(const VaultPath& path) {
  // The data folder is looked up again after the folder is made, where its
  // failure is answered; here it only spells where the path leads.
  auto early_base = resolve_base_dir();
  if (reaches_recovery_folder(early_base.ok() ? *early_base : fs::path(), path, LastLink::Follow))
    return make_error(kRecoveryRefusal);
  if (auto made = sys::current().make_folders(path.os()); !made.ok()) return made.error();
  // The folder stays whatever happens to its row.
  TRY_ASSIGN(fs::path base, resolve_base_dir());
  TRY_ASSIGN(db::Connection c, open_index_db(base / kIndexDbName));
  Status st = index_created_folder(c, path.text(), path.name().value_or(""));
  (void)c.close();
  TRY(st);
  return Json(nullptr);
}

Result<Json> get_title_cmd(const fs::path&, db::Connection& c, const VaultPath& path) {
  auto stored = fetch_title(c, path.text());
  if (stored.ok() && stored->has_value()) return Json(**stored);
  if (!stored.ok() && !is_no_rows(stored.error())) return std::move(stored).error();
  // Not indexed: the file's own header, else its name; these never fail.
  auto header = read_header_title(path.os());
  if (header.ok() && header->has_value()) return Json(**header);
  std::string stem = file_stem_text(path.text());
  return Json(is_valid_utf8(stem) ? stem : std::string());
}

Result<Json> get_parent_cmd(const fs::path&, db::Connection& c, const VaultPath& path) {
  TRY_ASSIGN(std::optional<std::string> stored, query_parent(c, path));
  if (stored) return Json(*stored);
  auto parent = path.parent_text();
  if (!parent) return make_error("No parent directory found");
  return Json(*parent);
}

Result<NoteNode> set_title_impl(db::Connection& c, const fs::path& base, const VaultPath& path,
                                const std::string& new_title) {
  // Only notes have a title to set, and none inside the recovery folders.
  if (!is_note_path(path)) return make_error("Only .penm notes have a display title.");
  if (reaches_recovery_folder(base, path, LastLink::Keep))
    return make_error("Cannot retitle items inside the recovery folders");

  // The new title goes into the header; the body stays as it is.
  TRY_ASSIGN(std::string old_text, read_utf8_file(path.text()));
  const std::string new_text = build_note_text(new_title, note_body(old_text));
  TRY(atomic_write(path.os(), new_text));
  remember_note_version(path, new_text);

  // A new file name when the title maps to another free stem. Only the
  // note's own file (same device and inode) counts as free among taken
  // names, so on a case-sensitive file system IDEA.penm beside Idea.penm
  // is another note, never a target to overwrite.
  const fs::path current = path.os();
  const fs::path folder = current.parent_path();
  std::string stem = unique_note_stem(folder, new_title, current);
  fs::path final_path = current;
  if (stem != sys::utf8_path(current.stem())) {
    fs::path target = folder / sys::os_path(stem + ".penm");
    auto renamed = rename_no_replace(current, target);
    // A failed rename is not reported: the note keeps its name and the new
    // header.
    if (renamed.ok() && *renamed == RenameOutcome::Done) {
      final_path = target;
      // The old path is no note of this process's any more: a save sent
      // there later is not told the note went elsewhere.
      remember_note_version(path);
      remember_note_version(VaultPath::from_os(target), new_text);
    }
  }

  // The row follows the file: a stale row at the new path goes, then the
  // old row takes the new path, or a new row is made when there was none.
  const VaultPath& old_key = path;
  const VaultPath new_key = VaultPath::from_os(final_path);
  std::string row_title = sys::utf8_path(final_path.stem());
  if (!is_valid_utf8(row_title)) row_title.clear();
  const int64_t now = now_secs();
  if (new_key != old_key) TRY(delete_from_index(c, new_key.text(), ItemKind::Note));
  auto updated = retitle_row(c, old_key.text(), new_key.text(), row_title, new_title, now);
  if (!updated.ok()) return db_update_failed(updated.error());
  if (*updated == 0) {
    NoteNode n;
    n.path = new_key.text();
    n.title = row_title;
    n.is_dir = false;
    n.parent = new_key.parent_text();
    n.display_title = new_title;
    auto times = file_times(final_path);
    n.modified_at = times.ok() ? times->modified_at : now;
    n.created_at = times.ok() ? times->created_at : now;
    TRY(upsert_node(c, n));
  }

  // Answer the row; the snapshots follow a renamed note.
  TRY_ASSIGN(NoteNode node, fetch_node(c, new_key.text()));
  if (node.path != old_key.text()) rekey_snapshots(base, old_key.text(), node.path);
  return node;
}

Result<Json> set_title_cmd(const fs::path& base, db::Connection& c, const VaultPath& path,
                           const std::string& new_title) {
  TRY_ASSIGN(NoteNode n, set_title_impl(c, base, path, new_title));
  return Json(n);
}

}  // namespace penmoor
