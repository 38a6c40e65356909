/*
 * Reads, writes and finds the trash's records on disk. A manifest is accepted in object form (what
 * write_trash_meta produces) or as a positional array; each field must have exactly its JSON type,
 * and every path it names must pass is_plausible_item_path, with each row at or below
 * original_path. Item ids join the millisecond clock to a process-wide counter. The folder readers
 * turn any listing or stat failure into an empty result instead of an error, so a broken item
 * folder is skipped.
 */
#include "trash/trash_records.h"

#include <chrono>
#include <limits>

#include "system/system.h"
#include "vault/item_fs.h"
#include "vault/paths.h"
#include "vault/text_file.h"

namespace penmoor {

namespace {

// Paths of a manifest are written from normalised index paths; anything
// else cannot come from a deletion and is not trusted as a restore target.
bool is_plausible_item_path(std::string_view p) {
  // Size below 2 refuses the empty path and a bare "/"; only a path already equal to its
  // normalised form passes.
  if (p.size() < 2 || !sys::os_path(p).is_absolute() || normalize_path(p) != p) return false;
  if (in_recovery_folder(p)) return false;
  // No name is "." or ".." (the root, "/" or "C:", is neither).
  return !any_segment(p, [](std::string_view piece) { return piece == "." || piece == ".."; });
}

bool read_text(const Json& j, std::string& out) {
  if (!j.is_string()) return false;
  out = j.get_ref<const std::string&>();
  return true;
}

// A JSON null clears the optional; a missing key never reaches here, so the caller decides what
// absence means.
bool read_opt_text(const Json& j, std::optional<std::string>& out) {
  if (j.is_null()) {
    out.reset();
    return true;
  }
  if (!j.is_string()) return false;
  out = j.get_ref<const std::string&>();
  return true;
}

// An unsigned value above the int64 maximum is refused rather than wrapped; signed values,
// negatives included, pass as they are.
bool read_i64(const Json& j, int64_t& out) {
  if (j.is_number_unsigned()) {
    auto v = j.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(v);
    return true;
  }
  if (j.is_number_integer()) {
    out = j.get<int64_t>();
    return true;
  }
  return false;
}

// Only unsigned numbers pass, so a negative version fails; anything above 4294967295 is refused.
bool read_u32(const Json& j, uint32_t& out) {
  if (!j.is_number_unsigned()) return false;
  auto v = j.get<uint64_t>();
  if (v > std::numeric_limits<uint32_t>::max()) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

bool read_bool(const Json& j, bool& out) {
  if (!j.is_boolean()) return false;
  out = j.get<bool>();
  return true;
}

// The object form: every named key exactly once (the strict parser has
// already refused repeats), optional ones may be missing, others skipped.
const Json* member(const Json& obj, const char* key) {
  // The pointer refers into `obj` and stays valid only while that object lives unchanged.
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

bool parse_row(const Json& j, NoteNode& row) {
  // Array form: exactly eight positions in field order (path, title, is_dir, parent, accent_color,
  // display_title, modified_at, created_at); the optional ones must be present, as null or text.
  if (j.is_array()) {
    if (j.size() != 8) return false;
    return read_text(j[0], row.path) && read_text(j[1], row.title) && read_bool(j[2], row.is_dir) &&
           read_opt_text(j[3], row.parent) && read_opt_text(j[4], row.accent_color) &&
           read_opt_text(j[5], row.display_title) && read_i64(j[6], row.modified_at) &&
           read_i64(j[7], row.created_at);
  }
  if (!j.is_object()) return false;
  const Json *path = member(j, "path"), *title = member(j, "title"), *is_dir = member(j, "is_dir"),
             *modified = member(j, "modified_at"), *created = member(j, "created_at");
  if (!path || !title || !is_dir || !modified || !created) return false;
  if (!read_text(*path, row.path) || !read_text(*title, row.title) ||
      !read_bool(*is_dir, row.is_dir) || !read_i64(*modified, row.modified_at) ||
      !read_i64(*created, row.created_at))
    return false;
  // These three keys may be left out; the row is freshly made by parse_rows, so a missing key
  // leaves the field empty.
  for (auto [key, field] :
       {std::pair{"parent", &row.parent}, std::pair{"accent_color", &row.accent_color},
        std::pair{"display_title", &row.display_title}}) {
    const Json* v = member(j, key);
    if (v && !read_opt_text(*v, *field)) return false;
  }
  return true;
}

// One bad row fails the whole list; the partly filled vector is dropped along with the manifest by
// the caller.
bool parse_rows(const Json& j, std::vector<NoteNode>& rows) {
  if (!j.is_array()) return false;
  rows.clear();
  rows.reserve(j.size());
  for (const auto& e : j) {
    NoteNode r;
    if (!parse_row(e, r)) return false;
    rows.push_back(std::move(r));
  }
  return true;
}

// An empty optional is written as null, which read_opt_text reads back as empty.
Json opt_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

std::atomic<uint64_t>& TRASH_SEQ() {
  static std::atomic<uint64_t> seq{0};
  return seq;
}

std::string next_trash_id() {
  int64_t ms = now_millis();
  if (ms < 0) ms = 0;
  // fetch_add returns the value before the increment, so the first id of a run ends in "-0": 1234
  // ms and sequence 0 give "1234-0".
  uint64_t seq = TRASH_SEQ().fetch_add(1);
  return std::to_string(ms) + "-" + std::to_string(seq);
}

fs::path trash_root(const fs::path& base) { return base / kTrashDirName; }

// Always writes the object form, rows as objects with every key present, so parse_trash_meta reads
// back what this writes.
std::string write_trash_meta(const TrashMeta& meta) {
  Json rows = Json::array();
  for (const auto& r : meta.rows) {
    Json o = Json::object();
    o["path"] = r.path;
    o["title"] = r.title;
    o["is_dir"] = r.is_dir;
    o["parent"] = opt_json(r.parent);
    o["accent_color"] = opt_json(r.accent_color);
    o["display_title"] = opt_json(r.display_title);
    o["modified_at"] = r.modified_at;
    o["created_at"] = r.created_at;
    rows.push_back(std::move(o));
  }
  Json j = Json::object();
  j["version"] = meta.version;
  j["original_path"] = meta.original_path;
  j["kind"] = meta.kind;
  j["title"] = meta.title;
  j["deleted_at"] = meta.deleted_at;
  j["rows"] = std::move(rows);
  return to_pretty_json_text(j);
}

std::optional<TrashMeta> parse_trash_meta(std::string_view text) {
  // Invalid UTF-8 is refused before any parsing is attempted.
  if (!is_valid_utf8(text)) return std::nullopt;
  // The reader would skip a byte-order mark; the format has none.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  auto parsed = parse_json_strict(text);
  if (!parsed.ok()) return std::nullopt;
  const Json& j = parsed.value();
  TrashMeta m;
  // Array form: six positions, namely version, original_path, kind, title, deleted_at and rows.
  if (j.is_array()) {
    if (j.size() != 6) return std::nullopt;
    if (!read_u32(j[0], m.version) || !read_text(j[1], m.original_path) ||
        !read_text(j[2], m.kind) || !read_text(j[3], m.title) || !read_i64(j[4], m.deleted_at) ||
        !parse_rows(j[5], m.rows))
      return std::nullopt;
  } else if (j.is_object()) {
    const Json *version = member(j, "version"), *original = member(j, "original_path"),
               *kind = member(j, "kind"), *title = member(j, "title"),
               *deleted = member(j, "deleted_at"), *rows = member(j, "rows");
    // In object form all six keys are required; keys beyond them are ignored.
    if (!version || !original || !kind || !title || !deleted || !rows) return std::nullopt;
    if (!read_u32(*version, m.version) || !read_text(*original, m.original_path) ||
        !read_text(*kind, m.kind) || !read_text(*title, m.title) ||
        !read_i64(*deleted, m.deleted_at) || !parse_rows(*rows, m.rows))
      return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!is_plausible_item_path(m.original_path)) return std::nullopt;
  // Each row must lie at or below original_path, so a restore can only write index rows inside the
  // item's own place.
  for (const auto& r : m.rows) {
    if (!is_plausible_item_path(r.path) || !path_at_or_below(r.path, m.original_path))
      return std::nullopt;
  }
  return m;
}

std::optional<TrashMeta> read_trash_meta(const fs::path& item_dir) {
  // A missing or unreadable manifest gives none, the same as a malformed one.
  auto text = read_utf8_file(sys::utf8_path(item_dir / kTrashMetaName));
  if (!text.ok()) return std::nullopt;
  return parse_trash_meta(*text);
}

std::optional<fs::path> find_trash_payload(const fs::path& item_dir) {
  auto listed = sys::current().list_folder(item_dir);
  if (!listed.ok()) return std::nullopt;
  // The first name other than the manifest in listing order is taken; any further entries are
  // ignored.
  for (const std::string& name : listed->names)
    if (name != kTrashMetaName) return item_dir / sys::os_path(name);
  return std::nullopt;
}

std::vector<fs::path> list_trash_dirs(const fs::path& base) {
  std::vector<fs::path> out;
  const fs::path root = trash_root(base);
  auto listed = sys::current().list_folder(root);
  if (!listed.ok()) return out;
  for (const std::string& name : listed->names) {
    fs::path dir = root / sys::os_path(name);
    // Links are followed, so a link to a folder counts; plain files and entries whose stat fails,
    // such as a dangling link, are skipped.
    auto info = sys::current().stat(dir, sys::Links::Follow);
    if (info.ok() && info->kind == sys::FileKind::Folder) out.push_back(std::move(dir));
  }
  return out;
}

bool is_valid_trash_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  // The view is given length 3 so the NUL is part of the set; a plain literal would end before it.
  // Together with the checks above, the id always names a single child of .trash.
  return id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Only the listing fields go out; the saved rows stay in the manifest.
Json trash_item_json(const TrashItem& item) {
  Json j = Json::object();
  j["id"] = item.id;
  j["original_path"] = item.original_path;
  j["title"] = item.title;
  j["kind"] = item.kind;
  j["deleted_at"] = item.deleted_at;
  return j;
}

}  // namespace penmoor
