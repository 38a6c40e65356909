#include "db/index_sync.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <unordered_set>

#include "vault/paths.h"

namespace penmoor {

namespace {

uint64_t hash_text(std::string_view s) { return std::hash<std::string_view>{}(s); }

}  // namespace

Result<IndexSync> IndexSync::load(db::Connection& c, const std::string& prefix, Levels levels) {
  // The rows below the folder are those whose first length(prefix)
  // characters are the prefix. For the whole tree that test is made here:
  // the prefix is valid UTF-8 without NUL and ends with "/", so for a text
  // path it holds exactly when the path's bytes begin with the prefix, and
  // a path of another kind never passes it. SQLite would spend more on the
  // test than on reading the rows.
  std::string sql = "SELECT " + std::string(kStoredColumns) + "\nFROM penmoornotes";
  if (levels == Levels::One)
    sql +=
        "\nWHERE substr(path, 1, length(?1)) = ?1"
        " AND instr(substr(path, length(?1) + 1), '/') = 0";
  IndexSync sync;
  sync.prefix_ = prefix;
  {
    TRY_ASSIGN(db::Statement s, c.prepare(sql));
    if (levels == Levels::One) TRY(s.bind(1, prefix));
    while (true) {
      TRY_ASSIGN(bool row, s.step());
      if (!row) break;
      // A value of another kind than the table declares is kept as the
      // text SQLite gives for it and marks the row.
      int bad = -1;
      const NoteNodeView v = read_stored_row(s, &bad);
      if (levels == Levels::All && (bad == 0 || v.path.substr(0, prefix.size()) != prefix))
        continue;
      if (!sync.add(v, bad)) return make_error("the index holds too much text");
    }
  }
  TRY_ASSIGN(NodeUpserter up, NodeUpserter::prepare(c));
  sync.upserter_.emplace(std::move(up));
  sync.c_ = &c;
  return sync;
}

namespace {

// Room for the rows' texts in blocks of this size, so that filling them
// never moves what is there.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

}  // namespace

bool IndexSync::copy(std::string_view t, Text& out) {
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < t.size()) {
    if (blocks_.size() == std::numeric_limits<uint32_t>::max() ||
        t.size() > std::numeric_limits<uint32_t>::max())
      return false;
    blocks_.emplace_back();
    blocks_.back().reserve(std::max(kBlockBytes, t.size()));
  }
  std::string& b = blocks_.back();
  out.block = static_cast<uint32_t>(blocks_.size() - 1);
  out.off = static_cast<uint32_t>(b.size());
  out.len = static_cast<uint32_t>(t.size());
  b.append(t);
  return true;
}

bool IndexSync::add(const NoteNodeView& v, int bad_column) {
  if (count_ == std::numeric_limits<uint32_t>::max() - 1) return false;
  if ((count_ & (kChunkRows - 1)) == 0) chunks_.push_back(std::make_unique<Stored[]>(kChunkRows));
  Stored& r = stored(count_);
  r.well_formed = bad_column < 0;
  r.matchable = bad_column != 0;
  r.is_dir = v.is_dir;
  r.modified_at = v.modified_at;
  r.created_at = v.created_at;
  r.prefixed = v.path.substr(0, prefix_.size()) == prefix_;
  if (!copy(r.prefixed ? v.path.substr(prefix_.size()) : v.path, r.rest)) return false;
  // What the row's path gives: its last part's title for the row's kind,
  // and its parent.
  const std::string_view path_title = entry_title(last_segment(v.path), v.is_dir);
  const std::optional<std::string_view> path_parent = parent_view(v.path);
  Owned o;
  if (v.title != path_title) {
    r.title_held = Held::Own;
    if (!copy(v.title, o.title)) return false;
  }
  if (v.parent != path_parent) {
    r.parent_held = v.parent ? Held::Own : Held::Null;
    if (v.parent && !copy(*v.parent, o.parent)) return false;
  } else if (!v.parent) {
    r.parent_held = Held::Null;
  }
  r.has_accent_color = v.accent_color.has_value();
  if (v.accent_color && !copy(*v.accent_color, o.accent_color)) return false;
  if (r.title_held == Held::Own || r.parent_held == Held::Own || r.has_accent_color) {
    owns_.push_back(o);
    r.own = static_cast<uint32_t>(owns_.size());
  }
  if (!v.display_title) {
    r.display_held = Held::Null;
  } else if (*v.display_title != v.title) {
    r.display_held = Held::Own;
    if (!copy(*v.display_title, r.display_title)) return false;
  }
  if (r.is_dir && r.prefixed && r.matchable) folders_.emplace(text(r.rest), count_);
  r.as_path_says = r.well_formed && r.title_held == Held::AsPath && v.parent == path_parent &&
                   v.display_title && (!v.is_dir || *v.display_title == v.title);
  ++count_;
  return true;
}

std::string_view IndexSync::path_of(const Stored& r) {
  if (!r.prefixed) return text(r.rest);
  path_.assign(prefix_);
  path_.append(text(r.rest));
  return path_;
}

NoteNodeView IndexSync::row(uint32_t at) {
  const Stored& r = stored(at);
  const Owned* o = r.own ? &owns_[r.own - 1] : nullptr;
  NoteNodeView v;
  v.path = path_of(r);
  v.title =
      r.title_held == Held::Own ? text(o->title) : entry_title(last_segment(v.path), r.is_dir);
  v.is_dir = r.is_dir;
  if (r.parent_held == Held::Own)
    v.parent = text(o->parent);
  else if (r.parent_held == Held::AsPath)
    v.parent = parent_view(v.path);
  if (r.has_accent_color) v.accent_color = text(o->accent_color);
  if (r.display_held == Held::Own)
    v.display_title = text(r.display_title);
  else if (r.display_held == Held::AsPath)
    v.display_title = v.title;
  v.modified_at = r.modified_at;
  v.created_at = r.created_at;
  return v;
}

