// The index side of a sync of the disk into the index (reconcile_tree,
// read_directory): the stored rows below a folder, read in one statement
// up front, kept in compact form and found by path; the upserts of the
// rows that change; and the deletion of the rows the walk did not meet.
// Meant to run inside the caller's IMMEDIATE transaction, which keeps
// every other writer out until the commit: the rows read up front are then
// all the rows below the folder there are, besides those the sync itself
// inserts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.h"
#include "db/index_rows.h"
#include "db/sqlite.h"

namespace penmoor {

class IndexSync {
 public:
  enum class Levels { All, One };  // every row below the folder, or its children

  // The stored rows whose path begins with `prefix` (below_prefix of the
  // normalised folder), with Levels::One only those with no further '/'.
  static Result<IndexSync> load(db::Connection& c, const std::string& prefix, Levels levels);

  // The stored row at the normalised path, or none; `folder` tells that
  // the entry there is a folder. The rows are held in the table's order,
  // which is mostly the order a walk inserted them in: the row after the
  // one found last is tried first, and for a folder, where such a run of
  // rows mostly begins, the rows stored as folders; the table of every
  // path is built only when both miss.
  std::optional<uint32_t> find(std::string_view path, bool folder);
  // The row as stored; its texts last until the next call.
  NoteNodeView row(uint32_t at);
  // Every column of the kind the table declares: only then may "equal"
  // stand for "the upsert would write what is there".
  bool well_formed(uint32_t at) const { return stored(at).well_formed; }
  // True when an upsert of the entry the row's path names, of that kind
  // and modification time, would write what is there: the row is well
  // formed, of that kind and time, titled and placed as its path says
  // (entry_title of its last part, parent_view of the path), with a cached
  // title (for a folder its title).
  bool writes_same(uint32_t at, bool is_dir, int64_t modified_at) const {
    const Stored& r = stored(at);
    return r.as_path_says && r.is_dir == is_dir && r.modified_at == modified_at;
  }
  // The walk met the row: it stays.
  void keep(uint32_t at) { stored(at).met = true; }

  // Writes the node's row with the upsert of upsert_node, prepared once.
  Status upsert(const NoteNode& node);
  // Stands for an upsert left out because it would write what is there.
  Status skip_upsert();
  // Writes down what the skipped upserts would have left in
  // sqlite_sequence; call once after the last entry.
  Status finish() { return flush_sequence(); }

  // Keeps the stored rows at or below the given normalised paths (entries
  // the walk skipped as unreachable): what it could not see is left as it
  // was.
  void keep_below(const std::vector<std::string>& skipped);

  // Deletes, one by one, the stored rows not kept.
  Status delete_unkept();

 private:
  // A text of the rows, in `blocks_`.
  struct Text {
    uint32_t block = 0;
    uint32_t off = 0;
    uint32_t len = 0;
  };
  // What a row's text column holds: nothing (NULL), the text the row's
  // path gives for it (its title or parent, or for display_title the
  // title), or a text of its own, copied. Only the path (less the prefix
  // every row has) and the texts that differ from what the path gives are
  // copied.
  enum class Held : uint8_t { Null, AsPath, Own };
  struct Stored {
    Text rest;           // the path after the prefix (the whole path if not prefixed)
    Text display_title;  // where Own
    uint32_t own = 0;    // 1 + its place in owns_, when title, parent or colour is held
    int64_t modified_at = 0;
    int64_t created_at = 0;
    Held title_held = Held::AsPath;  // never Null
    Held parent_held = Held::AsPath;
    Held display_held = Held::AsPath;
    bool prefixed = true;
    bool has_accent_color = false;
    bool is_dir = false;
    bool well_formed = true;
    bool matchable = true;      // only a text path can equal the path of an entry
    bool as_path_says = false;  // see writes_same
    bool met = false;
  };
  struct Owned {
    Text title, parent, accent_color;  // where Own (the colour where present)
  };
  // Rows are held in chunks that never move, so that 100,000 of them are
  // never copied while they are read.
  static constexpr uint32_t kChunkBits = 12;
  static constexpr uint32_t kChunkRows = uint32_t{1} << kChunkBits;

  IndexSync() = default;
  bool add(const NoteNodeView& v, int bad_column);
  bool copy(std::string_view t, Text& out);
  std::string_view text(Text t) const {
    return std::string_view(blocks_[t.block].data() + t.off, t.len);
  }
  Stored& stored(uint32_t at) { return chunks_[at >> kChunkBits][at & (kChunkRows - 1)]; }
  const Stored& stored(uint32_t at) const {
    return chunks_[at >> kChunkBits][at & (kChunkRows - 1)];
  }
  // The row's whole path, in `path_`.
  std::string_view path_of(const Stored& r);
  void index_rows();
  Status flush_sequence();

  std::string prefix_;
  std::vector<std::string> blocks_;  // filled in place, never moved
  std::vector<std::unique_ptr<Stored[]>> chunks_;
  uint32_t count_ = 0;
  std::vector<Owned> owns_;
  std::unordered_map<std::string_view, uint32_t> folders_;  // prefixed folder rows by key
  std::vector<uint64_t> slots_;  // hash << 32 | 1 + row, built on the first guess that misses
  uint32_t guess_ = 0;
  std::string path_;
  std::optional<NodeUpserter> upserter_;
  db::Connection* c_ = nullptr;
  bool sequence_known_ = false;
  bool sequence_dirty_ = false;
  int64_t sequence_ = 0;
  int64_t largest_id_ = 0;
};

// The title a row of the entry `name` (a folder's or a note's) has: a
// folder's name, a note's name without its extension.
inline std::string_view entry_title(std::string_view name, bool is_dir) {
  return is_dir ? name : name.substr(0, name.rfind('.'));
}

// read_directory's clean-up: deletes the rows whose parent is `parent`
// and whose path is none of `kept`.
Status delete_children_except(db::Connection& c, std::string_view parent,
                              const std::vector<std::string>& kept);

}  // namespace penmoor
