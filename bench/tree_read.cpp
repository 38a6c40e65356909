// read_tree in the back end, without a process or a pipe around it: opens
// the index as the commands do, then times the listing of ROOT in the order
// at ORDER in ORDER_OPTIONS, as the page's columns or as the CLI's JSON,
// REPEAT times, printing the seconds of each read and the answer's bytes;
// with OUT, the last answer is written there too, so that two builds'
// answers can be compared byte for byte.
//   tree_read DB ROOT ORDER columns|json [REPEAT [OUT]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/index_db.h"
#include "db/sort_order.h"
#include "fs_commands/tree.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: tree_read DB ROOT ORDER columns|json [REPEAT [OUT]]\n");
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
    if (mode == "columns") {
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
