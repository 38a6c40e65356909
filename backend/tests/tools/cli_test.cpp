// The headless runner's contract, through the real binary.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>
#include <string>

#include "common/json.h"
#include "test_os.h"
#include "test_support.h"

namespace penmoor {
namespace {

struct Run {
  int exit_code;
  std::string out;
};

// Runs the CLI with a shell command line; stderr is folded into the output
// when `with_stderr` is set.
Run run_cli(const std::string& args, const std::string& stdin_text = "", bool with_stderr = false) {
  testing::TempDir io;
  auto in = io.path() / "in";
  testing::write_all(in, stdin_text);
  std::string cmd = std::string("'") + PENMOOR_CLI_PATH + "' " + args + " < '" + in.string() + "'" +
                    (with_stderr ? " 2>&1" : " 2>/dev/null");
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
#ifdef _WIN32
  return {st, out};
#else
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
#endif
}

class CliTest : public testing::DataHomeTest {
 protected:
  // The command lines are written for a POSIX shell (its quoting and
  // redirections); under Windows the CLI is compared command by command
  // with the Linux build instead (scripts/compare_cli.sh).
  void SetUp() override {
    PENMOOR_SKIP_ON_WINDOWS("the command lines are written for a POSIX shell");
    DataHomeTest::SetUp();
  }
};

TEST_F(CliTest, OneCallPrintsResultOrError) {
  auto ok = run_cli("get_base_dir_path");
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_EQ(ok.out, to_json_text(Json(data_dir().string())) + "\n");

  auto bad_args = run_cli("read_tree '{\"root\": 5}'", "", true);
  EXPECT_EQ(bad_args.exit_code, 1);
  EXPECT_NE(bad_args.out.find("`root`"), std::string::npos) << bad_args.out;

  auto unknown = run_cli("no_such_command", "", true);
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE(unknown.out.find("not found"), std::string::npos) << unknown.out;

  EXPECT_EQ(run_cli("get_base_dir_path 'not json'").exit_code, 1);
}

TEST_F(CliTest, BatchAnswersEveryLineInOrder) {
  auto r = run_cli("--batch",
                   "{\"cmd\":\"get_base_dir_path\"}\n"
                   "not json\n"
                   "{\"cmd\":\"read_tree\",\"args\":{}}\n"
                   "[1,2]\n"
                   "{\"cmd\":\"get_base_dir_path\",\"args\":{}}\n");
  EXPECT_EQ(r.exit_code, 0);
  std::vector<Json> lines;
  size_t start = 0;
  while (start < r.out.size()) {
    size_t end = r.out.find('\n', start);
    auto parsed = parse_json(r.out.substr(start, end - start));
    ASSERT_TRUE(parsed.ok()) << r.out;
    lines.push_back(parsed.value());
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[0]["ok"], Json(data_dir().string()));
  EXPECT_TRUE(lines[1].contains("err"));
  EXPECT_TRUE(lines[2].contains("err"));
  EXPECT_TRUE(lines[3].contains("err"));
  EXPECT_TRUE(lines[4].contains("ok"));
}

TEST_F(CliTest, DeepLinesAreRefusedAndTheBatchGoesOn) {
  // 70,000 levels once ended the process on the stack's guard page.
  const std::string deep(70'000, '[');
  const std::string closed = deep + std::string(70'000, ']');
  auto r = run_cli("--batch", "{\"cmd\":\"get_base_dir_path\",\"args\":{\"x\":" + closed + "}}\n" +
                                  closed + "\n{\"cmd\":\"get_base_dir_path\"}\n");
  EXPECT_EQ(r.exit_code, 0);
  const std::string refused = "{\"err\":\"malformed line: JSON nests deeper than 512 levels\"}\n";
  EXPECT_EQ(r.out,
            refused + refused + "{\"ok\":" + to_json_text(Json(data_dir().string())) + "}\n");

  // One command's arguments pass the same reader.
  auto one =
      run_cli("get_base_dir_path '{\"x\":" + std::string(600, '[') + std::string(600, ']') + "}'",
              "", true);
  EXPECT_EQ(one.exit_code, 1);
  EXPECT_EQ(one.out, "invalid JSON arguments: JSON nests deeper than 512 levels\n");
}

}  // namespace
}  // namespace penmoor
