// The page's compact form of a tree listing ("tree columns"): the same rows
// as the listing's JSON text, in the same order, as columns of numbers and
// references instead of objects, with each name sent once. At 100,000 notes
// it is about a fifth of the JSON, and the page decodes it off its main
// thread (frontend/src/platform/treeColumnsForm.ts is the decoder).
//
// Lossless against the JSON: every string is the one a JSON reader gets
// from the listing's text (invalid UTF-8 replaced as the JSON writer
// replaces it), every number the double a JSON reader gets (int64 to the
// nearest double), a null display title is the title, as the JSON writes
// it. Rows whose strings cannot be derived from others (a path that is not
// its parent's path + "/" + a name, a title that does not begin its name)
// carry them whole.
//
// Layout, little-endian, each section right after the one before:
//   header, 32 bytes: "PMTC", u32 version (1), u32 rows, u32 strings,
//     u32 bytes of names, u32 bytes of strings, 8 bytes of zeros;
//   f64 per row: id, modified_at, created_at, sort_index (NaN for null);
//   i32 per row: parent, name, title, display_title, accent_color;
//   u8 per row: is_dir (1 for a folder), then zeros to a multiple of 4;
//   i32 per string: its length in bytes;
//   the strings' UTF-8, one after another;
//   the names' UTF-8, one after another, in row order.
// The f64 sections start 8-aligned, the i32 ones 4-aligned. A reference
// (the i32 columns) is kNull, kSameAsTitle, kString - k for string k, or a
// value >= 0 whose meaning is the column's:
//   parent         the row whose path is the parent;
//   name           the path is the parent's text + "/" + the row's name,
//                  the next of the names, this many bytes long;
//   title          the title is the first this many bytes of the name
//                  (only where the path was derived from a name);
//   display_title  (none: kSameAsTitle or a string);
//   accent_color   (none: kNull or a string).
// A parent text equal to a listed row's path always refers to that row
// (the first, were paths to repeat); parents and colours that are strings
// are sent once each, the other strings (paths, titles) as they come.
// Lengths are in bytes, so the decoder can lay the page's text out as
// UTF-8 and decode it once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "db/row_buffer.h"
#include "db/tree_listing.h"

namespace penmoor {

namespace tree_columns {
inline constexpr char kMagic[4] = {'P', 'M', 'T', 'C'};
inline constexpr uint32_t kVersion = 1;
inline constexpr std::size_t kHeaderBytes = 32;
inline constexpr int32_t kNull = -1;
inline constexpr int32_t kSameAsTitle = -2;
inline constexpr int32_t kString = -3;
}  // namespace tree_columns

// An encoded listing, as the page's bridge hands it over.
struct TreeColumnsForm {
  std::string bytes;
};

// Collects a listing's rows, then encodes them. Single-threaded.
class TreeColumnsWriter final : public ListingSink {
 public:
  void expect(std::size_t rows, std::size_t text_bytes) override;
  void add(const NoteNodeView& node) override;
  // Keeps the listing's buffer, and what it found out about the rows, as
  // they are when no row came before.
  void take(RowBuffer&& text, std::vector<RowBuffer::Row>&& rows, ListingFacts&& facts) override;
  // The encoded rows added so far. Fails when a count or the page's text
  // would pass what the form's 32-bit numbers hold.
  Result<TreeColumnsForm> finish();

 private:
  RowBuffer text_;
  std::vector<RowBuffer::Row> rows_;
  ListingFacts facts_;  // empty unless the listing gave them
  bool too_large_ = false;
};

}  // namespace penmoor
