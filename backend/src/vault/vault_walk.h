// Walking a vault folder for the listings. Links are never followed: a
// link to a folder is an entry like a file and is never entered, so a walk
// cannot leave the vault through one (a root that is itself a link is
// followed). Each folder comes before its contents, the root itself is not
// an entry, and the recovery folders are neither yielded nor entered.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "system/system.h"

namespace penmoor {

// One entry, valid until the next call of next_walk_entry.
struct WalkEntry {
  const std::string* dir_path = nullptr;  // the containing folder, as the system spells it
  const std::string* dir_norm = nullptr;  // its normalised path
  std::string_view name;                  // its name in that folder
  bool is_dir = false;                    // a directory as listed (a link to one is not)
  sys::Folder* dir = nullptr;             // the open containing folder, to stat the entry
  std::size_t dir_serial = 0;             // tells the folders of one walk apart

  std::string path() const;       // the full path, as the system spells it
  std::string norm_path() const;  // normalize_path of the full path as text
};

enum class WalkDepth { OneLevel, Recursive };

// Recursive walks answer their failures framed as "IO error for operation
// on {path}: {error}", and treat a root that is not a folder as empty.
// One-level listings answer the system's error text alone, a root that is
// not a folder included.
//
// An entry the system cannot reach by its path (one whose path is longer
// than the system takes, or that the system answers so for) is skipped,
// and not entered, with its path written to standard error; skipped()
// lists them. However deep the tree, a walk holds only a few folders open
// at once: the listing of a folder it leaves open-ended is read in whole
// and the folder closed, to be opened again, from the nearest open folder
// above it and one name at a time, when the walk comes back to it.
class VaultWalk {
 public:
  VaultWalk(std::string root, WalkDepth depth);
  ~VaultWalk() = default;
  VaultWalk(const VaultWalk&) = delete;
  VaultWalk& operator=(const VaultWalk&) = delete;

  // Do not enter the folder that was just yielded.
  void skip_children() { descend_ = false; }

  // The normalised paths of the entries skipped so far as unreachable.
  const std::vector<std::string>& skipped() const { return skipped_; }

 private:
  friend Result<const WalkEntry*> next_walk_entry(VaultWalk& walk);
  struct Listed {
    std::string name;
    sys::EntryKind kind;
  };
  struct Frame {
    std::unique_ptr<sys::Folder> dir;  // none while closed
    std::string path;
    std::string norm;
    std::size_t serial;
    std::string name;  // its name in the folder above
    // Once closed, the entries not yet yielded, in listing order.
    bool listed = false;
    std::vector<Listed> rest;
    std::size_t at = 0;
  };
  Status open_root();
  Status enter_pending();
  Status close_shallowest();
  Status reopen_top();
  void skip(const std::string& path, const std::string& norm, int err);
  ErrorText fail(const std::string& path, int err) const;

  std::string root_;
  WalkDepth depth_;
  bool started_ = false;
  bool descend_ = false;
  std::size_t folders_ = 0;
  std::string name_;
  std::vector<Frame> frames_;
  std::size_t open_ = 0;  // frames with an open folder
  std::vector<std::string> skipped_;
  WalkEntry entry_;
};

// The next entry of the walk, nullptr at its end, or the walk's error.
Result<const WalkEntry*> next_walk_entry(VaultWalk& walk);

// Normalised path of the entry `name` inside the folder whose normalised
// path is `dir_norm`.
std::string child_norm_path(const std::string& dir_norm, std::string_view name);

// The steps of a recursive walk, shared with the walk that lists folders
// on several threads (walk_log.h) so that both decide alike.
namespace walk_step {

// Folders a recursive walk holds open at once, whatever its depth.
inline constexpr std::size_t kOpenFolders = 16;

// The system's spelling of the entry `name` in the folder at `dir`.
std::string join(const std::string& dir, std::string_view name);

// A recursive walk's failure at `path`.
ErrorText failure(const std::string& path, int err);

// Writes the line of an entry skipped as unreachable to standard error.
void log_skipped(const std::string& path, int err);

enum class Verdict {
  Drop,   // passed over without a word (gone since listed, a recovery folder)
  Skip,   // unreachable by its path: logged, its normalised path remembered
  Fail,   // the walk fails at the entry's path with `err`
  Yield,  // an entry of the walk
};

struct Judged {
  Verdict verdict = Verdict::Drop;
  bool is_dir = false;
  int err = 0;
};

// What the walk makes of the entry `name` listed as `kind` in the open
// folder `dir`, whose path is `dir_path`.
Judged judge_listed(sys::Folder& dir, const std::string& dir_path, std::string_view name,
                    sys::EntryKind kind);

// What the walk makes of a yielded folder that opening answered with `err`
// (0: opened): Yield to enter it, Drop when there is nothing to enter any
// more (gone, or replaced by a link or a file since it was listed).
Verdict judge_entering(int err);

}  // namespace walk_step

}  // namespace penmoor
