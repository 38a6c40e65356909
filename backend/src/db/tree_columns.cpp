#include "db/tree_columns.h"

#include <bit>
#include <cstring>
#include <deque>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "common/json.h"

namespace penmoor {

namespace {

using namespace tree_columns;

static_assert(std::endian::native == std::endian::little,
              "the columns are written as the machine holds them: little-endian");

// The string a JSON reader gets from the listing's text for these bytes:
// valid UTF-8 as it is; otherwise the JSON writer's own replacement, read
// back, so that the two forms cannot differ.
std::string as_read(std::string_view bytes) {
  std::string text;
  append_json_string(text, bytes);
  auto parsed = parse_json(text);
  return parsed.ok() && parsed->is_string() ? parsed->get<std::string>() : lossy_utf8(bytes);
}

// Valid UTF-8, with ASCII (the common case in paths and titles) checked
// eight bytes at a time.
bool valid_utf8(std::string_view t) {
  std::size_t i = 0;
  for (; i + 8 <= t.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, t.data() + i, sizeof word);
    if (word & 0x8080808080808080u) return is_valid_utf8(t.substr(i));
  }
  for (; i < t.size(); ++i)
    if (static_cast<unsigned char>(t[i]) >= 0x80) return is_valid_utf8(t.substr(i));
  return true;
}

constexpr uint64_t kMaxI32 = std::numeric_limits<int32_t>::max();
// String k is written as kString - k, which must stay an int32.
constexpr uint64_t kMaxStrings = kMaxI32 + 1 + kString;

template <class T>
void append_all(std::string& out, const std::vector<T>& values) {
  out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

void append_u32(std::string& out, uint64_t v) {
  const auto u = static_cast<uint32_t>(v);
  out.append(reinterpret_cast<const char*>(&u), sizeof u);
}

}  // namespace

void TreeColumnsWriter::expect(std::size_t rows, std::size_t text_bytes) {
  rows_.reserve(rows);
  text_.reserve(text_bytes);  // no copy of the texts as they grow
}

void TreeColumnsWriter::add(const NoteNodeView& node) {
  RowBuffer::Row row;
  if (!text_.add(node, row)) too_large_ = true;
  rows_.push_back(row);
}

void TreeColumnsWriter::take(RowBuffer&& text, std::vector<RowBuffer::Row>&& rows,
                             std::vector<int32_t>&& parents) {
  if (!rows_.empty())
    return ListingSink::take(std::move(text), std::move(rows), std::move(parents));
  text_ = std::move(text);
  rows_ = std::move(rows);
  if (parents.size() == rows_.size()) parents_ = std::move(parents);
}

Result<TreeColumnsForm> TreeColumnsWriter::finish() {
  const ErrorText too_large = make_error("the tree is too large for the page's columns");
  if (too_large_ || rows_.size() > kMaxI32) return too_large;
  const std::size_t n = rows_.size();

  // Every text as the page will hold it.
  std::deque<std::string> replaced;
  auto read = [&](RowBuffer::Span s) -> std::string_view {
    const std::string_view t = text_.text(s);
    if (valid_utf8(t)) return t;
    return replaced.emplace_back(as_read(t));
  };
  struct Texts {
    std::string_view path, title, parent, accent, display;
  };
  std::vector<Texts> texts(n);
  for (std::size_t i = 0; i < n; ++i) {
    const RowBuffer::Row& r = rows_[i];
    Texts& t = texts[i];
    t.path = read(r.path);
    t.title = read(r.title);
    if (r.has_parent) t.parent = read(r.parent);
    if (r.has_accent_color) t.accent = read(r.accent_color);
    // The JSON writes a missing display title as the title.
    t.display = r.has_display_title ? read(r.display_title) : t.title;
  }
  // The listing's parents are found by the stored bytes; they are the
  // page's too unless a replacement made two texts equal that were not.
  const bool parents_known = !parents_.empty() && replaced.empty();
  PathIndex by_path(parents_known ? 0 : n);
  if (!parents_known)
    for (std::size_t i = 0; i < n; ++i) by_path.add(texts[i].path, static_cast<uint32_t>(i));
  auto parent_of = [&](std::size_t i) -> std::optional<uint32_t> {
    if (!parents_known) return by_path.find(texts[i].parent);
    if (parents_[i] < 0) return std::nullopt;
    return static_cast<uint32_t>(parents_[i]);
  };

  // The page's text holds every path, then the strings: its length in
  // bytes bounds its length in UTF-16 units.
  std::vector<std::string_view> strings;
  uint64_t page_text = 0;
  auto string_ref = [&](std::string_view s) -> int32_t {
    strings.push_back(s);
    page_text += s.size();
    return kString - static_cast<int32_t>(std::min<uint64_t>(strings.size() - 1, kMaxStrings));
  };
  // Parents and colours repeat: each is sent once.
  std::unordered_map<std::string_view, int32_t> shared;
  auto shared_ref = [&](std::string_view s) -> int32_t {
    auto it = shared.find(s);
    if (it != shared.end()) return it->second;
    return shared.emplace(s, string_ref(s)).first->second;
  };

  std::vector<double> id(n), modified(n), created(n), sort(n);
  std::vector<int32_t> parent(n), name(n), title(n), display(n), accent(n);
  std::vector<uint8_t> is_dir(n);
  std::string names;
  for (std::size_t i = 0; i < n; ++i) {
    const RowBuffer::Row& r = rows_[i];
    const Texts& t = texts[i];
    id[i] = static_cast<double>(r.id);
    modified[i] = static_cast<double>(r.modified_at);
    created[i] = static_cast<double>(r.created_at);
    sort[i] = r.has_sort_index ? static_cast<double>(r.sort_index)
                               : std::numeric_limits<double>::quiet_NaN();
    is_dir[i] = r.is_dir ? 1 : 0;
    page_text += t.path.size();

    if (!r.has_parent) {
      parent[i] = kNull;
    } else if (const std::optional<uint32_t> p = parent_of(i)) {
      parent[i] = static_cast<int32_t>(*p);
    } else {
      parent[i] = shared_ref(t.parent);
    }
    const bool derived = r.has_parent && t.path.size() > t.parent.size() &&
                         t.path.starts_with(t.parent) && t.path[t.parent.size()] == '/';
    const std::string_view own = derived ? t.path.substr(t.parent.size() + 1) : std::string_view();
    if (derived) {
      name[i] = static_cast<int32_t>(own.size());
      names.append(own);
    } else {
      name[i] = string_ref(t.path);
    }
    title[i] = derived && own.starts_with(t.title) ? static_cast<int32_t>(t.title.size())
                                                   : string_ref(t.title);
    display[i] = t.display == t.title ? kSameAsTitle : string_ref(t.display);
    accent[i] = r.has_accent_color ? shared_ref(t.accent) : kNull;
  }
  // The page indexes its text with 32-bit numbers; a text within them
  // keeps every length and count within them too.
  if (page_text > kMaxI32 || strings.size() > kMaxStrings) return too_large;

  std::vector<int32_t> string_bytes_each;
  std::size_t string_bytes = 0;
  string_bytes_each.reserve(strings.size());
  for (std::string_view s : strings) {
    string_bytes_each.push_back(static_cast<int32_t>(s.size()));
    string_bytes += s.size();
  }

  TreeColumnsForm form;
  std::string& out = form.bytes;
  out.reserve(kHeaderBytes + n * 57 + 3 + strings.size() * 4 + string_bytes + names.size());
  out.append(kMagic, sizeof kMagic);
  append_u32(out, kVersion);
  append_u32(out, n);
  append_u32(out, strings.size());
  append_u32(out, names.size());
  append_u32(out, string_bytes);
  out.append(kHeaderBytes - out.size(), '\0');
  for (const auto* column : {&id, &modified, &created, &sort}) append_all(out, *column);
  for (const auto* column : {&parent, &name, &title, &display, &accent}) append_all(out, *column);
  append_all(out, is_dir);
  out.append((4 - out.size() % 4) % 4, '\0');
  append_all(out, string_bytes_each);
  for (std::string_view s : strings) out.append(s);
  out.append(names);
  return form;
}

}  // namespace penmoor
