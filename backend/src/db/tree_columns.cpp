#include "db/tree_columns.h"

#include <algorithm>
#include <bit>
#include <cstring>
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

constexpr uint64_t kMaxI32 = std::numeric_limits<int32_t>::max();
// String k is written as kString - k, which must stay an int32.
constexpr uint64_t kMaxStrings = kMaxI32 + 1 + kString;

template <class T>
void append_all(std::string& out, const std::vector<T>& values) {
  out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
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
                             ListingFacts&& facts) {
  if (!rows_.empty()) return ListingSink::take(std::move(text), std::move(rows), std::move(facts));
  text_ = std::move(text);
  rows_ = std::move(rows);
  facts_ = std::move(facts);
}

Result<TreeColumnsForm> TreeColumnsWriter::finish() {
  const ErrorText too_large = make_error("the tree is too large for the page's columns");
  auto view = [this](RowBuffer::Span s) { return text_.text(s); };
  std::vector<uint32_t>& order = facts_.order;
  if (facts_.has_order && facts_.flags.size() != order.size()) {
    // The texts are to be read again here: the rows in the answer's order
    // first.
    std::vector<RowBuffer::Row> rows;
    rows.reserve(order.size());
    for (uint32_t k : order) rows.push_back(rows_[k]);
    rows_ = std::move(rows);
    order = {};
    facts_.has_order = false;
  }
  const bool by_order = facts_.has_order;
  const std::size_t n = by_order ? order.size() : rows_.size();
  if (too_large_ || n > kMaxI32) return too_large;
  auto row = [&](std::size_t i) -> const RowBuffer::Row& {
    return by_order ? rows_[order[i]] : rows_[i];
  };

  // Every text as the page will hold it, and what the texts say about each
  // row's columns, unless the listing decided that already.
  bool parents_known = facts_.parents.size() == n;
  if (facts_.flags.size() != n) {
    auto all_valid = [&](const RowBuffer::Row& r) {
      return valid_utf8(view(r.path)) && valid_utf8(view(r.title)) &&
             (!r.has_parent || valid_utf8(view(r.parent))) &&
             (!r.has_accent_color || valid_utf8(view(r.accent_color))) &&
             (!r.has_display_title || valid_utf8(view(r.display_title)));
    };
    if (!std::all_of(rows_.begin(), rows_.end(), all_valid)) {
      // Bytes that are no UTF-8 read as the JSON writer replaces them; two
      // texts may then read alike that were not, so the parents are found
      // again among the replaced paths.
      RowBuffer replaced;
      auto take = [&](RowBuffer::Span& s) {
        const std::string_view t = view(s);
        return valid_utf8(t) ? replaced.take(t, s) : replaced.take(as_read(t), s);
      };
      for (RowBuffer::Row& r : rows_) {
        const bool ok = take(r.path) && take(r.title) && (!r.has_parent || take(r.parent)) &&
                        (!r.has_accent_color || take(r.accent_color)) &&
                        (r.has_display_title ? take(r.display_title) : true);
        if (!ok) return too_large;
        if (!r.has_display_title) {
          r.display_title = r.title;
          r.has_display_title = true;
        }
      }
      text_ = std::move(replaced);
      parents_known = false;
    }
    facts_.flags.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const RowBuffer::Row& r = rows_[i];
      // The JSON writes a missing display title as the title.
      facts_.flags[i] =
          row_facts(view(r.path), view(r.title),
                    r.has_parent ? std::optional<std::string_view>(view(r.parent)) : std::nullopt,
                    view(r.has_display_title ? r.display_title : r.title));
    }
  }
  // The listing's parents are found by the stored bytes; they are the
  // page's too unless a replacement made two texts equal that were not.
  PathIndex by_path(parents_known ? 0 : n);
  if (!parents_known)
    for (std::size_t i = 0; i < n; ++i) by_path.add(view(row(i).path), static_cast<uint32_t>(i));
  auto parent_of = [&](std::size_t i) -> std::optional<uint32_t> {
    if (!parents_known) return by_path.find(view(row(i).parent));
    if (facts_.parents[i] < 0) return std::nullopt;
    return static_cast<uint32_t>(facts_.parents[i]);
  };

  // The page's text holds every path, then the strings: its length in
  // bytes bounds its length in UTF-16 units. Each string's bytes are
  // copied as it is met, while its row's texts are in the cache.
  std::vector<int32_t> string_bytes_each;
  std::string strings;
  // Room for what a vault of notes with titles of their own usually needs.
  string_bytes_each.reserve(n + 16);
  strings.reserve(text_.size() / 4);
  uint64_t page_text = 0;
  auto string_ref = [&](std::string_view s) -> int32_t {
    string_bytes_each.push_back(static_cast<int32_t>(std::min<uint64_t>(s.size(), kMaxI32)));
    strings.append(s);
    page_text += s.size();
    return kString -
           static_cast<int32_t>(std::min<uint64_t>(string_bytes_each.size() - 1, kMaxStrings));
  };
  // Parents and colours repeat: each is sent once.
  std::unordered_map<std::string_view, int32_t> shared;
  auto shared_ref = [&](std::string_view s) -> int32_t {
    auto it = shared.find(s);
    if (it != shared.end()) return it->second;
    return shared.emplace(s, string_ref(s)).first->second;
  };

  // The columns of fixed size are written in place: where each begins
  // follows from the number of rows alone.
  TreeColumnsForm form;
  std::string& out = form.bytes;
  const std::size_t fixed = kHeaderBytes + n * 53 + (4 - n % 4) % 4;
  // The strings and names are parts of the texts, each parent and colour
  // sent once; room for all of them, so that nothing written is copied
  // again.
  out.reserve(fixed + n * 5 * sizeof(int32_t) + text_.size());
  out.resize(fixed);
  char* const base = out.data();
  auto column = [&](std::size_t k) {  // the k-th column: four of f64, then five of i32
    return base + kHeaderBytes + (k < 4 ? k * 8 * n : 32 * n + (k - 4) * 4 * n);
  };
  char* const id = column(0);
  char* const modified = column(1);
  char* const created = column(2);
  char* const sort = column(3);
  char* const parent = column(4);
  char* const name = column(5);
  char* const title = column(6);
  char* const display = column(7);
  char* const accent = column(8);
  char* const is_dir = column(9);
  auto put = [](char* at, std::size_t i, auto v) { std::memcpy(at + i * sizeof v, &v, sizeof v); };
  std::string names;
  names.reserve(text_.size() / 4);
  const char* const text_at = text_.text({}).data();
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < n; ++i) {
    // The rows and their texts lie in id order and are read in the
    // answer's: each row is asked for a few rows ahead, its name and
    // display title a few rows after that.
    if (i + 2 * kAhead < n) prefetch(&row(i + 2 * kAhead));
    if (i + kAhead < n) {
      const RowBuffer::Row& later = row(i + kAhead);
      prefetch(text_at + later.path.off + later.path.len - 1);
      prefetch(text_at + later.display_title.off);
    }
    const RowBuffer::Row& r = row(i);
    const uint8_t facts = facts_.flags[i];
    put(id, i, static_cast<double>(r.id));
    put(modified, i, static_cast<double>(r.modified_at));
    put(created, i, static_cast<double>(r.created_at));
    put(sort, i,
        r.has_sort_index ? static_cast<double>(r.sort_index)
                         : std::numeric_limits<double>::quiet_NaN());
    is_dir[i] = r.is_dir ? 1 : 0;
    page_text += r.path.len;

    int32_t ref = kNull;
    if (r.has_parent) {
      const std::optional<uint32_t> p = parent_of(i);
      ref = p ? static_cast<int32_t>(*p) : shared_ref(view(r.parent));
    }
    put(parent, i, ref);
    const std::string_view path = view(r.path);
    const bool derived = facts & row_fact::kPathFromParent;
    if (derived) {
      const std::string_view own = path.substr(r.parent.len + 1);
      put(name, i, static_cast<int32_t>(own.size()));
      names.append(own);
    } else {
      put(name, i, string_ref(path));
    }
    put(title, i,
        facts & row_fact::kTitleBeginsName ? static_cast<int32_t>(r.title.len)
                                           : string_ref(view(r.title)));
    put(display, i,
        facts & row_fact::kDisplayIsTitle
            ? kSameAsTitle
            : string_ref(view(r.has_display_title ? r.display_title : r.title)));
    put(accent, i, r.has_accent_color ? shared_ref(view(r.accent_color)) : kNull);
  }
  // The page indexes its text with 32-bit numbers; a text within them
  // keeps every length and count within them too.
  if (page_text > kMaxI32 || string_bytes_each.size() > kMaxStrings) return too_large;

  std::memcpy(base, kMagic, sizeof kMagic);
  const uint32_t header[] = {
      kVersion, static_cast<uint32_t>(n), static_cast<uint32_t>(string_bytes_each.size()),
      static_cast<uint32_t>(names.size()), static_cast<uint32_t>(strings.size())};
  std::memcpy(base + sizeof kMagic, header, sizeof header);
  append_all(out, string_bytes_each);
  out.append(strings);
  out.append(names);
  return form;
}

}  // namespace penmoor
