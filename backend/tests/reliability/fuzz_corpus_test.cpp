// Replays the committed fuzz corpus (seeds and every input that once broke
// a property) through the fuzz bodies under the ordinary test build, so a
// fixed crash stays fixed without a clang build.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

static std::string g_fuzz_input;
#define PENMOOR_FUZZ_FAIL(msg) ADD_FAILURE() << "property broken on " << g_fuzz_input << ": " << msg
#include "../fuzz/fuzz_bodies.h"

namespace penmoor::testing {
namespace {

using Body = void (*)(const uint8_t*, size_t);

struct Target {
  const char* name;
  Body body;
};

void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }

const Target kTargets[] = {
    {"note_header", fuzz::note_header},   {"trash_manifest", fuzz::trash_manifest},
    {"sanitizer", fuzz::sanitizer},       {"paths", fuzz::paths},
    {"command_args", fuzz::command_args},
};

fs::path corpus_root() {
  return fs::path(__FILE__).parent_path() / ".." / ".." / "fuzz" / "corpus";
}

class FuzzCorpus : public DataHomeTest, public ::testing::WithParamInterface<Target> {};

TEST_P(FuzzCorpus, EveryCommittedInputKeepsItsProperties) {
  const Target& t = GetParam();
  const fs::path dir = corpus_root() / t.name;
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  std::vector<fs::path> inputs;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) inputs.push_back(e.path());
  ASSERT_FALSE(inputs.empty());
  // The command body moves into a sandbox folder of its own.
  const fs::path cwd = fs::current_path();
  const char* xdg = getenv("XDG_DATA_HOME");
  const std::string saved_xdg = xdg ? xdg : "";
  for (const auto& p : inputs) {
    g_fuzz_input = p.string();
    std::string bytes = read_all(p);
    t.body(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  fs::current_path(cwd);
  setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace penmoor::testing
