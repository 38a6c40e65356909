// A recursive vault walk written down as it went: every entry a listing
// indexes (a folder or a note, classify_entry), with its stat, in walk
// order; the entries skipped as unreachable; and the walk's failure, if
// any, after the entries met before it. It lets the stored rows be read
// while the disk is walked, and the disk be walked on several threads.
//
// log_walk_parallel lists and stats the folders on a few threads and then
// puts their results in the order of the one-thread walk (log_walk): the
// same entries, the same stats, the same "Skipped" lines on standard error
// in the same order (only those met before a failure), the same failure.
// Each folder is opened from its open parent, a link never followed, as
// the one-thread walk does; the folders held open are those being listed
// and those whose subfolders wait to be opened.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "system/system.h"
#include "vault/note_names.h"
#include "vault/paths.h"

namespace penmoor {

struct WalkLog {
  struct Folder {
    std::string path;  // as the system spells it
    std::string norm;  // normalised
  };
  struct Span {
    uint32_t off = 0;
    uint32_t len = 0;
  };
  struct Met {
    uint32_t folder = 0;  // in `folders`
    Span name;            // in `names`
    EntryClass kind = EntryClass::Skip;
    bool is_dir = false;
    bool has_times = false;  // the stat (links followed) succeeded
    sys::FileKind type = sys::FileKind::Other;
    FileTimes times;
  };
  std::vector<Folder> folders;  // those holding an entry of `entries`
  std::string names;
  std::vector<Met> entries;
  std::vector<std::string> skipped;  // normalised, as VaultWalk::skipped()
  std::optional<ErrorText> error;

  std::string_view name(const Met& m) const {
    return std::string_view(names).substr(m.name.off, m.name.len);
  }
};

// The walk below `root` on this thread, through VaultWalk.
WalkLog log_walk(const std::string& root);

// The same walk with `threads` workers started at once; the thread that
// calls finish() joins them and then puts their results in order. With no
// worker (none asked for, or none could be made) finish() walks alone.
class ParallelWalk {
 public:
  ParallelWalk(const std::string& root, unsigned threads);
  ~ParallelWalk();  // stops and joins the workers of an unfinished walk
  ParallelWalk(const ParallelWalk&) = delete;
  ParallelWalk& operator=(const ParallelWalk&) = delete;

  WalkLog finish();  // once

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// The walk on `threads` threads in all, this one among them (1: log_walk).
WalkLog log_walk_parallel(const std::string& root, unsigned threads);

// The threads a walk of the whole vault uses: the machine's cores, at most
// 8, unless set_walk_threads chose a number (0: the machine's again).
unsigned walk_threads();
void set_walk_threads(unsigned threads);

}  // namespace penmoor
