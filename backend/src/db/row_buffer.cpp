/*
 * Copies a NoteNodeView's texts into one growing string, keeps them as offset/length spans and
 * rebuilds a view from a Row. Spans stay valid when the string reallocates, but views handed out
 * earlier do not.
 */
#include "db/row_buffer.h"

#include <limits>

namespace penmoor {

bool RowBuffer::take(std::string_view t, Span& out) {
  // Offsets are 32-bit, so the total text must still fit in uint32_t before anything is appended.
  if (text_.size() + t.size() > std::numeric_limits<uint32_t>::max()) return false;
  out.off = static_cast<uint32_t>(text_.size());
  out.len = static_cast<uint32_t>(t.size());
  text_.append(t);
  return true;
}

bool RowBuffer::take(const std::optional<std::string_view>& t, Span& out, bool& has) {
  has = t.has_value();
  // An absent optional copies nothing, leaves the span as it was and succeeds.
  return !has || take(*t, out);
}

bool RowBuffer::add(const NoteNodeView& v, Row& out) {
  out.id = v.id;
  out.is_dir = v.is_dir;
  out.modified_at = v.modified_at;
  out.created_at = v.created_at;
  out.has_sort_index = v.sort_index.has_value();
  out.sort_index = v.sort_index.value_or(0);
  // Stops at the first text that does not fit; texts copied before it stay in the buffer.
  return take(v.path, out.path) && take(v.title, out.title) &&
         take(v.parent, out.parent, out.has_parent) &&
         take(v.accent_color, out.accent_color, out.has_accent_color) &&
         take(v.display_title, out.display_title, out.has_display_title);
}

NoteNodeView RowBuffer::view(const Row& r) const {
  auto opt = [this](bool has, Span s) {
    return has ? std::optional<std::string_view>(text(s)) : std::nullopt;
  };
  return NoteNodeView{r.id,
                      text(r.path),
                      text(r.title),
                      r.is_dir,
                      opt(r.has_parent, r.parent),
                      opt(r.has_accent_color, r.accent_color),
                      opt(r.has_display_title, r.display_title),
                      r.modified_at,
                      r.created_at,
                      r.has_sort_index ? std::optional<int64_t>(r.sort_index) : std::nullopt};
}

}  // namespace penmoor
