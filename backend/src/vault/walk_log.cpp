#include "vault/walk_log.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "common/json.h"
#include "vault/vault_walk.h"

namespace penmoor {

namespace {

std::atomic<unsigned> g_walk_threads{0};

bool add_name(WalkLog& log, WalkLog::Met& m, std::string_view name) {
  if (log.names.size() + name.size() > std::numeric_limits<uint32_t>::max()) {
    log.error = make_error("the vault has too many entries");
    return false;
  }
  m.name = {static_cast<uint32_t>(log.names.size()), static_cast<uint32_t>(name.size())};
  log.names.append(name);
  return true;
}

}  // namespace

unsigned walk_threads() {
  if (unsigned set = g_walk_threads.load()) return set;
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

void set_walk_threads(unsigned threads) { g_walk_threads = threads; }

WalkLog log_walk(const std::string& root) {
  WalkLog log;
  VaultWalk walk(root, WalkDepth::Recursive);
  std::vector<uint32_t> folder_of;  // walk folder serial -> log folder
  while (true) {
    auto next = next_walk_entry(walk);
    if (!next.ok()) {
      log.error = std::move(next).error();
      return log;
    }
    const WalkEntry* e = *next;
    if (!e) {
      log.skipped = walk.skipped();
      return log;
    }
    EntryClass kind = classify_entry(e->name, e->is_dir);
    if (kind == EntryClass::Skip) {
      walk.skip_children();
      continue;
    }
    if (e->dir_serial >= folder_of.size()) folder_of.resize(e->dir_serial + 1, UINT32_MAX);
    if (folder_of[e->dir_serial] == UINT32_MAX) {
      folder_of[e->dir_serial] = static_cast<uint32_t>(log.folders.size());
      log.folders.push_back({*e->dir_path, *e->dir_norm});
    }
    WalkLog::Met m;
    m.folder = folder_of[e->dir_serial];
    if (!add_name(log, m, e->name)) return log;
    m.kind = kind;
    m.is_dir = e->is_dir;
    auto times = file_times_at(*e->dir, e->name, &m.type);
    m.has_times = times.ok();
    if (m.has_times) m.times = *times;
    log.entries.push_back(m);
  }
}

namespace {

// --- The walk on several threads. ------------------------------------------
//
// Each folder is a node, listed and stat'ed whole by one worker, which
// writes down one event per entry of its listing (and the listing's
// failure, if it ends in one). The subfolders to enter become nodes of
// their own, opened by their worker from the parent's still open folder.
// Once every node is done, the events are read in the one-thread walk's
// order; that reading also follows which folders the one-thread walk
// would have closed to stay within its open folders, since closing one
// reads the rest of its listing and meets a failure of that listing early.

// An open folder shared by its own worker and the workers of its
// subfolders, which open them from it (one call at a time).
struct Shared {
  std::mutex mu;
  std::unique_ptr<sys::Folder> dir;
};

enum class Opening { Opened, Vanished, Skipped, Failed };

struct Event {
  enum class Kind : uint8_t { Drop, Skip, Fail, Met, ListFail, TooMany };
  Kind kind = Kind::Drop;
  int err = 0;
  WalkLog::Span name;  // in the node's names
  uint32_t child = UINT32_MAX;
  WalkLog::Met met;
};

struct Node {
  std::string path;
  std::string norm;
  std::string name;               // in the folder above
  std::shared_ptr<Shared> above;  // none for the root
  Opening opening = Opening::Vanished;
  int open_err = 0;
  std::string names;
  std::vector<Event> events;

  std::string_view name_of(const Event& e) const {
    return std::string_view(names).substr(e.name.off, e.name.len);
  }
};

}  // namespace

class ParallelWalk::Impl {
 public:
  Impl(const std::string& root, unsigned threads) {
    auto r = std::make_unique<Node>();
    r->path = root;
    r->norm = normalize_path(lossy_utf8(root));
    stack_.push_back(r.get());
    nodes_.push_back(std::move(r));
    for (unsigned i = 0; i < threads; ++i) {
      try {
        workers_.emplace_back([this] {
          work();
          claim_merge();
        });
      } catch (const std::system_error&) {
        break;  // the thread that finishes the walk does the rest
      }
    }
  }

  ~Impl() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    more_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Walks on with the workers until every folder is done, then reads the
  // events in walk order, unless a worker already did: the first thread
  // to see the walk done puts the events in order, so that the caller's
  // own work meanwhile (reading the stored rows) hides that step too.
  WalkLog finish() {
    work();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
    claim_merge();
    return std::move(log_);
  }

 private:
  void work() {
    while (true) {
      Node* n = nullptr;
      {
        std::unique_lock<std::mutex> lock(mu_);
        more_.wait(lock, [this] { return stop_ || !stack_.empty() || busy_ == 0; });
        if (stop_ || stack_.empty()) return;
        // The newest first: the walk goes down before it goes wide, so few
        // folders wait open for their subfolders.
        n = stack_.back();
        stack_.pop_back();
        ++busy_;
      }
      list(*n);
      bool done = false;
      {
        std::lock_guard<std::mutex> lock(mu_);
        done = --busy_ == 0 && stack_.empty();
      }
      if (done) more_.notify_all();
    }
  }

  // Puts the events in order if the walk is done and no thread has yet.
  void claim_merge() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stop_ || merging_ || !stack_.empty() || busy_ != 0) return;
      merging_ = true;
    }
    log_ = merge();
  }

  uint32_t add_child(Node& n, std::string_view name, const std::shared_ptr<Shared>& here) {
    auto c = std::make_unique<Node>();
    c->path = walk_step::join(n.path, name);
    c->norm = child_norm_path(n.norm, name);
    c->name = std::string(name);
    c->above = here;
    uint32_t id = 0;
    {
      std::lock_guard<std::mutex> lock(mu_);
      id = static_cast<uint32_t>(nodes_.size());
      stack_.push_back(c.get());
      nodes_.push_back(std::move(c));
    }
    more_.notify_one();
    return id;
  }

  // Opens the node's folder, then lists it to its end (or its first
  // failure), stat'ing every entry the walk yields.
  void list(Node& n) {
    auto here = std::make_shared<Shared>();
    if (!n.above) {
      auto dir = sys::current().open_folder(sys::os_path(n.path));
      if (!dir.ok()) {
        // The root of a recursive walk is not an entry; a file there has
        // no contents to yield.
        n.opening = dir.code() == ENOTDIR ? Opening::Vanished : Opening::Failed;
        n.open_err = dir.code();
        return;
      }
      here->dir = std::move(dir).value();
    } else {
      auto dir = [&n] {
        std::lock_guard<std::mutex> lock(n.above->mu);
        return n.above->dir->open_child(n.name);
      }();
      n.above.reset();
      n.open_err = dir.code();
      switch (walk_step::judge_entering(dir.code())) {
        case walk_step::Verdict::Yield:
          break;
        case walk_step::Verdict::Drop:
          n.opening = Opening::Vanished;
          return;
        case walk_step::Verdict::Skip:
          n.opening = Opening::Skipped;
          return;
        case walk_step::Verdict::Fail:
          n.opening = Opening::Failed;
          return;
      }
      here->dir = std::move(dir).value();
    }
    n.opening = Opening::Opened;
    std::string name;
    while (true) {
      Event ev;
      std::unique_lock<std::mutex> lock(here->mu);
      auto next = here->dir->next();
      if (!next.ok()) {
        ev.kind = Event::Kind::ListFail;
        ev.err = next.code();
        n.events.push_back(ev);
        return;
      }
      if (!*next) return;
      name.assign((*next)->name);
      const walk_step::Judged j = walk_step::judge_listed(*here->dir, n.path, name, (*next)->kind);
      ev.err = j.err;
      if (j.verdict == walk_step::Verdict::Yield) {
        ev.met.kind = classify_entry(name, j.is_dir);
        if (ev.met.kind != EntryClass::Skip) {
          ev.kind = Event::Kind::Met;
          ev.met.is_dir = j.is_dir;
          auto times = file_times_at(*here->dir, name, &ev.met.type);
          ev.met.has_times = times.ok();
          if (ev.met.has_times) ev.met.times = *times;
        }
      } else if (j.verdict == walk_step::Verdict::Skip) {
        ev.kind = Event::Kind::Skip;
      } else if (j.verdict == walk_step::Verdict::Fail) {
        ev.kind = Event::Kind::Fail;
      }
      lock.unlock();
      if (ev.kind != Event::Kind::Drop) {
        if (n.names.size() + name.size() > std::numeric_limits<uint32_t>::max()) {
          ev.kind = Event::Kind::TooMany;
          n.events.push_back(ev);
          return;
        }
        ev.name = {static_cast<uint32_t>(n.names.size()), static_cast<uint32_t>(name.size())};
        n.names.append(name);
      }
      if (ev.kind == Event::Kind::Met && ev.met.is_dir) ev.child = add_child(n, name, here);
      n.events.push_back(ev);
      if (ev.kind == Event::Kind::Fail) return;  // the walk ends there
    }
  }

  // --- Reading the events in walk order. -----------------------------------

  struct Frame {
    uint32_t node = 0;
    std::size_t at = 0;   // the next event
    bool open = true;     // as the one-thread walk would hold it
    bool listed = false;  // its listing read whole on closing
  };

  struct Merge {
    explicit Merge(Impl& walk) : w(walk) {}
    Impl& w;
    WalkLog log;
    std::vector<Frame> frames;
    std::size_t open = 0;
    std::vector<uint32_t> folder_of;

    const Node& node(uint32_t id) const { return *w.nodes_[id]; }

    // Closes the shallowest open folder below the top, reading the rest of
    // its listing; false when that meets the listing's failure.
    bool close_shallowest() {
      for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        Frame& f = frames[i];
        if (!f.open) continue;
        if (!f.listed) {
          const Node& n = node(f.node);
          if (!n.events.empty() && n.events.back().kind == Event::Kind::ListFail &&
              f.at < n.events.size()) {
            log.error = walk_step::failure(n.path, n.events.back().err);
            return false;
          }
          f.listed = true;
        }
        f.open = false;
        --open;
        return true;
      }
      return true;
    }

    bool keep_within_limit() {
      while (open > walk_step::kOpenFolders) {
        const std::size_t was = open;
        if (!close_shallowest()) return false;
        if (open == was) break;
      }
      return true;
    }

    // Enters the node; false when the walk ends there.
    bool enter(uint32_t id) {
      const Node& n = node(id);
      switch (n.opening) {
        case Opening::Opened:
          frames.push_back(Frame{id});
          ++open;
          // The root's open comes before the walk holds any other.
          return id == 0 || keep_within_limit();
        case Opening::Vanished:
          return true;
        case Opening::Skipped:
          walk_step::log_skipped(n.path, n.open_err);
          log.skipped.push_back(n.norm);
          return true;
        case Opening::Failed:
          log.error = walk_step::failure(n.path, n.open_err);
          return false;
      }
      return true;
    }

    // Opens again the closed folders down to the top, from the nearest
    // open one above them (or the root).
    bool reopen_top() {
      const std::size_t top = frames.size() - 1;
      std::size_t from = top;
      while (from > 0 && !frames[from - 1].open) --from;
      if (from == 0) {
        frames[0].open = true;
        ++open;
        from = 1;
      }
      for (std::size_t k = from; k <= top; ++k) {
        frames[k].open = true;
        ++open;
        if (!keep_within_limit()) return false;
      }
      return true;
    }

    // One event of the top folder; false when the walk ends there.
    bool take(const Node& n, const Event& ev, uint32_t id) {
      switch (ev.kind) {
        case Event::Kind::Drop:
          return true;
        case Event::Kind::Skip:
          walk_step::log_skipped(walk_step::join(n.path, n.name_of(ev)), ev.err);
          log.skipped.push_back(child_norm_path(n.norm, n.name_of(ev)));
          return true;
        case Event::Kind::Fail:
          log.error = walk_step::failure(walk_step::join(n.path, n.name_of(ev)), ev.err);
          return false;
        case Event::Kind::ListFail:
          log.error = walk_step::failure(n.path, ev.err);
          return false;
        case Event::Kind::TooMany:
          log.error = make_error("the vault has too many entries");
          return false;
        case Event::Kind::Met:
          break;
      }
      if (folder_of[id] == UINT32_MAX) {
        folder_of[id] = static_cast<uint32_t>(log.folders.size());
        log.folders.push_back({n.path, n.norm});
      }
      WalkLog::Met m = ev.met;
      m.folder = folder_of[id];
      if (!add_name(log, m, n.name_of(ev))) return false;
      log.entries.push_back(m);
      return ev.child == UINT32_MAX || enter(ev.child);
    }

    // The log of the walk; a failed one, like the one-thread walk's, lists
    // no skipped entries.
    WalkLog run() {
      if (!walk()) log.skipped.clear();
      return std::move(log);
    }

    bool walk() {
      folder_of.assign(w.nodes_.size(), UINT32_MAX);
      if (!enter(0)) return false;
      while (!frames.empty()) {
        Frame& top = frames.back();
        const uint32_t id = top.node;
        const Node& n = node(id);
        if (top.at == n.events.size()) {
          if (top.open) --open;
          frames.pop_back();
          continue;
        }
        if (!top.open) {
          if (!reopen_top()) return false;
          continue;
        }
        const Event& ev = n.events[top.at++];
        if (!take(n, ev, id)) return false;
      }
      return true;
    }
  };

  WalkLog merge() { return Merge(*this).run(); }

  std::mutex mu_;
  std::condition_variable more_;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::vector<Node*> stack_;
  std::size_t busy_ = 0;
  bool stop_ = false;
  bool merging_ = false;  // a thread took the merge
  WalkLog log_;           // the merge's result
  std::vector<std::thread> workers_;
};

ParallelWalk::ParallelWalk(const std::string& root, unsigned threads)
    : impl_(std::make_unique<Impl>(root, threads)) {}

ParallelWalk::~ParallelWalk() = default;

WalkLog ParallelWalk::finish() { return impl_->finish(); }

WalkLog log_walk_parallel(const std::string& root, unsigned threads) {
  if (threads <= 1) return log_walk(root);
  return ParallelWalk(root, threads - 1).finish();
}

}  // namespace penmoor
