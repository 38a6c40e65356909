#include "trash/move_to_trash.h"

#include <cerrno>
#include <mutex>

#include "db/index_rows.h"
#include "system/system.h"
#include "trash/trash_ops.h"
#include "trash/trash_records.h"
#include "vault/atomic_write.h"
#include "vault/item_fs.h"
#include "vault/paths.h"

namespace penmoor {

namespace {

std::string fallback_title(const fs::path& item, ItemKind kind) {
  std::string name = sys::utf8_path(kind == ItemKind::Folder ? item.filename() : item.stem());
  return is_valid_utf8(name) ? name : std::string();
}

void discard_item_dir(const fs::path& dir) { (void)sys::current().remove_tree(dir); }

}  // namespace

Status move_to_trash(db::Connection& c, const fs::path& base, const VaultPath& path,
                     ItemKind kind) {
  const std::string& n = path.text();
  if (n.empty() || n == "/") return make_error("Refusing to trash an empty or root path");

  fs::path item = path.os();
  auto found = sys::current().stat(item, sys::Links::Follow);
  if (!found.ok()) {
    if (kind == ItemKind::Note) return make_error("Cannot move to trash: no file at " + n);
    // Only a folder that is really gone loses its rows; one that cannot be
    // read right now (permissions, I/O) keeps them.
    if (found.code() != ENOENT && found.code() != ENOTDIR) return found.error();
    return delete_from_index(c, n, ItemKind::Folder);
  }

  auto name = path.name();
  if (!name) return make_error("Invalid item name: " + n);

  TRY_ASSIGN(auto rows, read_item_rows(c, n, kind));

  std::string title;
  bool titled = false;
  for (const auto& r : rows) {
    if (r.path == n) {
      title = r.display_title ? *r.display_title : r.title;
      titled = true;
      break;
    }
  }
  if (!titled) title = fallback_title(item, kind);

  std::string id = next_trash_id();
  fs::path root = trash_root(base);
  // Emptying the trash lists its folders and removes them: the item's
  // folder must hold its payload, or be gone again, before that can happen,
  // or an emptying that listed it would take the item with it.
  std::unique_lock<std::mutex> trash_guard(trash_lock());
  fs::path dir = root / sys::os_path(id);
  TRY(ensure_private_folder(root));
  // A folder of its own: an existing one is never shared with another item.
  TRY(sys::current().make_folder(dir));

  TrashMeta meta;
  meta.version = 1;
  meta.original_path = n;
  meta.kind = kind == ItemKind::Folder ? "folder" : "file";
  meta.title = std::move(title);
  meta.deleted_at = now_secs();
  meta.rows = std::move(rows);
  auto written = atomic_write(dir / kTrashMetaName, write_trash_meta(meta));
  if (!written.ok()) {
    discard_item_dir(dir);
    return std::move(written).error();
  }

  // No-replace: a payload named like the manifest must never overwrite it.
  auto moved = rename_no_replace(item, dir / sys::os_path(*name));
  if (!moved.ok() || moved.value() != RenameOutcome::Done) {
    std::string why = moved.ok() ? os_error_text(EEXIST) : moved.error().text;
    discard_item_dir(dir);
    return make_error("Move to trash failed: " + why);
  }
  trash_guard.unlock();

  return delete_from_index(c, n, kind);
}

}  // namespace penmoor
