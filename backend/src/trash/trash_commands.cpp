#include "trash/trash_commands.h"

#include <algorithm>
#include <cerrno>

#include "common/json.h"
#include "db/index_rows.h"
#include "system/system.h"
#include "trash/trash_ops.h"
#include "vault/item_fs.h"
#include "vault/paths.h"
#include "vault/vault_path.h"

namespace penmoor {

namespace {

std::string utf8_or_empty(const std::string& s) { return is_valid_utf8(s) ? s : std::string(); }

int64_t folder_mtime(const fs::path& dir) {
  auto info = sys::current().stat(dir, sys::Links::Follow);
  if (!info.ok()) return 0;
  return unix_secs_timespec(info->modified_sec, info->modified_nsec);
}

int64_t item_time(const fs::path& dir, const std::optional<TrashMeta>& meta) {
  return meta ? meta->deleted_at : folder_mtime(dir);
}

TrashItem list_entry(const fs::path& base, const fs::path& dir) {
  TrashItem item;
  item.id = utf8_or_empty(sys::utf8_path(dir.filename()));
  auto meta = read_trash_meta(dir);
  if (meta) {
    item.original_path = meta->original_path;
    item.title = meta->title;
    item.kind = meta->kind;
    item.deleted_at = meta->deleted_at;
    return item;
  }
  item.deleted_at = item_time(dir, meta);
  item.kind = "file";
  item.title = "(unknown)";
  auto payload = find_trash_payload(dir);
  if (!payload) return item;
  const std::string name = sys::utf8_path(payload->filename());
  item.original_path =
      utf8_or_empty(sys::utf8_path(trash_root(base) / dir.filename() / payload->filename()));
  bool folder = is_folder(*payload);
  std::string t = folder ? name : sys::utf8_path(payload->stem());
  if (!t.empty() && is_valid_utf8(t)) item.title = t;
  if (folder) item.kind = "folder";
  return item;
}

// Errors of a removal that mean the entry is already gone.
bool is_gone(int code) { return code == ENOENT || code == ENOTDIR || code == ENAMETOOLONG; }

// Removes an item folder with everything in it; a link to a folder loses
// only the link.
sys::OsStatus remove_item_dir(const fs::path& dir) { return sys::current().remove_tree(dir); }

std::string restored_suffix(uint64_t n) {
  return n == 1 ? std::string("(restored)") : "(restored " + std::to_string(n) + ")";
}

fs::path restore_candidate(const fs::path& target, bool folder, uint64_t n) {
  std::string suffix = restored_suffix(n);
  std::string name;
  if (folder) {
    name = utf8_or_empty(sys::utf8_path(target.filename())) + " " + suffix;
  } else {
    std::string stem = utf8_or_empty(sys::utf8_path(target.stem()));
    std::string ext = sys::utf8_path(target.extension());
    if (!ext.empty() && is_valid_utf8(ext))
      name = stem + " " + suffix + "." + ext.substr(1);
    else
      name = stem + " " + suffix;
  }
  return target.parent_path() / sys::os_path(name);
}

// Moves the payload to the target, or to the first free "(restored)" name
// beside it. A name taken between the check and the rename is skipped.
Result<fs::path> move_back(const fs::path& payload, const fs::path& target, bool folder) {
  for (uint64_t n = 0;; ++n) {
    fs::path candidate = n == 0 ? target : restore_candidate(target, folder, n);
    if (path_exists(candidate)) continue;
    auto moved = rename_no_replace(payload, candidate);
    if (!moved.ok()) return make_error("Restore failed: " + moved.error().text);
    if (moved.value() == RenameOutcome::Done) return candidate;
  }
}

// Folder rows for the ancestors of `restored` below the data folder that
// lost theirs, top-down; existing rows stay as they are.
Status insert_ancestor_rows(db::Connection& c, const fs::path& base, const fs::path& restored) {
  const VaultPath b = VaultPath::from_os(base);
  std::vector<VaultPath> missing;
  for (fs::path p = restored.parent_path(); !p.empty(); p = p.parent_path()) {
    VaultPath np = VaultPath::from_os(p);
    if (np == b || !np.at_or_below(b)) break;
    missing.push_back(std::move(np));
    if (p == p.parent_path()) break;
  }
  if (missing.empty()) return ok_status();
  std::vector<NoteNode> folders;
  const int64_t now = now_secs();
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    NoteNode f;
    f.path = it->text();
    f.title = utf8_or_empty(std::string(it->last_segment()));
    f.is_dir = true;
    f.parent = it->parent_text();
    auto times = file_times(it->os());
    FileTimes t = times.ok() ? times.value() : FileTimes{now, now};
    f.modified_at = t.modified_at;
    f.created_at = t.created_at;
    folders.push_back(std::move(f));
  }
  return insert_missing_rows(c, folders);
}

// Creates the missing ancestors of target and answers them, deepest first,
// so that a restore that goes back on itself can take them away again.
Result<std::vector<fs::path>> make_parent_folders(const fs::path& target) {
  std::vector<fs::path> made;
  if (!target.has_parent_path()) return made;
  for (fs::path p = target.parent_path(); !p.empty() && !path_exists(p); p = p.parent_path()) {
    made.push_back(p);
    if (p == p.parent_path()) break;
  }
  if (auto st = sys::current().make_folders(target.parent_path()); !st.ok()) return st.error();
  return made;
}

// Plain rmdir: a folder something else has been put into since stays.
void remove_made_folders(const std::vector<fs::path>& made) {
  for (const fs::path& p : made) (void)sys::current().remove_folder(p);
}

}  // namespace

