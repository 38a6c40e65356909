#include "db/tree_listing.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_map>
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

}  // namespace

PathIndex::PathIndex(std::size_t rows) {
  std::size_t size = 16;
  while (size < rows * 2) size *= 2;
  slots_.resize(size);
  paths_.reserve(rows);
  mask_ = size - 1;
}

bool PathIndex::add(std::string_view path, uint32_t row) {
  const std::size_t h = std::hash<std::string_view>{}(path);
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

std::optional<uint32_t> PathIndex::find(std::string_view path) const {
  const std::size_t h = std::hash<std::string_view>{}(path);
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

void ListingSink::take(RowBuffer&& text, std::vector<RowBuffer::Row>&& rows,
                       std::vector<int32_t>&&) {
  expect(rows.size(), text.size());
  for (const RowBuffer::Row& r : rows) add(text.view(r));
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
  std::vector<Row> rows;
  std::vector<char> excluded;  // a recovery folder: neither listed nor entered
  RowBuffer text;
  {
    TRY_ASSIGN(db::Statement st,
               c.prepare(std::string(kNodeColumns) + "\nFROM penmoornotes ORDER BY id"));
    while (true) {
      TRY_ASSIGN(bool more, st.step());
      if (!more) break;
      int bad = -1;
      const NoteNodeView v = read_node_row(st, &bad);
      Row r;
      if (bad >= 0 || !text.add(v, r)) return false;
      rows.push_back(r);
      excluded.push_back(st.column_int64(3) == 1 &&
                         (v.title == ".trash" || v.title == ".snapshots"));
    }
  }
  auto view = [&text](RowBuffer::Span s) { return text.text(s); };
  // The title a listing shows (the statement's COALESCE(display_title, title)).
  auto shown = [&](const Row& r) { return view(r.has_display_title ? r.display_title : r.title); };
  const auto n = static_cast<uint32_t>(rows.size());

  // Each row's parent row (paths are unique); the root's children are
  // found by their parent text, whether or not the root has a row.
  PathIndex by_path(n);
  bool unique_paths = true;
  for (uint32_t i = 0; i < n; ++i) unique_paths &= by_path.add(view(rows[i].path), i);
  constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  std::vector<uint32_t> seeds;
  std::vector<uint32_t> parent_row(n, kNone);
  std::vector<uint32_t> first(n + 1, 0);  // children of row p: kids[first[p]..first[p+1])
  // Rows come in id order, and a folder's notes were mostly added
  // together: a parent text equal to the row before's (whose text is still
  // in the cache) takes its answer instead of hashing the text again.
  std::string_view last_parent;
  std::optional<uint32_t> last_found;
  bool have_last = false;
  for (uint32_t i = 0; i < n; ++i) {
    if (!rows[i].has_parent) continue;
    const std::string_view parent = view(rows[i].parent);
    if (parent == root) seeds.push_back(i);
    if (!have_last || parent != last_parent) {
      last_found = by_path.find(parent);
      last_parent = parent;
      have_last = true;
    }
    const std::optional<uint32_t> p = last_found;
    if (!p) continue;
    parent_row[i] = *p;
    ++first[*p + 1];
  }
  for (uint32_t p = 0; p < n; ++p) first[p + 1] += first[p];
  std::vector<uint32_t> kids(first[n]);
  {
    std::vector<uint32_t> fill(first.begin(), first.end() - 1);
    for (uint32_t i = 0; i < n; ++i)
      if (parent_row[i] != kNone) kids[fill[parent_row[i]]++] = i;
  }
  // The statement finds a folder's children through an automatic index
  // whose key begins with (parent, path): they come in path order.
  // Children whose paths all begin with the folder's path and "/" (as the
  // index writes them) compare by what follows, which is where they differ.
  for (uint32_t p = 0; p < n; ++p) {
    if (first[p + 1] - first[p] < 2) continue;
    const std::string_view folder = view(rows[p].path);
    std::size_t skip = folder.size() + 1;
    for (uint32_t k = first[p]; k < first[p + 1]; ++k) {
      const std::string_view path = view(rows[kids[k]].path);
      if (path.size() < skip || !path.starts_with(folder) || path[folder.size()] != '/') {
        skip = 0;
        break;
      }
    }
    std::sort(kids.begin() + first[p], kids.begin() + first[p + 1], [&](uint32_t a, uint32_t b) {
      return view(rows[a].path).substr(skip) < view(rows[b].path).substr(skip);
    });
  }

  // Breadth first, as the statement's queue runs. A row is taken once: only
  // a parent chain that loops back to the root could offer it again. A row
  // whose path does not lie below the root (a hand-made or damaged row
  // naming a file elsewhere, or the root's own row given a folder below it
  // as parent) is neither listed nor entered, and said in the log: each
  // such row is offered once, by the one folder it names as parent.
  const std::string below = below_prefix(root);
  std::vector<uint32_t> listed;
  std::vector<char> taken(n, 0);
  auto offer = [&](uint32_t i) {
    if (excluded[i] || taken[i]) return;
    if (!lies_below(view(rows[i].path), below)) {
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
  by_path = PathIndex(0);
  seeds = {};
  first = {};
  kids = {};
  taken = {};
  excluded = {};

  // The option's keys, encoded so that unsigned comparison orders them.
  auto ascending = [](int64_t v) { return static_cast<uint64_t>(v) ^ (uint64_t{1} << 63); };
  std::unordered_map<std::string_view, uint64_t> colour_rank;
  if (order_position == 3) {
    // Colours compare as NOCASE text; ranks among the distinct ones stand
    // in for them, texts NOCASE holds equal sharing one.
    for (uint32_t i : listed)
      if (rows[i].has_accent_color) colour_rank.emplace(view(rows[i].accent_color), 0);
    std::vector<std::string_view> colours;
    colours.reserve(colour_rank.size());
    for (const auto& [c, rank] : colour_rank) colours.push_back(c);
    std::sort(colours.begin(), colours.end(),
              [](std::string_view a, std::string_view b) { return nocase_compare(a, b) < 0; });
    uint64_t rank = 0;
    for (std::size_t k = 0; k < colours.size(); ++k) {
      if (k && nocase_compare(colours[k - 1], colours[k]) != 0) ++rank;
      colour_rank[colours[k]] = rank + 1;  // 0 is a row without a colour
    }
  }
  std::vector<SortKey> keys(listed.size());
  std::string folded;
  {
    std::size_t bytes = 0;
    for (uint32_t i : listed) bytes += shown(rows[i]).size();
    folded.reserve(std::min<std::size_t>(bytes, std::numeric_limits<uint32_t>::max()));
  }
  bool nul_in_title = false;
  for (std::size_t q = 0; q < listed.size(); ++q) {
    const Row& r = rows[listed[q]];
    SortKey& k = keys[q];
    k.queued = static_cast<uint32_t>(q);
    switch (order_position) {
      case 1:
        k.k0 = ~ascending(r.created_at);
        break;
      case 2:
        k.k0 = ~ascending(r.modified_at);
        break;
      case 3:
        k.k0 = r.has_accent_color ? colour_rank[view(r.accent_color)] : 0;
        break;
      case 4:
        k.k0 = r.has_sort_index ? 0 : 1;
        k.k1 = r.has_sort_index ? ascending(r.sort_index) : 0;
        break;
      default:
        break;
    }
    const std::string_view d = shown(r);
    if (folded.size() + d.size() > std::numeric_limits<uint32_t>::max()) return false;
    k.off = static_cast<uint32_t>(folded.size());
    k.len = static_cast<uint32_t>(d.size());
    for (std::size_t b = 0; b < d.size(); ++b) {
      const auto c = fold_ascii(static_cast<unsigned char>(d[b]));
      if (c == 0) nul_in_title = true;
      folded.push_back(static_cast<char>(c));
      if (b < kHeadBytes) k.head[b / 8] |= uint64_t{c} << (56 - 8 * (b % 8));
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
      int c = std::memcmp(fbase + a.off + kHeadBytes, fbase + b.off + kHeadBytes,
                          std::min(a.len, b.len) - kHeadBytes);
      if (c != 0) return c;
    }
    return a.len == b.len ? 0 : (a.len < b.len ? -1 : 1);
  };
  std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
    if (a.k0 != b.k0) return a.k0 < b.k0;
    if (a.k1 != b.k1) return a.k1 < b.k1;
    if (int c = title_order(a, b)) return c < 0;
    return a.queued < b.queued;
  });
  folded = {};

  // The rows in the answer's order, and each one's parent by its place in
  // it (paths being unique, the parent row found by its text is the only
  // row with that path).
  std::vector<Row> ordered;
  ordered.reserve(keys.size());
  std::vector<int32_t> place;
  std::vector<int32_t> parents;
  if (unique_paths &&
      keys.size() <= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    place.assign(n, -1);
    for (std::size_t q = 0; q < keys.size(); ++q)
      place[listed[keys[q].queued]] = static_cast<int32_t>(q);
    parents.reserve(keys.size());
  }
  for (const SortKey& k : keys) {
    const uint32_t row = listed[k.queued];
    ordered.push_back(rows[row]);
    if (!place.empty()) parents.push_back(parent_row[row] == kNone ? -1 : place[parent_row[row]]);
  }
  keys = {};
  listed = {};
  rows = {};
  place = {};
  parent_row = {};
  sink.take(std::move(text), std::move(ordered), std::move(parents));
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
