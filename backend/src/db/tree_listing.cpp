#include "db/tree_listing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/log.h"
#include "db/index_rows.h"
#include "db/row_buffer.h"
#include "db/sort_order.h"
#include "vault/paths.h"

namespace penmoor {

namespace {

// One listed row's place in the order: the option's keys, then the display
// title folded as NOCASE folds it, then the row's place in the queue (so
// that rows the keys leave equal keep the queue's order). The first sixteen
// folded bytes are in the key itself: titles often share a first word, and
// a comparison that must read the folded buffer misses the cache once the
// listing outgrows it.
struct SortKey {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
  uint64_t head[2] = {0, 0};  // the first sixteen folded bytes, big-endian
  uint32_t off = 0;           // the folded title in the keys' buffer
  uint32_t len = 0;
  uint32_t queued = 0;  // the row is listed[queued]
};
constexpr std::size_t kHeadBytes = sizeof(SortKey::head);

unsigned char fold_ascii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// The first sixteen bytes of a text as two big-endian words, zeros past
// its end: the words' order is the bytes' where they differ.
uint64_t big_endian(const unsigned char* p) {
  uint64_t v = 0;
  for (std::size_t b = 0; b < 8; ++b) v = v << 8 | p[b];
  return v;
}

void head_words(std::string_view t, uint64_t out[2], bool fold = false) {
  unsigned char b[kHeadBytes] = {};
  std::memcpy(b, t.data(), std::min(t.size(), kHeadBytes));
  if (fold)
    for (unsigned char& c : b) c = fold_ascii(c);
  out[0] = big_endian(b);
  out[1] = big_endian(b + 8);
}

// A number encoded so that unsigned comparison orders it.
uint64_t ascending(int64_t v) { return static_cast<uint64_t>(v) ^ (uint64_t{1} << 63); }

// Besides the row_fact bits, what the scan decides about a row for the
// walk: a recovery folder (neither listed nor entered), a path that lies
// below the root.
constexpr uint8_t kRowFacts =
    row_fact::kPathFromParent | row_fact::kTitleBeginsName | row_fact::kDisplayIsTitle;
constexpr uint8_t kExcluded = 0x10;
constexpr uint8_t kBelow = 0x20;

// What the scan found out about a row while its texts were at hand, so
// that no later pass reads them again in another order.
struct Scanned {
  SortKey key;            // the order's keys but a colour's rank
  uint64_t name[2] = {};  // head_words of the name, for a path from its parent
  std::size_t path_hash = 0;
  uint32_t run = 0;  // its run of rows with one parent text
};

// Sorts `v` by `less`, given two numbers for each element that order the
// elements as far as they tell them apart (`words`: pairs compared as
// pairs, never in the other order than `less`). A radix sort on the
// numbers' sixteen bytes, the most significant first, each range split
// by its next byte in linear time until it is small or the numbers are
// all alike; `less` then orders what is left of it, in the cache.
template <class T, class Words, class Less>
void radix_sort(T* v, T* spare, std::size_t n, std::size_t byte, const Words& words,
                const Less& less) {
  constexpr std::size_t kSmall = 32;
  auto digit = [&](const T& e) {
    const auto [hi, lo] = words(e);
    return static_cast<std::size_t>(((byte < 8 ? hi : lo) >> (56 - 8 * (byte % 8))) & 0xff);
  };
  while (n > kSmall && byte < 16) {
    std::array<std::size_t, 257> first{};
    for (std::size_t i = 0; i < n; ++i) ++first[digit(v[i]) + 1];
    if (std::find(first.begin() + 1, first.end(), n) != first.end()) {
      ++byte;  // every element has this byte alike
      continue;
    }
    for (std::size_t d = 0; d < 256; ++d) first[d + 1] += first[d];
    std::array<std::size_t, 256> fill;
    std::copy(first.begin(), first.end() - 1, fill.begin());
    for (std::size_t i = 0; i < n; ++i) spare[fill[digit(v[i])]++] = v[i];
    std::copy(spare, spare + n, v);
    for (std::size_t d = 0; d < 256; ++d)
      if (first[d + 1] - first[d] > 1)
        radix_sort(v + first[d], spare + first[d], first[d + 1] - first[d], byte + 1, words, less);
    return;
  }
  std::sort(v, v + n, less);
}

// Rows next to each other in id order with the same parent text.
struct Run {
  uint32_t first;    // its first row
  bool at_root;      // the parent text is the root
  std::size_t hash;  // the parent text's PathIndex::hash
};

}  // namespace

uint8_t row_facts(std::string_view path, std::string_view title,
                  std::optional<std::string_view> parent, std::string_view display) {
  uint8_t facts = display == title ? row_fact::kDisplayIsTitle : 0;
  if (parent && path.size() > parent->size() && path.starts_with(*parent) &&
      path[parent->size()] == '/') {
    facts |= row_fact::kPathFromParent;
    if (path.substr(parent->size() + 1).starts_with(title)) facts |= row_fact::kTitleBeginsName;
  }
  return facts;
}

bool valid_utf8(std::string_view t) {
  uint32_t cp = 0;
  for (std::size_t i = 0; i < t.size();) {
    if (i + 8 <= t.size()) {
      uint64_t word;
      std::memcpy(&word, t.data() + i, sizeof word);
      if (!(word & 0x8080808080808080u)) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(t[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = utf8_sequence_at(t, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::size_t PathIndex::hash(std::string_view path) { return std::hash<std::string_view>{}(path); }

PathIndex::PathIndex(std::size_t rows) {
  std::size_t size = 16;
  while (size < rows * 2) size *= 2;
  slots_.resize(size);
  paths_.reserve(rows);
  mask_ = size - 1;
}

bool PathIndex::add(std::string_view path, uint32_t row, std::size_t h) {
  const auto tag = static_cast<uint32_t>(h >> 32);
  if (paths_.size() <= row) paths_.resize(std::size_t{row} + 1);
  paths_[row] = path;
  for (std::size_t at = h & mask_;; at = (at + 1) & mask_) {
    Slot& s = slots_[at];
    if (s.row == 0) {
      s = Slot{row + 1, tag};
      return true;
    }
    if (s.hash == tag && paths_[s.row - 1] == path) return false;  // the first row keeps it
  }
}

std::optional<uint32_t> PathIndex::find(std::string_view path, std::size_t h) const {
  const auto tag = static_cast<uint32_t>(h >> 32);
  for (std::size_t at = h & mask_;; at = (at + 1) & mask_) {
    const Slot& s = slots_[at];
    if (s.row == 0) return std::nullopt;
    if (s.hash == tag && paths_[s.row - 1] == path) return s.row - 1;
  }
}

int nocase_compare(std::string_view a, std::string_view b) {
  auto fold = [](unsigned char c) -> int { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    // SQLite's comparison stops at a NUL in the first text; two NULs there
    // leave the lengths to decide.
    if (x == 0) {
      if (y == 0) break;
      return -fold(y);
    }
    if (fold(x) != fold(y)) return fold(x) - fold(y);
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

void ListingSink::take(RowBuffer&& text, std::vector<RowBuffer::Row>&& rows, ListingFacts&& facts) {
  if (!facts.has_order) {
    expect(rows.size(), text.size());
    for (const RowBuffer::Row& r : rows) add(text.view(r));
    return;
  }
  expect(facts.order.size(), text.size());
  for (uint32_t row : facts.order) add(text.view(rows[row]));
}

void JsonListing::expect(std::size_t rows, std::size_t text_bytes) {
  out_.reserve(rows * 64 + text_bytes + 2);
}

void JsonListing::add(const NoteNodeView& node) {
  if (out_.size() > 1) out_ += ',';
  append_note_node_json(out_, node);
}

std::string JsonListing::finish() {
  out_ += ']';
  return std::move(out_);
}

Result<bool> list_tree_flat(db::Connection& c, std::string_view root, std::size_t order_position,
                            ListingSink& sink) {
  using Row = RowBuffer::Row;
  using Span = RowBuffer::Span;
  constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  const std::string below = below_prefix(root);
  std::vector<Row> rows;
  std::vector<Scanned> scanned;
  std::vector<uint8_t> row_flags;  // the row_fact bits and the walk's, apart: read in other orders
  std::vector<Run> runs;
  RowBuffer text;
  std::string folded;  // the folded titles past their first sixteen bytes
  bool all_valid = true;
  bool nul_in_title = false;
  {
    // Room for the texts and rows up front, so that filling them copies
    // nothing: the texts take less than the database's pages hold, and
    // there are no more rows than the highest id.
    TRY_ASSIGN(db::Statement size, c.prepare("SELECT (SELECT page_count FROM pragma_page_count) * "
                                             "(SELECT page_size FROM pragma_page_size), "
                                             "(SELECT max(id) FROM penmoornotes)"));
    TRY(size.step());
    const auto bytes = static_cast<uint64_t>(std::max<int64_t>(0, size.column_int64(0)));
    const auto most = static_cast<uint64_t>(std::max<int64_t>(0, size.column_int64(1)));
    text.reserve(std::min<uint64_t>(bytes / 2, std::numeric_limits<uint32_t>::max()));
    const std::size_t expected = std::min<uint64_t>(most, bytes / 64 + 16);
    rows.reserve(expected);
    scanned.reserve(expected);
    row_flags.reserve(expected);
  }
  {
    // The stored display title, not COALESCE's copy of the title: a NULL
    // one is the title's own text.
    TRY_ASSIGN(db::Statement st, c.prepare("SELECT id, path, title, is_dir, parent, accent_color, "
                                           "display_title, modified_at, created_at, sort_index\n"
                                           "FROM penmoornotes ORDER BY id"));
    sqlite3_stmt* s = st.handle();
    std::string run_parent;  // the parent text of the last run
    bool in_run = false;
    bool run_valid = true;  // the last run's parent text is valid UTF-8
    while (true) {
      TRY_ASSIGN(bool more, st.step());
      if (!more) break;
      // Each value read once through sqlite3_column_value: the column
      // functions would each take the connection's lock again, three times
      // a text. This thread alone uses the connection meanwhile.
      sqlite3_value* vals[10];
      for (int k = 0; k < 10; ++k) vals[k] = sqlite3_column_value(s, k);
      int types[10];
      for (int k = 0; k < 10; ++k) types[k] = sqlite3_value_type(vals[k]);
      auto type = [&](int k) { return types[k]; };
      for (int k : {0, 3, 7, 8})
        if (type(k) != SQLITE_INTEGER) return false;
      for (int k : {1, 2})
        if (type(k) != SQLITE_TEXT) return false;
      for (int k : {4, 5, 6})
        if (type(k) != SQLITE_TEXT && type(k) != SQLITE_NULL) return false;
      if (type(9) != SQLITE_INTEGER && type(9) != SQLITE_NULL) return false;
      auto str = [&](int k) -> std::optional<std::string_view> {
        if (type(k) == SQLITE_NULL) return std::nullopt;
        const unsigned char* p = sqlite3_value_text(vals[k]);
        const auto len = static_cast<std::size_t>(sqlite3_value_bytes(vals[k]));
        return p ? std::string_view(reinterpret_cast<const char*>(p), len) : std::string_view();
      };
      const std::string_view path = *str(1);
      const std::string_view title = *str(2);
      const std::optional<std::string_view> parent = str(4);
      const std::optional<std::string_view> accent = str(5);
      const bool own_display = type(6) != SQLITE_NULL;
      const std::string_view display = own_display ? *str(6) : title;

      Row& r = rows.emplace_back();
      r.id = sqlite3_value_int64(vals[0]);
      const int64_t is_dir = sqlite3_value_int64(vals[3]);
      r.is_dir = is_dir != 0;
      r.modified_at = sqlite3_value_int64(vals[7]);
      r.created_at = sqlite3_value_int64(vals[8]);
      r.has_sort_index = type(9) == SQLITE_INTEGER;
      r.sort_index = r.has_sort_index ? sqlite3_value_int64(vals[9]) : 0;
      const uint8_t facts = row_facts(path, title, parent, display);
      // The texts go in the order the columns writer reads them: the path
      // (whose end is the name), the title, the display title, the colour;
      // a parent text that begins the path is that part of it.
      if (!text.take(path, r.path) || !text.take(title, r.title)) return false;
      r.display_title = r.title;
      if (own_display && !text.take(display, r.display_title)) return false;
      r.has_display_title = true;
      r.has_accent_color = accent.has_value();
      if (accent && !text.take(*accent, r.accent_color)) return false;
      r.has_parent = parent.has_value();
      if (facts & row_fact::kPathFromParent)
        r.parent =
            Span{r.path.off, r.path.len - static_cast<uint32_t>(path.size() - parent->size())};
      else if (parent && !text.take(*parent, r.parent))
        return false;

      Scanned& d = scanned.emplace_back();
      uint8_t& f = row_flags.emplace_back(facts);
      if (is_dir == 1 && (title == ".trash" || title == ".snapshots")) f |= kExcluded;
      if (lies_below(path, below)) f |= kBelow;
      d.path_hash = PathIndex::hash(path);
      // Rows come in id order, and a folder's notes were mostly added
      // together: a run of rows with one parent text needs one lookup.
      if (!parent) {
        d.run = kNone;
        in_run = false;
      } else {
        if (!in_run || *parent != run_parent) {
          runs.push_back(Run{static_cast<uint32_t>(rows.size() - 1), *parent == root,
                             PathIndex::hash(*parent)});
          run_parent.assign(*parent);
          run_valid = valid_utf8(*parent);
          in_run = true;
        }
        d.run = static_cast<uint32_t>(runs.size() - 1);
      }
      // A path that is its parent text, "/" and a name is valid UTF-8 when
      // both parts are: the run's parent text was checked once.
      all_valid =
          all_valid && (!parent || run_valid) &&
          valid_utf8((facts & row_fact::kPathFromParent) ? path.substr(parent->size()) : path) &&
          valid_utf8(title) && (!own_display || valid_utf8(display)) &&
          (!accent || valid_utf8(*accent));
      if (facts & row_fact::kPathFromParent) head_words(path.substr(parent->size() + 1), d.name);
      // The title's key: its first sixteen bytes folded in the key, the
      // rest in the folded buffer.
      SortKey& k = d.key;
      switch (order_position) {
        case 1:
          k.k0 = ~ascending(r.created_at);
          break;
        case 2:
          k.k0 = ~ascending(r.modified_at);
          break;
        case 4:
          k.k0 = r.has_sort_index ? 0 : 1;
          k.k1 = r.has_sort_index ? ascending(r.sort_index) : 0;
          break;
        default:
          break;
      }
      if (folded.size() + display.size() > std::numeric_limits<uint32_t>::max()) return false;
      k.off = static_cast<uint32_t>(folded.size());
      k.len = static_cast<uint32_t>(display.size());
      head_words(display, k.head, true);
      if (display.size() > kHeadBytes) {
        const std::size_t at = folded.size();
        folded.append(display.substr(kHeadBytes));
        for (std::size_t b = at; b < folded.size(); ++b)
          folded[b] = static_cast<char>(fold_ascii(static_cast<unsigned char>(folded[b])));
      }
      nul_in_title = nul_in_title || display.find('\0') != std::string_view::npos;
    }
  }
  auto view = [&text](RowBuffer::Span s) { return text.text(s); };
  // The title a listing shows (the statement's COALESCE(display_title, title)).
  auto shown = [&](const Row& r) { return view(r.display_title); };
  const auto n = static_cast<uint32_t>(rows.size());

  // Each row's parent row (paths are unique); the root's children are
  // found by their parent text, whether or not the root has a row.
  // Only a row whose path hashes as a parent text does can be a parent:
  // the others need no place in the path index. (Paths repeating among
  // them would refer no row to either.)
  std::vector<uint32_t> candidates;
  {
    std::size_t size = 16;
    while (size < runs.size() * 2) size *= 2;
    std::vector<std::size_t> parent_hashes(size, 0);  // each hash | 1, 0 for none
    for (const Run& r : runs) {
      std::size_t at = r.hash & (size - 1);
      while (parent_hashes[at] != 0 && parent_hashes[at] != (r.hash | 1))
        at = (at + 1) & (size - 1);
      parent_hashes[at] = r.hash | 1;
    }
    for (uint32_t i = 0; i < n; ++i) {
      const std::size_t h = scanned[i].path_hash;
      for (std::size_t at = h & (size - 1); parent_hashes[at] != 0; at = (at + 1) & (size - 1)) {
        if (parent_hashes[at] == (h | 1)) {
          candidates.push_back(i);
          break;
        }
      }
    }
  }
  PathIndex by_path(candidates.size());
  bool unique_paths = true;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    const uint32_t i = candidates[k];
    unique_paths &= by_path.add(view(rows[i].path), static_cast<uint32_t>(k), scanned[i].path_hash);
  }
  std::vector<uint32_t> run_row(runs.size(), kNone);
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const std::optional<uint32_t> k = by_path.find(view(rows[runs[r].first].parent), runs[r].hash);
    if (k) run_row[r] = candidates[*k];
  }
  by_path = PathIndex(0);
  candidates = {};
  std::vector<uint32_t> seeds;
  std::vector<uint32_t> parent_row(n, kNone);
  std::vector<uint32_t> first(n + 1, 0);  // children of row p: kids[first[p]..first[p+1])
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t run = scanned[i].run;
    if (run == kNone) continue;
    if (runs[run].at_root) seeds.push_back(i);
    const uint32_t p = run_row[run];
    if (p == kNone) continue;
    parent_row[i] = p;
    ++first[p + 1];
  }
  run_row = {};
  runs = {};
  for (uint32_t p = 0; p < n; ++p) first[p + 1] += first[p];
  std::vector<uint32_t> kids(first[n]);
  {
    std::vector<uint32_t> fill(first.begin(), first.end() - 1);
    for (uint32_t i = 0; i < n; ++i)
      if (parent_row[i] != kNone) kids[fill[parent_row[i]]++] = i;
  }
  // The statement finds a folder's children through an automatic index
  // whose key begins with (parent, path): they come in path order.
  // Children whose paths are all the folder's path, "/" and a name (as the
  // index writes them) compare by their names, whose first sixteen bytes
  // the scan kept; others by their whole paths.
  struct Named {
    uint64_t h0, h1;
    uint32_t row;
  };
  std::vector<Named> named;
  for (uint32_t p = 0; p < n; ++p) {
    if (first[p + 1] - first[p] < 2) continue;
    const auto from = kids.begin() + first[p];
    const auto to = kids.begin() + first[p + 1];
    const bool by_name =
        std::all_of(from, to, [&](uint32_t k) { return row_flags[k] & row_fact::kPathFromParent; });
    if (!by_name) {
      std::sort(from, to,
                [&](uint32_t a, uint32_t b) { return view(rows[a].path) < view(rows[b].path); });
      continue;
    }
    // The names' heads side by side, so that the sort stays in the cache.
    const std::size_t skip = rows[p].path.len + 1;
    named.clear();
    for (auto k = from; k != to; ++k)
      named.push_back(Named{scanned[*k].name[0], scanned[*k].name[1], *k});
    std::sort(named.begin(), named.end(), [&](const Named& a, const Named& b) {
      if (a.h0 != b.h0) return a.h0 < b.h0;
      if (a.h1 != b.h1) return a.h1 < b.h1;
      return view(rows[a.row].path).substr(skip) < view(rows[b.row].path).substr(skip);
    });
    for (std::size_t k = 0; k < named.size(); ++k) from[k] = named[k].row;
  }

  // Breadth first, as the statement's queue runs. A row is taken once: only
  // a parent chain that loops back to the root could offer it again. A row
  // whose path does not lie below the root (a hand-made or damaged row
  // naming a file elsewhere, or the root's own row given a folder below it
  // as parent) is neither listed nor entered, and said in the log: each
  // such row is offered once, by the one folder it names as parent.
  std::vector<uint32_t> listed;
  listed.reserve(n);
  std::vector<char> taken(n, 0);
  auto offer = [&](uint32_t i) {
    if ((row_flags[i] & kExcluded) || taken[i]) return;
    if (!(row_flags[i] & kBelow)) {
      log_line("[tree] index row " + lossy_utf8(view(rows[i].path)) + " names " +
               lossy_utf8(view(rows[i].parent)) +
               " as its parent but does not lie below it; not listed");
      return;
    }
    taken[i] = 1;
    listed.push_back(i);
  };
  for (uint32_t i : seeds) offer(i);
  for (std::size_t q = 0; q < listed.size(); ++q) {
    const uint32_t p = listed[q];
    for (uint32_t k = first[p]; k < first[p + 1]; ++k) offer(kids[k]);
  }

  // What found the rows is no longer needed; the answer will want the room.
  seeds = {};
  first = {};
  kids = {};
  taken = {};

  std::vector<SortKey> keys(listed.size());
  for (std::size_t q = 0; q < listed.size(); ++q) {
    if (q + 8 < listed.size()) prefetch(&scanned[listed[q + 8]]);
    keys[q] = scanned[listed[q]].key;
    keys[q].queued = static_cast<uint32_t>(q);
  }
  if (order_position == 3) {
    // Colours compare as NOCASE text; ranks among the distinct ones stand
    // in for them, texts NOCASE holds equal sharing one.
    std::unordered_map<std::string_view, uint64_t> colour_rank;
    for (uint32_t i : listed)
      if (rows[i].has_accent_color) colour_rank.emplace(view(rows[i].accent_color), 0);
    std::vector<std::string_view> colours;
    colours.reserve(colour_rank.size());
    for (const auto& [colour, rank] : colour_rank) colours.push_back(colour);
    std::sort(colours.begin(), colours.end(),
              [](std::string_view a, std::string_view b) { return nocase_compare(a, b) < 0; });
    uint64_t rank = 0;
    for (std::size_t k = 0; k < colours.size(); ++k) {
      if (k && nocase_compare(colours[k - 1], colours[k]) != 0) ++rank;
      colour_rank[colours[k]] = rank + 1;  // 0 is a row without a colour
    }

    for (SortKey& k : keys) {
      const Row& r = rows[listed[k.queued]];
      k.k0 = r.has_accent_color ? colour_rank[view(r.accent_color)] : 0;
    }
  }
  const char* fbase = folded.data();
  auto title_order = [&](const SortKey& a, const SortKey& b) -> int {
    // A NUL changes how NOCASE compares; such titles take its own rules.
    if (nul_in_title)
      return nocase_compare(shown(rows[listed[a.queued]]), shown(rows[listed[b.queued]]));
    for (std::size_t w = 0; w < 2; ++w)
      if (a.head[w] != b.head[w]) return a.head[w] < b.head[w] ? -1 : 1;
    if (a.len > kHeadBytes && b.len > kHeadBytes) {
      int c = std::memcmp(fbase + a.off, fbase + b.off, std::min(a.len, b.len) - kHeadBytes);
      if (c != 0) return c;
    }
    return a.len == b.len ? 0 : (a.len < b.len ? -1 : 1);
  };
  auto before = [&](const SortKey& a, const SortKey& b) {
    if (a.k0 != b.k0) return a.k0 < b.k0;
    if (a.k1 != b.k1) return a.k1 < b.k1;
    if (int c = title_order(a, b)) return c < 0;
    return a.queued < b.queued;
  };
  // Two numbers for each key that order the keys as far as they can tell
  // them apart: the option's key and what of the title's first sixteen
  // bytes fits beside it.
  auto bucket = [&](const SortKey& k) -> std::pair<uint64_t, uint64_t> {
    const uint64_t h0 = nul_in_title ? 0 : k.head[0];
    const uint64_t h1 = nul_in_title ? 0 : k.head[1];
    switch (order_position) {
      case 1:
      case 2:
      case 3:
        return {k.k0, h0};
      case 4:  // k0 is 0 or 1; k1 is 0 where k0 is 1
        if (k.k0 == 0) return {k.k1 >> 1, k.k1 << 63 | h0 >> 1};
        return {uint64_t{1} << 63 | h0 >> 1, h0 << 63 | h1 >> 1};
      default:
        return {h0, h1};
    }
  };
  {
    std::vector<SortKey> spare(keys.size());
    radix_sort(keys.data(), spare.data(), keys.size(), 0, bucket, before);
  }
  folded = {};

  // The answer's order of the rows, what the scan found out about each,
  // and each one's parent by its place in the answer (paths being unique,
  // the parent row found by its text is the only row with that path).
  ListingFacts facts;
  facts.has_order = true;
  facts.order.reserve(keys.size());
  for (const SortKey& k : keys) facts.order.push_back(listed[k.queued]);
  keys = {};
  listed = {};
  if (unique_paths &&
      facts.order.size() <= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    std::vector<int32_t> place(n, -1);
    for (std::size_t q = 0; q < facts.order.size(); ++q)
      place[facts.order[q]] = static_cast<int32_t>(q);
    facts.parents.reserve(facts.order.size());
    for (uint32_t row : facts.order)
      facts.parents.push_back(parent_row[row] == kNone ? -1 : place[parent_row[row]]);
  }
  if (all_valid) {
    facts.flags.reserve(facts.order.size());
    for (uint32_t row : facts.order) facts.flags.push_back(row_flags[row] & kRowFacts);
  }
  row_flags = {};
  scanned = {};
  parent_row = {};
  sink.take(std::move(text), std::move(rows), std::move(facts));
  return true;
}

namespace {

// Runs a node listing with ?1 (and ?2, when given) bound and hands its rows
// to the sink, one node at a time, without a document of the whole tree in
// between.
Status list_nodes(db::Connection& c, const std::string& sql, std::string_view param,
                  ListingSink& sink, std::optional<std::string_view> second = std::nullopt) {
  TRY_ASSIGN(db::Statement s, c.prepare(sql));
  TRY(s.bind(1, param));
  if (second) TRY(s.bind(2, *second));
  while (true) {
    TRY_ASSIGN(bool row, s.step());
    if (!row) break;
    TRY_ASSIGN(NoteNode n, map_node_row(s));
    sink.add(view_of(n));
  }
  return ok_status();
}

Result<std::string> json_of(db::Connection& c, const std::string& sql, std::string_view param) {
  JsonListing json;
  TRY(list_nodes(c, sql, param, json));
  return json.finish();
}

// The statement's form of lies_below for the column `path`, ?2 being the
// root's below_prefix.
std::string below_root(const std::string& path) {
  const std::string rest = "'/' || substr(" + path + ", length(?2) + 1) || '/'";
  return "substr(" + path + ", 1, length(?2)) = ?2 AND length(" + path +
         ") > length(?2) AND instr(" + rest + ", '/../') = 0 AND instr(" + rest + ", '/./') = 0";
}

}  // namespace

Status read_tree_statement(db::Connection& c, const std::string& root, std::size_t order_position,
                           ListingSink& sink) {
  static const std::string kTreeCte =
      "\nWITH RECURSIVE tree AS (\n"
      "  SELECT id, path, title, is_dir, parent, accent_color, display_title, modified_at, "
      "created_at, sort_index\n"
      "  FROM penmoornotes\n"
      "  WHERE parent = ?1\n"
      "    AND NOT (is_dir = 1 AND title IN ('.trash', '.snapshots'))\n"
      "    AND " +
      below_root("path") +
      "\n"
      "  UNION ALL\n"
      "  SELECT n.id, n.path, n.title, n.is_dir, n.parent, n.accent_color, n.display_title, "
      "n.modified_at, n.created_at, n.sort_index\n"
      "  FROM penmoornotes n\n"
      "  JOIN tree t ON n.parent = t.path\n"
      "  WHERE NOT (n.is_dir = 1 AND n.title IN ('.trash', '.snapshots'))\n"
      "    AND " +
      below_root("n.path") +
      "\n"
      ")\n";
  std::string sql =
      kTreeCte + std::string(kNodeColumns) + "\nFROM tree\n" + listing_order_by(order_position);
  const std::string norm = normalize_path(root);
  return list_nodes(c, sql, norm, sink, below_prefix(norm));
}

Result<std::string> read_tree_statement(db::Connection& c, const std::string& root,
                                        std::size_t order_position) {
  JsonListing json;
  TRY(read_tree_statement(c, root, order_position, json));
  return json.finish();
}

Result<std::string> list_children(db::Connection& c, std::string_view dir) {
  std::string sql = std::string("\n") + std::string(kNodeColumns) +
                    "\nFROM penmoornotes\nWHERE parent = ?1\n" + listing_order_by();
  return json_of(c, sql, dir);
}

}  // namespace penmoor
