// The listings of the tree from the index, written straight to compact
// JSON text (at 100,000 notes a JSON document of the whole tree would cost
// several times the answer's size): one folder's children, and read_tree's
// answer, the whole tree below a root.
//
// read_tree's answer comes from one flat scan of the index. The listing is
// defined by a recursive statement (every row reachable from the root
// through `parent` whose path lies below the root, recovery folders and
// everything below them left out, ordered by the current option with the
// display title breaking ties; a hand-made row naming a file elsewhere is
// neither listed nor entered); this gives the same text, byte for byte, at
// a fraction of its cost:
//
// - the rows are read once, in id order, into one buffer;
// - the reachable rows are collected breadth first, the root's children in
//   id order (the statement scans the table for them) and every other
//   folder's children in path order (it finds them through an automatic
//   index whose key begins with parent and path): the order in which the
//   statement's queue yields them;
// - they are sorted stably by the option's keys, compared as SQLite
//   compares them (NOCASE folds ASCII letters only), so rows the keys leave
//   equal keep the queue's order, as SQLite's sorter keeps its input order.
//
// A table holding a value the listing does not expect (a number where a
// path belongs, a fraction for a time) is left to the statement itself, so
// that even its failures stay what they were.
//
// A listing hands its rows, in order, to a sink: JsonListing writes the
// answer's text, TreeColumnsWriter (db/tree_columns.h) the page's columns.
#pragma once

#include <cstddef>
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

// What a row's own texts say about its columns in the page's form.
namespace row_fact {
// The path is the parent text + "/" + a name.
inline constexpr uint8_t kPathFromParent = 1;
// ... and the title begins that name.
inline constexpr uint8_t kTitleBeginsName = 2;
// The display title is the title.
inline constexpr uint8_t kDisplayIsTitle = 4;
}  // namespace row_fact

// The row_fact bits of a row's texts.
uint8_t row_facts(std::string_view path, std::string_view title,
                  std::optional<std::string_view> parent, std::string_view display);

// Valid UTF-8, with ASCII (the common case in paths and titles) checked
// eight bytes at a time.
bool valid_utf8(std::string_view text);

// Asks for the memory at `p` ahead of its use, where the compiler can: for
// passes that read the rows in another order than they lie in.
inline void prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

// What the listing decided about its rows while it read them, in the
// order of the rows it hands over, so that a sink need not read every
// text again to decide it. Each part is empty when not known.
struct ListingFacts {
  // With has_order, the rows are handed over in the order the listing
  // read them (unlisted ones among them) and `order` gives the listing's
  // order of them, possibly none: each part below follows `order`.
  bool has_order = false;
  std::vector<uint32_t> order;
  // For each row the place of the row whose path is its parent text, or
  // -1 where no listed row has that path (or the row has no parent).
  std::vector<int32_t> parents;
  // For each row its row_facts bits, given only when every text of every
  // row is valid UTF-8 (so that the page reads the bytes as they are).
  std::vector<uint8_t> flags;
};

// Receives the rows of a listing in its order; a view's texts last until
// the next call.
class ListingSink {
 public:
  virtual ~ListingSink() = default;
  // Told once before the rows when the listing knows how many there are
  // and how many bytes their texts take.
  virtual void expect(std::size_t rows, std::size_t text_bytes) = 0;
  virtual void add(const NoteNodeView& node) = 0;
  // The whole listing at once, when it was read into one buffer: `rows`,
  // in the listing's order (or in facts.order), are spans of `text`. A
  // sink that keeps the rows takes both over instead of copying every text
  // again; by default each row is added in turn, after expect(). `facts`
  // holds what the listing found out about the rows already (their
  // parents among them), so that a sink need not hash every path again.
  virtual void take(RowBuffer&& text, std::vector<RowBuffer::Row>&& rows, ListingFacts&& facts);
};

// A listing as compact JSON text: an array of nodes.
class JsonListing final : public ListingSink {
 public:
  void expect(std::size_t rows, std::size_t text_bytes) override;
  void add(const NoteNodeView& node) override;
  // The text, the array closed.
  std::string finish();

 private:
  std::string out_ = "[";
};

// The listing below the normalised root in the order at `order_position`
// in ORDER_OPTIONS, handed to `sink`; false, with nothing handed over, when
// the table holds a value of an unexpected kind.
Result<bool> list_tree_flat(db::Connection& c, std::string_view root, std::size_t order_position,
                            ListingSink& sink);

// The same listing as that recursive statement, in the order at
// `order_position` in ORDER_OPTIONS; `root` is normalised here. Rows
// handed over before a failure stay with the sink.
Status read_tree_statement(db::Connection& c, const std::string& root, std::size_t order_position,
                           ListingSink& sink);
// Its JSON text.
Result<std::string> read_tree_statement(db::Connection& c, const std::string& root,
                                        std::size_t order_position);

// The rows whose parent is the normalised `dir`, in the current order.
Result<std::string> list_children(db::Connection& c, std::string_view dir);

// The rows of a listing by their path text, for finding a row's parent
// row: one open-addressed table of row numbers, sized once, instead of a
// node allocated per row, so that finding every parent costs the same per
// row at 300,000 rows as at 1,000. The texts stay the caller's. A path met
// again keeps its first row.
class PathIndex {
 public:
  explicit PathIndex(std::size_t rows);
  // False when the path was met before (the first row keeps it).
  bool add(std::string_view path, uint32_t row) { return add(path, row, hash(path)); }
  std::optional<uint32_t> find(std::string_view path) const { return find(path, hash(path)); }
  // The same with the path's hash() taken before, while its text was at
  // hand.
  static std::size_t hash(std::string_view path);
  bool add(std::string_view path, uint32_t row, std::size_t hash);
  std::optional<uint32_t> find(std::string_view path, std::size_t hash) const;

 private:
  struct Slot {
    uint32_t row = 0;  // the row + 1; 0 for an empty slot
    uint32_t hash = 0;
  };
  std::vector<Slot> slots_;
  std::vector<std::string_view> paths_;  // by row
  std::size_t mask_ = 0;
};

// SQLite's NOCASE comparison of two texts (ASCII letters folded, bytes
// compared unsigned, a NUL in the first text ending the comparison, the
// shorter text first when one is a prefix of the other).
int nocase_compare(std::string_view a, std::string_view b);

}  // namespace penmoor
