// Saves killed at random moments: a penmoor-cli --batch child saves notes in
// a loop (random sizes; the first save of each note in each child takes a
// snapshot) and is killed with SIGKILL mid-stream. After every kill each
// note holds exactly one of the texts it may hold, header whole, its
// snapshots hold earlier texts of it, the listing shows no temporary file
// after a reconcile, and the index passes its integrity check.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "note_meta/note_header.h"
#include "reliability/reliability_support.h"
#include "snapshots/snapshot_store.h"
#include "test_os.h"
#include "test_support.h"

namespace penmoor::testing {
namespace {

// In a folder in memory where the system has one: a killed process leaves
// what it wrote to the system's caches, so what a kill can leave is the same
// as on a disk, and the syncs of every save, most of the time on a disk (and
// many times more on a busy one), cost nothing.
class CrashSafety : public DataHomeTest {
 protected:
  CrashSafety() : DataHomeTest("/dev/shm") {}
};

#ifndef _WIN32

std::string random_body(std::mt19937_64& rng, size_t id) {
  // Mostly small notes, now and then a large one so that a kill lands in
  // the middle of a write.
  std::uniform_int_distribution<int> pick(0, 9);
  size_t size = pick(rng) < 8 ? std::uniform_int_distribution<size_t>(0, 16 * 1024)(rng)
                              : std::uniform_int_distribution<size_t>(64 * 1024, 512 * 1024)(rng);
  std::string body = "<p>save " + std::to_string(id) + "</p>";
  const char* words[] = {"alpha ", "beta ", "gamma ", "<b>delta</b> ", "café ", "\xe6\x9d\xb1 "};
  while (body.size() < size) body += words[rng() % 6];
  return body;
}

TEST_F(CrashSafety, KilledSavesLeaveOldOrNewTextAndACleanIndex) {
  const int kills = long_run() ? 1200 : 300;
  const fs::path data = data_dir();
  fs::create_directories(data / "Folder");
  ASSERT_TRUE(call("reconcile_tree", Json{{"root", data.string()}}).ok());

  constexpr int kNotes = 6;
  std::vector<fs::path> notes;
  std::vector<std::string> titles;
  // The texts each note may hold: index 0 is the last one known to be on
  // disk; the rest were sent but not answered before the kill.
  std::vector<std::set<std::string>> history(kNotes);
  std::vector<std::string> current(kNotes);
  for (int i = 0; i < kNotes; ++i) {
    fs::path folder = i % 2 ? data / "Folder" : data;
    titles.push_back("Note \"" + std::to_string(i) + "\" > <tricky>");
    auto made = call("create_note", Json{{"parent", folder.string()}, {"title", titles.back()}});
    ASSERT_TRUE(made.ok()) << made.error().text;
    notes.emplace_back((*made)["path"].get<std::string>());
    current[i] = read_all(notes.back());
    ASSERT_EQ(current[i], build_note_text(titles[i], ""));
    history[i].insert(current[i]);
  }

  std::mt19937_64 rng(20261216);
  size_t save_id = 0;
  int landed_mid_stream = 0;
  for (int round = 0; round < kills; ++round) {
    Child child = Child::spawn({PENMOOR_CLI_PATH, "--batch"});
    // A stream of saves, answered in order.
    struct Sent {
      int note;
      std::string text;
    };
    std::vector<Sent> sent;
    std::string stream;
    int count = std::uniform_int_distribution<int>(1, 12)(rng);
    for (int k = 0; k < count; ++k) {
      int i = static_cast<int>(rng() % kNotes);
      std::string body = random_body(rng, ++save_id);
      stream += batch_line("save_file", Json{{"path", notes[i].string()}, {"content", body}});
      sent.push_back({i, build_note_text(titles[i], body)});
    }
    child.send(stream);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 6000)(rng)));
    child.kill_now();
    child.wait();
    std::vector<std::string> answers = child.ready_lines();
    ASSERT_LE(answers.size(), sent.size());
    if (answers.size() < sent.size()) ++landed_mid_stream;

