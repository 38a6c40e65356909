// The index side of a sync of the disk into the index (reconcile_tree,
// read_directory): the stored rows below a folder, read in one statement
// up front into one buffer and found by path; the upserts of the rows that
// change; and the deletion of the rows the walk did not meet. Meant to run
// inside the caller's IMMEDIATE transaction, which keeps every other
// writer out until the commit: the rows read up front are then all the
// rows below the folder there are, besides those the sync itself inserts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/index_rows.h"
#include "db/row_buffer.h"
#include "db/sqlite.h"

namespace penmoor {

class IndexSync {
 public:
  enum class Levels { All, One };  // every row below the folder, or its children

  // The stored rows whose path begins with `prefix` (below_prefix of the
  // normalised folder), with Levels::One only those with no further '/'.
  static Result<IndexSync> load(db::Connection& c, const std::string& prefix, Levels levels);

  // The stored row at the normalised path, or none.
  std::optional<uint32_t> find(std::string_view path) const;
  NoteNodeView row(uint32_t at) const { return rows_.view(stored_[at].row); }
  // Every column of the kind the table declares: only then may "equal"
  // stand for "the upsert would write what is there".
  bool well_formed(uint32_t at) const { return stored_[at].well_formed; }
  // The walk met the row: it stays.
  void keep(uint32_t at) { stored_[at].met = true; }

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
  struct Stored {
    RowBuffer::Row row;
    uint64_t hash = 0;
    bool well_formed = true;
    bool matchable = true;  // only a text path can equal the path of an entry
    bool met = false;
  };

  IndexSync() = default;
  void index_rows();
  Status flush_sequence();

  RowBuffer rows_;
  std::vector<Stored> stored_;
  std::vector<uint32_t> slots_;
  std::optional<NodeUpserter> upserter_;
  db::Connection* c_ = nullptr;
  bool sequence_known_ = false;
  bool sequence_dirty_ = false;
  int64_t sequence_ = 0;
  int64_t largest_id_ = 0;
};

// read_directory's clean-up: deletes the rows whose parent is `parent`
// and whose path is none of `kept`.
Status delete_children_except(db::Connection& c, std::string_view parent,
                              const std::vector<std::string>& kept);

}  // namespace penmoor