std::mutex& trash_lock() {
  static std::mutex m;
  return m;
}

std::vector<TrashItem> list_trash_impl(const fs::path& base) {
  std::vector<TrashItem> items;
  for (const auto& dir : list_trash_dirs(base)) items.push_back(list_entry(base, dir));
  std::stable_sort(items.begin(), items.end(), [](const TrashItem& a, const TrashItem& b) {
    if (a.deleted_at != b.deleted_at) return a.deleted_at > b.deleted_at;
    return a.id > b.id;
  });
  return items;
}

Status restore_rows(db::Connection& c, const std::vector<NoteNode>& rows, std::string_view old_path,
                    std::string_view new_path) {
  const std::string old_prefix = std::string(old_path) + "/";
  const bool renamed = old_path != new_path;
  std::vector<NoteNode> rebased;
  rebased.reserve(rows.size());
  for (const auto& row : rows) {
    NoteNode r = row;
    if (row.path == old_path) {
      r.path = std::string(new_path);
      if (renamed) {
        // The item came back under a free name: its row says so.
        r.title = utf8_or_empty(sys::utf8_path(row.is_dir ? sys::os_path(r.path).filename()
                                                          : sys::os_path(r.path).stem()));
        if (row.is_dir) r.display_title = r.title;
      }
    } else if (row.path.compare(0, old_prefix.size(), old_prefix) == 0) {
      r.path = std::string(new_path) + "/" + row.path.substr(old_prefix.size());
    }
    r.parent = parent_of(r.path);
    rebased.push_back(std::move(r));
  }
  return restore_saved_rows(c, rebased);
}

Result<std::string> restore_trash_item_impl(db::Connection& c, const fs::path& base,
                                            std::string_view id) {
  const std::string id_text(id);
  if (!is_valid_trash_id(id)) return make_error("Invalid trash id: " + id_text);
  std::lock_guard<std::mutex> guard(trash_lock());
  fs::path dir = trash_root(base) / sys::os_path(id_text);
  if (!path_exists(dir)) return make_error("Trash item not found: " + id_text);

  auto meta = read_trash_meta(dir);
  auto payload = find_trash_payload(dir);
  if (!payload) return make_error("Trash item " + id_text + " has no payload to restore");

  fs::path target;
  bool folder;
  if (meta) {
    target = sys::os_path(meta->original_path);
    folder = meta->kind == "folder";
  } else {
    target = base / payload->filename();
    folder = is_folder(*payload);
  }

  // The index is taken for writing before anything moves, and every row
  // goes in one transaction: a locked index, or a row that cannot be
  // written, leaves the item in the trash as it was, listed and restorable.
  TRY_ASSIGN(auto tx, db::Transaction::begin(c, db::TxMode::Immediate));
  TRY_ASSIGN(std::vector<fs::path> made, make_parent_folders(target));
  auto moved = move_back(*payload, target, folder);
  if (!moved) {
    remove_made_folders(made);
    return std::move(moved).error();
  }
  const fs::path restored = *moved;
  std::string r = VaultPath::from_os(restored).text();

  Status st = insert_ancestor_rows(c, base, restored);
  if (st.ok() && meta) st = restore_rows(c, meta->rows, meta->original_path, r);
  if (st.ok()) st = tx.commit();
  if (!st.ok()) {
    tx.rollback();
    // The payload goes back where it was found; nothing else took that
    // name, since the item folder is only touched under the trash lock.
    (void)rename_no_replace(restored, *payload);
    remove_made_folders(made);
    return std::move(st).error();
  }

  (void)remove_item_dir(dir);
  return r;
}