    // Answered saves are on disk; each later one may or may not be.
    std::vector<std::set<std::string>> allowed(kNotes);
    for (int i = 0; i < kNotes; ++i) allowed[i].insert(current[i]);
    for (size_t k = 0; k < sent.size(); ++k) {
      if (k < answers.size()) {
        ASSERT_EQ(answers[k], "{\"ok\":null}") << "round " << round;
        allowed[sent[k].note] = {sent[k].text};
      } else {
        allowed[sent[k].note].insert(sent[k].text);
      }
    }
    for (int i = 0; i < kNotes; ++i) {
      std::string now = read_all(notes[i]);
      ASSERT_TRUE(allowed[i].count(now)) << "round " << round << ": " << notes[i] << " holds "
                                         << now.size() << " bytes that were never saved whole";
      auto header = parse_note_header(now);
      ASSERT_TRUE(header.has_value()) << "round " << round;
      EXPECT_EQ(header->title, titles[i]);
      current[i] = now;
      for (const auto& s : sent)
        if (s.note == i) history[i].insert(s.text);
    }
  }

  // Once at the end (it reads every snapshot): each snapshot is a whole
  // earlier text of its note.
  for (int i = 0; i < kNotes; ++i) {
    auto dir = snapshot_dir(data, notes[i].string());
    ASSERT_TRUE(dir.ok());
    int files = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(*dir, ec)) {
      if (is_temp_file_name(e.path().filename().string())) continue;
      ++files;
      EXPECT_TRUE(history[i].count(read_all(e.path()))) << e.path();
    }
    EXPECT_GT(files, 0) << "no snapshot was ever taken of " << notes[i];
    EXPECT_LE(files, static_cast<int>(kSnapshotsKept) + 1);
  }

  ASSERT_TRUE(call("reconcile_tree", Json{{"root", data.string()}}).ok());
  std::string error;
  auto listed = listed_paths(data, &error);
  ASSERT_TRUE(error.empty()) << error;
  for (const auto& p : listed)
    EXPECT_FALSE(is_temp_file_name(fs::path(p).filename().string())) << p;
  EXPECT_EQ(listed, disk_paths(data));
  EXPECT_EQ(integrity_check(data / kIndexDbName), "ok");
  // Most kills should land while saves were still coming, or the test
  // only ever killed an idle child.
  EXPECT_GT(landed_mid_stream, kills / 4);
}

// The index itself survives kills in the middle of its writes: a child
// reconciling a changing folder is killed again and again.
TEST_F(CrashSafety, KilledReconcilesLeaveAConsistentIndex) {
  const int kills = long_run() ? 400 : 60;
  const fs::path data = data_dir();
  for (int f = 0; f < 20; ++f)
    for (int n = 0; n < 40; ++n)
      write_all(data / ("F" + std::to_string(f)) / ("n" + std::to_string(n) + ".penm"),
                build_note_text("T" + std::to_string(n), "<p>x</p>"));
  std::mt19937_64 rng(7);
  const std::string line = batch_line("reconcile_tree", Json{{"root", data.string()}});
  for (int round = 0; round < kills; ++round) {
    // Change the disk a little so each reconcile has rows to write.
    fs::path victim =
        data / ("F" + std::to_string(rng() % 20)) / ("n" + std::to_string(rng() % 40) + ".penm");
    std::error_code ec;
    if (fs::exists(victim))
      fs::remove(victim, ec);
    else
      write_all(victim, build_note_text("back", ""));
    Child child = Child::spawn({PENMOOR_CLI_PATH, "--batch"});
    child.send(line + line + line);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 8000)(rng)));
    child.kill_now();
    child.wait();
    ASSERT_EQ(integrity_check(data / kIndexDbName), "ok") << "round " << round;
  }
  ASSERT_TRUE(call("reconcile_tree", Json{{"root", data.string()}}).ok());
  EXPECT_EQ(listed_paths(data), disk_paths(data));
}

#else
TEST_F(CrashSafety, KilledSavesLeaveOldOrNewTextAndACleanIndex) { GTEST_SKIP() << kNoFork; }
TEST_F(CrashSafety, KilledReconcilesLeaveAConsistentIndex) { GTEST_SKIP() << kNoFork; }
#endif

}  // namespace
}  // namespace penmoor::testing