// An open-addressing table of row positions by path (less the prefix).
void IndexSync::index_rows() {
  std::size_t size = 16;
  while (size < std::size_t{count_} * 2) size *= 2;
  slots_.assign(size, 0);
  for (uint32_t i = 0; i < count_; ++i) {
    const Stored& r = stored(i);
    if (!r.matchable) continue;
    const uint64_t h = hash_text(text(r.rest));
    std::size_t at = h & (size - 1);
    while (slots_[at] != 0) at = (at + 1) & (size - 1);
    slots_[at] = (h & ~uint64_t{0xffffffff}) | (i + 1);
  }
}

std::optional<uint32_t> IndexSync::find(std::string_view path, bool folder) {
  // A path is kept less the prefix when it has it, so it is looked up so.
  const bool prefixed = path.substr(0, prefix_.size()) == prefix_;
  const std::string_view key = prefixed ? path.substr(prefix_.size()) : path;
  auto is = [&](const Stored& r) {
    return r.matchable && r.prefixed == prefixed && text(r.rest) == key;
  };
  // Paths are unique among the rows, so a guess that matches is the row.
  if (guess_ < count_ && is(stored(guess_))) return guess_++;
  if (folder && prefixed) {
    if (auto f = folders_.find(key); f != folders_.end() && is(stored(f->second))) {
      guess_ = f->second + 1;
      return f->second;
    }
  }
  if (slots_.empty()) index_rows();
  const uint64_t h = hash_text(key);
  const uint64_t tag = h & ~uint64_t{0xffffffff};
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = h & mask; slots_[at] != 0; at = (at + 1) & mask) {
    if ((slots_[at] & ~uint64_t{0xffffffff}) != tag) continue;
    const uint32_t i = static_cast<uint32_t>(slots_[at] & 0xffffffff) - 1;
    if (is(stored(i))) {
      guess_ = i + 1;
      return i;
    }
  }
  return std::nullopt;
}

Status IndexSync::upsert(const NoteNode& node) {
  TRY(flush_sequence());
  TRY(upserter_->upsert(node));
  sequence_known_ = false;
  return ok_status();
}

// An upsert that finds its path takes the update branch, but its insert
// has already drawn a new id from AUTOINCREMENT: sqlite_sequence becomes
// max(seq, largest id) + 1 even though no row changed. A skipped upsert
// advances the same counter here, and the counter is written to
// sqlite_sequence before the next real upsert and at the end, so that
// ids and the sequence come out as if every upsert had run.
Status IndexSync::skip_upsert() {
  if (!sequence_known_) {
    TRY_ASSIGN(db::Statement q,
               c_->prepare("SELECT (SELECT seq FROM sqlite_sequence WHERE name = 'penmoornotes'), "
                           "(SELECT max(rowid) FROM penmoornotes)"));
    TRY_ASSIGN(bool row, q.step());
    sequence_ = row ? q.column_int64(0) : 0;
    largest_id_ = row ? q.column_int64(1) : 0;
    sequence_known_ = true;
  }
  sequence_ = std::max(sequence_, largest_id_) + 1;
  sequence_dirty_ = true;
  return ok_status();
}

Status IndexSync::flush_sequence() {
  if (!sequence_dirty_) return ok_status();
  sequence_dirty_ = false;
  TRY_ASSIGN(
      db::Statement up,
      db::query(*c_, "UPDATE sqlite_sequence SET seq = ?1 WHERE name = 'penmoornotes'", sequence_));
  TRY(up.run());
  if (c_->changes() > 0) return ok_status();
  TRY_ASSIGN(db::Statement add,
             db::query(*c_, "INSERT INTO sqlite_sequence (name, seq) VALUES ('penmoornotes', ?1)",
                       sequence_));
  return add.run();
}

void IndexSync::keep_below(const std::vector<std::string>& skipped) {
  if (skipped.empty()) return;
  const std::unordered_set<std::string_view> at(skipped.begin(), skipped.end());
  for (uint32_t i = 0; i < count_; ++i) {
    Stored& r = stored(i);
    if (r.met || !r.matchable) continue;
    for (std::optional<std::string_view> p = path_of(r); p; p = parent_view(*p)) {
      if (at.count(*p)) {
        r.met = true;
        break;
      }
    }
  }
}

Status IndexSync::delete_unkept() {
  std::optional<db::Statement> gone;
  for (uint32_t i = 0; i < count_; ++i) {
    const Stored& r = stored(i);
    if (r.met) continue;
    if (!gone) {
      TRY_ASSIGN(db::Statement s, c_->prepare(kDeleteRowSql));
      gone = std::move(s);
    }
    TRY(gone->reset());
    TRY(gone->bind(1, path_of(r)));
    TRY(gone->run());
  }
  return ok_status();
}

Status delete_children_except(db::Connection& c, std::string_view parent,
                              const std::vector<std::string>& kept) {
  std::string sql = "DELETE FROM penmoornotes WHERE parent = ?1";
  if (!kept.empty()) {
    sql += " AND path NOT IN (";
    for (size_t i = 0; i < kept.size(); ++i) sql += i ? ", ?" : "?";
    sql += ")";
  }
  TRY_ASSIGN(db::Statement gone, db::query(c, sql, parent));
  for (size_t i = 0; i < kept.size(); ++i) TRY(gone.bind(static_cast<int>(i) + 2, kept[i]));
  return gone.run();
}

}  // namespace penmoor
