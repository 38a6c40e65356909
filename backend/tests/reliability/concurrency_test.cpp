// Eight workers run a seeded mix of saves, creates, retitles, moves,
// reorders, deletes and restores on one data folder at once, each call
// through the dispatcher on a task thread of its own, as the page's calls
// arrive; now and then a worker lists or reconciles the whole vault. Each
// worker keeps to its own folder, so that its last saved text of every note
// is known. Afterwards a reconcile makes index and disk agree, no call was
// refused for a locked database (no call failed at all), and every note not
// in the trash holds its last saved text under its last title.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "note_meta/note_header.h"
#include "reliability/reliability_support.h"
#include "test_os.h"
#include "test_support.h"

namespace penmoor::testing {
namespace {

class Concurrency : public DataHomeTest {};

// What a worker last wrote to a note: its title and body.
struct NoteState {
  std::string title;
  std::string body;
};

// Holds one thread's view of its notes. live maps each current path to its last saved state, and
// trashed_ keys deleted notes by the path they had before deletion. Every successful rename, move
// or restore rekeys the map with the path the call returns.
class Worker {
 public:
  // Seeding with 1000 plus the id makes each worker's operation sequence repeatable and different
  // from the others'.
  Worker(int id, fs::path data, std::atomic<bool>& stop)
      : id_(id), rng_(1000 + id), data_(std::move(data)), stop_(stop) {
    home_ = data_ / ("worker " + std::to_string(id));
    subs_ = {home_, home_ / "A", home_ / "B"};
  }

  void run() {
    // The worker's folders must exist before any note is created in them; a failure is recorded,
    // not thrown.
    for (const auto& s : subs_) {
      auto r = call("create_directory", Json{{"path", s.string()}});
      if (!r.ok()) fail("create_directory", r.error().text);
    }
    for (int i = 0; i < 6; ++i) create();
    while (!stop_.load()) {
      ++ops;
      // Over 0-99 the split is 35% saves, 10% creates, 10% retitles, 10% moves, 7% reorders, 10%
      // deletes, 10% restores, 5% whole-vault listings and 3% reconciles.
      int pick = static_cast<int>(rng_() % 100);
      if (pick < 35)
        save();
      else if (pick < 45)
        create();
      else if (pick < 55)
        retitle();
      else if (pick < 65)
        move();
      else if (pick < 72)
        reorder();
      else if (pick < 82)
        remove();
      else if (pick < 92)
        restore();
      else if (pick < 97)
        list_all();
      else
        reconcile_all();
    }
  }

  // The test reads live and errors only after the thread is joined. ops is atomic because the main
  // thread polls it while the worker runs.
  std::map<std::string, NoteState> live;
  std::vector<std::string> errors;
  std::atomic<int> ops{0};

 private:
  // Every failure is recorded, with the arguments cut to 200 characters, because the test requires
  // that no call fail.
  Result<Json> invoke(const std::string& name, Json args) {
    auto r = call(name, args);
    if (!r.ok()) fail(name + " " + to_json_text(args).substr(0, 200), r.error().text);
    return r;
  }
  void fail(const std::string& what, const std::string& text) {
    errors.push_back("worker " + std::to_string(id_) + ": " + what + ": " + text);
  }
  // Callers ensure live is not empty; the random value modulo the size picks an entry.
  std::string pick_live() {
    auto it = live.begin();
    std::advance(it, static_cast<long>(rng_() % live.size()));
    return it->first;
  }
  std::string fresh_title() {
    // The serial keeps titles unique within a worker and the id keeps them unique across workers.
    // About one title in three, when the random value is divisible by 3, gets a non-ASCII suffix.
    return "w" + std::to_string(id_) + " n" + std::to_string(++serial_) + (rng_() % 3 ? "" : " ü");
  }