Status delete_trash_item_impl(const fs::path& base, std::string_view id) {
  if (!is_valid_trash_id(id)) return make_error("Invalid trash id: " + std::string(id));
  std::lock_guard<std::mutex> guard(trash_lock());
  fs::path dir = trash_root(base) / sys::os_path(id);
  auto info = sys::current().stat(dir, sys::Links::NoFollow);
  if (!info.ok()) {
    if (is_gone(info.code())) return ok_status();
    return info.error();
  }
  // Only item folders (or links to them) are items; a stray file stays.
  if (info->kind != sys::FileKind::Folder && !(info->kind == sys::FileKind::Link && is_folder(dir)))
    return os_error(ENOTDIR);
  auto removed = remove_item_dir(dir);
  if (!removed.ok() && !is_gone(removed.code())) return removed.error();
  return ok_status();
}

Status purge_all_trash(const fs::path& base) {
  std::lock_guard<std::mutex> guard(trash_lock());
  for (const auto& dir : list_trash_dirs(base)) {
    auto removed = remove_item_dir(dir);
    if (!removed.ok() && !is_gone(removed.code())) return removed.error();
  }
  return ok_status();
}

uint64_t trash_item_size(const fs::path& item_dir) {
  uint64_t total = 0;
  const fs::path manifest = item_dir / kTrashMetaName;
  sys::System& os = sys::current();
  // A folder that cannot be read is passed over; any other failure ends
  // the count with what it has.
  (void)os.walk_tree(item_dir, sys::Unreadable::Skip, [&](const fs::path& entry, bool) {
    if (entry == manifest) return;
    auto info = os.stat(entry, sys::Links::NoFollow);
    if (!info.ok()) return;
    if (info->kind == sys::FileKind::Folder || info->kind == sys::FileKind::Link) return;
    total += static_cast<uint64_t>(info->size);
  });
  return total;
}

int64_t trash_item_time(const fs::path& item_dir) {
  return item_time(item_dir, read_trash_meta(item_dir));
}

void purge_expired_trash_at(const fs::path& base, int64_t now) {
  std::lock_guard<std::mutex> guard(trash_lock());
  struct Survivor {
    fs::path dir;
    int64_t time;
  };
  std::vector<Survivor> survivors;
  for (const auto& dir : list_trash_dirs(base)) {
    int64_t t = trash_item_time(dir);
    if (now - t > kTrashMaxAgeSecs)
      (void)remove_item_dir(dir);
    else
      survivors.push_back({dir, t});
  }
  uint64_t total = 0;
  for (const auto& s : survivors) total += trash_item_size(s.dir);
  if (total <= kTrashMaxBytes) return;
  std::stable_sort(survivors.begin(), survivors.end(),
                   [](const Survivor& a, const Survivor& b) { return a.time < b.time; });
  for (const auto& s : survivors) {
    if (total <= kTrashMaxBytes) break;
    uint64_t size = trash_item_size(s.dir);
    (void)remove_item_dir(s.dir);
    total = size >= total ? 0 : total - size;
  }
}

void purge_expired_trash(const fs::path& base) { purge_expired_trash_at(base, now_secs()); }

Result<Json> list_trash_cmd(const fs::path& base) {
  Json out = Json::array();
  for (const auto& item : list_trash_impl(base)) out.push_back(trash_item_json(item));
  return out;
}

Result<Json> restore_trash_item_cmd(const fs::path& base, db::Connection& c,
                                    const std::string& id) {
  TRY_ASSIGN(std::string path, restore_trash_item_impl(c, base, id));
  return Json(path);
}

Result<Json> delete_trash_item_cmd(const fs::path& base, const std::string& id) {
  TRY(delete_trash_item_impl(base, id));
  return Json(nullptr);
}

Result<Json> purge_trash_cmd(const fs::path& base, bool all) {
  if (all) {
    TRY(purge_all_trash(base));
  } else {
    purge_expired_trash(base);
  }
  return Json(nullptr);
}

}  // namespace penmoor
