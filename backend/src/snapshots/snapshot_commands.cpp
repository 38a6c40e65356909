/*
 * Restores a note from a snapshot and lists a note's snapshot times as JSON. A restore reads the
 * snapshot, captures the current file when it exists, writes the snapshot atomically over the
 * note, then remembers the written text and updates the note's index row and display title.
 */
#include "snapshots/snapshot_commands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/json.h"
#include "db/index_rows.h"
#include "snapshots/forced_capture.h"
#include "snapshots/snapshot_store.h"
#include "vault/atomic_write.h"
#include "vault/item_fs.h"
#include "vault/paths.h"
#include "vault/seen_versions.h"
#include "vault/text_file.h"

namespace penmoor {

namespace {

Result<std::string> read_snapshot(const fs::path& base, std::string_view note_path,
                                  int64_t ts_millis) {
  // A missing snapshot folder and an unreadable file both answer this one text, carrying the
  // underlying error.
  auto not_found = [&](const ErrorText& e) {
    return make_error("Snapshot " + std::to_string(ts_millis) +
                      " not found for this note: " + e.text);
  };
  auto dir = snapshot_dir(base, note_path);
  if (!dir) return not_found(dir.error());
  // Time 42 reads the file 42.penm.
  auto text = read_utf8_file(sys::utf8_path(*dir / (std::to_string(ts_millis) + ".penm")));
  if (!text) return not_found(text.error());
  return std::move(text).value();
}

}  // namespace

Status restore_snapshot_impl(db::Connection& c, const fs::path& base, const VaultPath& note_path,
                             int64_t ts_millis) {
  // A note path inside the store would restore snapshots over snapshots.
  if (reaches_recovery_folder(base, note_path, LastLink::Keep))
    return make_error("Cannot restore snapshots inside the recovery folders");
  const std::string& key = note_path.text();
  // Reading comes first, so an unknown time leaves the note untouched.
  TRY_ASSIGN(std::string text, read_snapshot(base, key, ts_millis));

  const fs::path note = note_path.os();
  // A restore always preserves what it replaces.
  if (path_exists(note)) (void)force_capture_snapshot(base, key);

  TRY(atomic_write(note, text));
  remember_note_version(note_path, text);
  TRY(index_saved_note(c, note_path));
  TRY(refresh_display_title(c, note_path));
  return ok_status();
}

Result<Json> list_snapshots_cmd(const fs::path& base, const VaultPath& path) {
  Json out = Json::array();
  TRY_ASSIGN(std::vector<int64_t> times, list_snapshots_impl(base, path.text()));
  // Each time becomes {"ts_millis": t}, kept in the order the store lists them.
  for (int64_t t : times) out.push_back(Json{{"ts_millis", t}});
  return out;
}

Result<Json> restore_snapshot_cmd(const fs::path& base, db::Connection& c, const VaultPath& path,
                                  int64_t ts_millis) {
  TRY(restore_snapshot_impl(c, base, path, ts_millis));
  return Json(nullptr);
}

}  // namespace penmoor
