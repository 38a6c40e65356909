// read_tree in the back end, without a process or a pipe around it: opens
// the index as the commands do, then times the listing of ROOT in the order
// at ORDER in ORDER_OPTIONS, as the page's columns or as the CLI's JSON,
// REPEAT times, printing the seconds of each read and the answer's bytes;
// with OUT, the last answer is written there too, so that two builds'
// answers can be compared byte for byte. Beside them, how much of the
// listing is SQLite's own: `step` steps the listing's scan of the table
// without reading a value, `values` also reads every value once as the
// listing does (through sqlite3_column_value), each timed the same way.
//   tree_read DB ROOT ORDER columns|json|step|values [REPEAT [OUT]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "db/index_db.h"
#include "db/sort_order.h"
#include "fs_commands/tree.h"

namespace {

// The listing's scan of the table, each row stepped to and, with
// `values`, each value read once and its text's bytes touched; the rows
// met (printed in place of the answer's bytes), or nothing on a failure.
std::optional<std::size_t> scan_only(penmoor::db::Connection& c, bool values) {
  auto st = c.prepare(
      "SELECT id, path, title, is_dir, parent, accent_color, display_title, modified_at, "
      "created_at, sort_index\nFROM penmoornotes ORDER BY id");
  if (!st.ok()) return std::nullopt;
  sqlite3_stmt* s = st->handle();
  std::size_t rows = 0;
  unsigned sum = 0;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    ++rows;
    if (!values) continue;
    for (int k = 0; k < 10; ++k) {
      sqlite3_value* v = sqlite3_column_value(s, k);
      if (sqlite3_value_type(v) == SQLITE_TEXT) {
        const unsigned char* t = sqlite3_value_text(v);
        const int n = sqlite3_value_bytes(v);
        if (t && n > 0) sum += t[0] + t[n - 1];
      } else {
        sum += static_cast<unsigned>(sqlite3_value_int64(v));
      }
    }
  }
  if (rc != SQLITE_DONE) return std::nullopt;
  static volatile unsigned kept;  // so that the reads are not left out
  kept = sum;
  return rows + kept * 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: tree_read DB ROOT ORDER columns|json|step|values [REPEAT [OUT]]\n");
    return 2;
  }
  const std::string root = argv[2];
  const penmoor::VaultPath root_path = penmoor::VaultPath::from_sent(root);
  const std::string mode = argv[4];
  const int repeat = argc > 5 ? std::atoi(argv[5]) : 1;
  auto c = penmoor::open_index_db(argv[1]);
  if (!c.ok()) {
    std::fprintf(stderr, "tree_read: cannot open the index\n");
    return 1;
  }
  penmoor::CURRENT_ORDER().set(static_cast<std::size_t>(std::atoi(argv[3])));
  std::string answer;
  for (int i = 0; i < repeat; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    if (mode == "step" || mode == "values") {
      auto scanned = scan_only(*c, mode == "values");
      if (!scanned) return 1;
      answer.assign(*scanned, ' ');
    } else if (mode == "columns") {
      auto form = penmoor::read_tree_columns_impl(*c, root_path);
      if (!form.ok()) return 1;
      answer = std::move(form->bytes);
    } else {
      auto json = penmoor::read_tree_impl(*c, root_path);
      if (!json.ok()) return 1;
      answer = std::move(*json);
    }
    const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
    std::printf("%.6f %zu\n", dt.count(), answer.size());
  }
  if (argc > 6) {
    std::FILE* f = std::fopen(argv[6], "wb");
    if (!f || std::fwrite(answer.data(), 1, answer.size(), f) != answer.size() ||
        std::fclose(f) != 0) {
      std::fprintf(stderr, "tree_read: cannot write %s\n", argv[6]);
      return 1;
    }
  }
  return 0;
}
