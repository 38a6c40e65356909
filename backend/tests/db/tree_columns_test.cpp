// The page's tree columns as the writer encodes them: each kind of
// reference, the strings as a JSON reader gets them, the numbers as
// doubles, and the layout the page's decoder reads.
#include "db/tree_columns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "db/tree_listing.h"

namespace penmoor {
namespace {

using namespace tree_columns;

// The columns read back as the page's decoder reads them.
struct Decoded {
  uint32_t rows = 0;
  std::vector<double> id, modified, created, sort;
  std::vector<int32_t> parent, name, title, display, accent;
  std::vector<uint8_t> is_dir;
  std::vector<std::string> strings;
  std::string names;
};

Decoded decode(const std::string& b) {
  Decoded d;
  auto u32 = [&](std::size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  EXPECT_EQ(b.substr(0, 4), "PMTC");
  EXPECT_EQ(u32(4), kVersion);
  d.rows = u32(8);
  const uint32_t strings = u32(12), name_bytes = u32(16), string_bytes = u32(20);
  EXPECT_EQ(b.substr(24, 8), std::string(8, '\0'));
  std::size_t at = kHeaderBytes;
  auto take = [&](auto& into, std::size_t n) {
    into.resize(n);
    if (n > 0) std::memcpy(into.data(), b.data() + at, n * sizeof(into[0]));
    at += n * sizeof(into[0]);
  };
  for (auto* c : {&d.id, &d.modified, &d.created, &d.sort}) {
    EXPECT_EQ(at % 8, 0u);
    take(*c, d.rows);
  }
  for (auto* c : {&d.parent, &d.name, &d.title, &d.display, &d.accent}) take(*c, d.rows);
  take(d.is_dir, d.rows);
  EXPECT_EQ(b.substr(at, (4 - at % 4) % 4), std::string((4 - at % 4) % 4, '\0'));
  at += (4 - at % 4) % 4;
  std::vector<int32_t> lengths;
  take(lengths, strings);
  for (int32_t len : lengths) {
    d.strings.push_back(b.substr(at, static_cast<std::size_t>(len)));
    at += static_cast<std::size_t>(len);
  }
  EXPECT_EQ(at + name_bytes, b.size());
  d.names = b.substr(at);
  (void)string_bytes;
  return d;
}

std::string string_at(const Decoded& d, int32_t ref) {
  const int64_t k = kString - ref;
  EXPECT_GE(k, 0);
  EXPECT_LT(k, static_cast<int64_t>(d.strings.size()));
  return k >= 0 && k < static_cast<int64_t>(d.strings.size()) ? d.strings[k] : "";
}

struct Row {
  Row(std::string p, std::string t, std::optional<std::string> up,
      std::optional<std::string> colour = std::nullopt,
      std::optional<std::string> shown = std::nullopt, bool dir = false)
      : path(std::move(p)),
        title(std::move(t)),
        parent(std::move(up)),
        accent(std::move(colour)),
        display(std::move(shown)),
        is_dir(dir) {}
  std::string path, title;
  std::optional<std::string> parent, accent, display;
  bool is_dir = false;
  int64_t id = 1, modified = 0, created = 0;
  std::optional<int64_t> sort;

  NoteNodeView view() const {
    auto opt = [](const std::optional<std::string>& s) {
      return s ? std::optional<std::string_view>(*s) : std::nullopt;
    };
    return NoteNodeView{id,          path,         title,    is_dir,  opt(parent),
                        opt(accent), opt(display), modified, created, sort};
  }
};

Decoded encode(const std::vector<Row>& rows) {
  TreeColumnsWriter w;
  w.expect(rows.size(), 0);
  for (const Row& r : rows) w.add(r.view());
  auto form = w.finish();
  EXPECT_TRUE(form.ok()) << form.error().text;
  return decode(form.ok() ? form->bytes : std::string());
}

TEST(TreeColumns, NoRowsIsTheHeaderAlone) {
  TreeColumnsWriter w;
  auto form = w.finish();
  ASSERT_TRUE(form.ok());
  EXPECT_EQ(form->bytes.size(), kHeaderBytes);
  EXPECT_EQ(decode(form->bytes).rows, 0u);
}

TEST(TreeColumns, EachStringIsReferredToByWhatItCanBeDerivedFrom) {
  const std::vector<Row> rows = {
      // 0: a note below a folder listed after it; its title begins its name.
      {"/v/A/n.penm", "n", "/v/A", std::nullopt, "Shown"},
      // 1: a folder below the root (no row): the root is a string.
      {"/v/A", "A", "/v", std::nullopt, std::nullopt, true},
      // 2: the same root, the same string.
      {"/v/B", "B", "/v", std::nullopt, "B", true},
      // 3: a path that is not the parent's + "/" + a name.
      {"/elsewhere/x", "x", "/v", std::nullopt, "x"},
      // 4: a title that is a prefix of a name past ASCII, a colour.
      {"/v/\xC3\xA9\xF0\x9F\x99\x82.penm", "\xC3\xA9\xF0\x9F\x99\x82", "/v", "coral", "d"},
      // 5: a title that is not the name's, the same colour.
      {"/v/C.penm", "Other", "/v", "coral", "Other"},
      // 6: a path that ends in the separator: an empty name.
      {"/v/A/", "", "/v/A", "", ""},
      // 7: no parent.
      {"p", "p", std::nullopt, std::nullopt, "p"},
      // 8: the parent is the row itself.
      {"/v/self", "self", "/v/self", std::nullopt, "self"},
  };
  const Decoded d = encode(rows);
  ASSERT_EQ(d.rows, rows.size());
  struct Expect {
    int32_t parent;  // a row, kNull, or (with a text) a string
    const char* parent_text;
    int32_t name;  // bytes of the name, or (with a text) a string
    const char* name_text;
    int32_t title;
    const char* title_text;
    int32_t display;
    const char* display_text;
  };
  const Expect want[] = {
      {1, nullptr, 6, nullptr, 1, nullptr, kString, "Shown"},
      {kString, "/v", 1, nullptr, 1, nullptr, kSameAsTitle, nullptr},
      {kString, "/v", 1, nullptr, 1, nullptr, kSameAsTitle, nullptr},
      {kString, "/v", kString, "/elsewhere/x", kString, "x", kSameAsTitle, nullptr},
      {kString, "/v", 11, nullptr, 6, nullptr, kString, "d"},
      {kString, "/v", 6, nullptr, kString, "Other", kSameAsTitle, nullptr},
      {1, nullptr, 0, nullptr, 0, nullptr, kSameAsTitle, nullptr},
      {kNull, nullptr, kString, "p", kString, "p", kSameAsTitle, nullptr},
      {8, nullptr, kString, "/v/self", kString, "self", kSameAsTitle, nullptr},
  };
  std::string names;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    const Expect& e = want[r];
    auto check = [&](int32_t got, int32_t ref, const char* text) {
      if (text == nullptr) {
        EXPECT_EQ(got, ref);
      } else {
        EXPECT_LE(got, kString);
        EXPECT_EQ(string_at(d, got), text);
      }
    };
    check(d.parent[r], e.parent, e.parent_text);
    check(d.name[r], e.name, e.name_text);
    check(d.title[r], e.title, e.title_text);
    check(d.display[r], e.display, e.display_text);
    if (d.name[r] >= 0) names += rows[r].path.substr(rows[r].path.size() - d.name[r]);
  }
  EXPECT_EQ(d.names, names);
  // A root and a colour repeated are sent once; the other strings as they come.
  EXPECT_EQ(d.parent[1], d.parent[2]);
  EXPECT_EQ(d.accent[4], d.accent[5]);
  EXPECT_EQ(string_at(d, d.accent[4]), "coral");
  EXPECT_EQ(string_at(d, d.accent[6]), "");
  EXPECT_EQ(d.accent[0], kNull);
  EXPECT_EQ(d.is_dir, (std::vector<uint8_t>{0, 1, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(TreeColumns, StringsAreWhatAJsonReaderGetsAndNumbersTheDoublesItReads) {
  std::vector<Row> rows = {
      {"/v/A\xFF"
       "B.penm",
       "A\xFF"
       "B",
       "/v", "\xC3"},
      {std::string("/v/nul\0x.penm", 13), std::string("nul\0x", 5), "/v"},
  };
  rows[0].id = std::numeric_limits<int64_t>::max();
  rows[0].modified = std::numeric_limits<int64_t>::min();
  rows[0].created = -1;
  rows[0].sort = int64_t{9007199254740993};
  rows[1].id = 7;
  rows[1].created = 1700000000123;
  // The JSON of the same rows, read back: the oracle for every string and number.
  JsonListing json;
  for (const Row& r : rows) json.add(r.view());
  auto nodes = parse_json(json.finish());
  ASSERT_TRUE(nodes.ok());
  const Decoded d = encode(rows);
  std::size_t names_at = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    const Json& n = (*nodes)[r];
    EXPECT_EQ(d.id[r], n["id"].get<double>());
    EXPECT_EQ(d.modified[r], n["modified_at"].get<double>());
    EXPECT_EQ(d.created[r], n["created_at"].get<double>());
    if (n["sort_index"].is_null())
      EXPECT_TRUE(std::isnan(d.sort[r]));
    else
      EXPECT_EQ(d.sort[r], n["sort_index"].get<double>());
    ASSERT_GE(d.name[r], 0);
    const std::string name = d.names.substr(names_at, static_cast<std::size_t>(d.name[r]));
    names_at += name.size();
    EXPECT_EQ(string_at(d, d.parent[r]) + "/" + name, n["path"].get<std::string>());
    ASSERT_GE(d.title[r], 0);
    EXPECT_EQ(name.substr(0, static_cast<std::size_t>(d.title[r])), n["title"].get<std::string>());
    EXPECT_EQ(d.display[r], kSameAsTitle);  // none: the title, as the JSON writes it
    if (n["accent_color"].is_null())
      EXPECT_EQ(d.accent[r], kNull);
    else
      EXPECT_EQ(string_at(d, d.accent[r]), n["accent_color"].get<std::string>());
  }
  EXPECT_NE(d.names.find("\xEF\xBF\xBD"), std::string::npos);  // U+FFFD
  EXPECT_EQ(d.id[0], 9223372036854775807.0);
  EXPECT_EQ(d.sort[0], 9007199254740992.0);  // 2^53 + 1 to the nearest double
}

// The parents' table: every path found at its row and nothing else, also
// once the probes wrap around the end of the table; a path met again keeps
// its first row; no rows at all finds nothing.
TEST(TreeColumns, PathIndexFindsEachPathAtItsFirstRow) {
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{5000}}) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < n; ++i) paths.push_back("/a/" + std::to_string(i));
    PathIndex index(n + 1);
    for (std::size_t i = 0; i < n; ++i) index.add(paths[i], static_cast<uint32_t>(i));
    if (n > 0) index.add(paths[0], static_cast<uint32_t>(n));  // again, at a later row
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(index.find(paths[i]), i) << paths[i];
    EXPECT_EQ(index.find("/a/" + std::to_string(n)), std::nullopt);
    EXPECT_EQ(index.find(""), std::nullopt);
    EXPECT_EQ(index.find("/a"), std::nullopt);
  }
}

}  // namespace
}  // namespace penmoor