  void create() {
    const fs::path& parent = subs_[rng_() % subs_.size()];
    std::string title = fresh_title();
    auto r = invoke("create_note", Json{{"parent", parent.string()}, {"title", title}});
    // A new note starts with an empty body.
    if (r.ok()) live[(*r)["path"].get<std::string>()] = {title, ""};
  }
  void save() {
    if (live.empty()) return create();
    std::string path = pick_live();
    std::string body = "<p>" + std::to_string(id_) + "/" + std::to_string(++serial_) + "</p>";
    // Bodies are padded with 0 to 7999 'x' characters to vary the write size.
    body += std::string(rng_() % 8000, 'x');
    if (invoke("save_file", Json{{"path", path}, {"content", body}}).ok()) live[path].body = body;
  }
  void retitle() {
    if (live.empty()) return;
    std::string path = pick_live();
    std::string title = fresh_title();
    auto r = invoke("set_title", Json{{"path", path}, {"newTitle", title}});
    if (!r.ok()) return;
    // The state is copied before erasing because set_title returns the note's new path, which
    // becomes the new key.
    NoteState s = live[path];
    s.title = title;
    live.erase(path);
    live[(*r)["path"].get<std::string>()] = s;
  }
  void move() {
    if (live.empty()) return;
    std::string path = pick_live();
    const fs::path& dest = subs_[rng_() % subs_.size()];
    auto r = invoke("move_node", Json{{"path", path}, {"newParent", dest.string()}});
    if (!r.ok()) return;
    NoteState s = live[path];
    live.erase(path);
    // move_node answers the new path as a plain string.
    live[r->get<std::string>()] = s;
  }
  void reorder() {
    auto tree = invoke("read_tree", Json{{"root", home_.string()}});
    if (!tree.ok()) return;
    // read_tree reports parents in normalized form, so the chosen folder is normalized before
    // comparing. The shuffled ids, possibly none, are sent as the new order.
    const std::string parent = normalize_path((subs_[rng_() % subs_.size()]).string());
    std::vector<int64_t> ids;
    for (const auto& n : *tree)
      if (n["parent"].is_string() && n["parent"].get<std::string>() == parent)
        ids.push_back(n["id"].get<int64_t>());
    std::shuffle(ids.begin(), ids.end(), rng_);
    (void)invoke("reorder_children", Json{{"parent", parent}, {"orderedIds", ids}});
  }
  void remove() {
    // Deletion keeps at least three live notes, so the other operations still have notes to pick.
    if (live.size() < 3) return;
    std::string path = pick_live();
    if (invoke("delete_file", Json{{"path", path}}).ok()) {
      trashed_[path] = live[path];
      live.erase(path);
    }
  }
  void restore() {
    if (trashed_.empty()) return;
    auto listing = invoke("list_trash", Json::object());
    if (!listing.ok()) return;
    for (const auto& item : *listing) {
      // The trash listing covers every worker, so only an item whose original path this worker
      // deleted is restored, and at most one per call.
      auto it = trashed_.find(item["original_path"].get<std::string>());
      if (it == trashed_.end()) continue;
      auto r = invoke("restore_trash_item", Json{{"id", item["id"]}});
      if (r.ok()) {
        live[r->get<std::string>()] = it->second;
        trashed_.erase(it);
      }
      return;
    }
    // Reached only when trashed_ is not empty yet none of its entries appears in the listing.
    fail("restore", "none of this worker's trashed notes is listed");
  }
  void list_all() { (void)invoke("read_tree", Json{{"root", data_.string()}}); }
  void reconcile_all() { (void)invoke("reconcile_tree", Json{{"root", data_.string()}}); }

  int id_;
  std::mt19937_64 rng_;
  fs::path data_, home_;
  std::vector<fs::path> subs_;
  std::atomic<bool>& stop_;
  std::map<std::string, NoteState> trashed_;
  int serial_ = 0;
};

TEST_F(Concurrency, EightWorkersKeepIndexDiskAndContentsInStep) {
  const auto duration = std::chrono::seconds(long_run() ? 120 : 12);
  // Each worker makes at least this many calls, however long a slow machine
  // takes for them: the run ends once both the time and the calls are done.
  constexpr int kCallsEach = 20;
  const fs::path data = data_dir();
  ASSERT_TRUE(call("get_base_dir_path").ok());
  std::atomic<bool> stop{false};
  std::vector<std::unique_ptr<Worker>> workers;
  for (int i = 0; i < 8; ++i) workers.push_back(std::make_unique<Worker>(i, data, stop));
  std::vector<std::thread> threads;
  for (auto& w : workers) threads.emplace_back([&w] { w->run(); });
  const auto started = std::chrono::steady_clock::now();
  auto all_ran = [&] {
    for (auto& w : workers)
      if (w->ops.load() < kCallsEach) return false;
    return true;
  };
  // The run ends only once the time has passed and every worker has made at least kCallsEach
  // calls.
  while (std::chrono::steady_clock::now() - started < duration || !all_ran())
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop = true;
  for (auto& t : threads) t.join();
  const auto took =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);

  int ops = 0;
  for (auto& w : workers) {
    ops += w->ops.load();
    for (const auto& e : w->errors) ADD_FAILURE() << e;
  }
  EXPECT_GE(ops, 8 * kCallsEach) << "the workers hardly ran";

  // A final reconcile must bring the index listing into agreement with the files on disk.
  ASSERT_TRUE(call("reconcile_tree", Json{{"root", data.string()}}).ok());
  std::string error;
  const auto listed = listed_paths(data, &error);
  ASSERT_TRUE(error.empty()) << error;
  const auto on_disk = disk_paths(data);
  EXPECT_EQ(listed, on_disk);
  for (auto& w : workers) {
    for (const auto& [path, state] : w->live) {
      EXPECT_TRUE(on_disk.count(path)) << path << " is gone";
      std::string text = read_all(path);
      EXPECT_EQ(std::string(note_body(text)), state.body) << path;
      auto header = parse_note_header(text);
      ASSERT_TRUE(header.has_value()) << path;
      EXPECT_EQ(header->title, state.title) << path;
    }
  }
  // The index database must still pass its integrity check after the concurrent run.
  EXPECT_EQ(integrity_check(data / kIndexDbName), "ok");
  std::cout << "[ concurrency ] " << ops << " calls in " << took.count() << " s\n";
}

}  // namespace
}  // namespace penmoor::testing
