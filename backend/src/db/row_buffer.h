// Rows of the index copied into one text buffer, for the scans that hold
// every row of the table at once (the flat listing of the tree, a sync of
// the disk into the index): a row keeps its texts as spans of the buffer,
// so that 100,000 rows cost no allocation each, and reads back as a
// NoteNodeView. Single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/index_rows.h"

namespace penmoor {

class RowBuffer {
 public:
  // A text of the buffer.
  struct Span {
    uint32_t off = 0;
    uint32_t len = 0;
  };

  // A node whose texts are spans of the buffer; `has_*` tell whether an
  // optional is there.
  struct Row {
    int64_t id = 0;
    int64_t modified_at = 0;
    int64_t created_at = 0;
    int64_t sort_index = 0;
    Span path, title, parent, accent_color, display_title;
    bool is_dir = false;
    bool has_parent = false;
    bool has_accent_color = false;
    bool has_display_title = false;
    bool has_sort_index = false;
  };

  // Copies the view's texts into the buffer as `out`; false when the
  // buffer would hold more than 4 GiB of text.
  bool add(const NoteNodeView& v, Row& out);

  // Copies one text into the buffer as `out`; false as add().
  bool take(std::string_view t, Span& out);

  NoteNodeView view(const Row& r) const;
  std::string_view text(Span s) const { return std::string_view(text_).substr(s.off, s.len); }

  // Room for this many bytes of text, so that filling it copies nothing.
  void reserve(std::size_t bytes) { text_.reserve(bytes); }
  // Bytes of text held.
  std::size_t size() const { return text_.size(); }

 private:
  bool take(const std::optional<std::string_view>& t, Span& out, bool& has);

  std::string text_;
};

}  // namespace penmoor
