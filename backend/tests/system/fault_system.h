// A System for the tests that passes every call on (to the system in use
// when it is made, see ForwardingSystem), except the failures a test arms:
// entering a folder whose name matches (a folder the walk cannot read), the
// listing of a folder whose name matches failing part way (a disk error), a
// limit on the folders open at once (a process out of descriptors), writing
// files below a folder (a full disk), creating files below a folder (one
// the user cannot write to), or opening folders below one (a folder the
// user cannot read).
// Installed for the process while a FaultScope lives.
#pragma once

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "system/forwarding_system.h"
#include "system/system.h"

namespace penmoor::testing {

class FaultSystem final : public ForwardingSystem {
 public:
  // Entering a subfolder whose name `match` accepts fails with `code`.
  std::function<bool(std::string_view name)> fail_entering;
  int entering_code = EACCES;
  // Listing a folder whose name `match` accepts fails with `listing_code`
  // once `listing_after` entries have been read (where the listing would
  // have ended too).
  std::function<bool(std::string_view name)> fail_listing;
  int listing_code = EIO;
  std::size_t listing_after = 0;
  // Opening one more folder while this many are open fails with EMFILE (0:
  // no limit); `most_open` is the largest number open at once.
  std::size_t max_open_folders = 0;
  std::atomic<std::size_t> open_folders{0};
  std::atomic<std::size_t> most_open{0};
  // Writes to files created below this folder fail with `write_code` once
  // `write_budget` bytes have gone through (per file).
  std::string fail_writes_below;
  int write_code = ENOSPC;
  std::size_t write_budget = 0;
  // Creating files below this folder fails with `create_code` (a folder the
  // user cannot write to).
  std::string fail_creating_below;
  int create_code = EACCES;
  // Opening a folder at or below this path fails with `open_code`.
  std::string fail_opening_below;
  int open_code = EACCES;

  sys::OsResult<std::unique_ptr<sys::File>> create_new(const sys::fs::path& p) override {
    if (!fail_creating_below.empty() && sys::utf8_path(p).rfind(fail_creating_below, 0) == 0)
      return sys::OsStatus::failure(create_code);
    auto f = base().create_new(p);
    if (!f.ok() || fail_writes_below.empty() ||
        sys::with_slashes(sys::utf8_path(p)).rfind(sys::with_slashes(fail_writes_below), 0) != 0)
      return f;
    return std::unique_ptr<sys::File>(new FullFile(std::move(f).value(), *this));
  }
  sys::OsResult<std::unique_ptr<sys::Folder>> open_folder(const sys::fs::path& p) override {
    if (out_of_descriptors()) return sys::OsStatus::failure(EMFILE);
    if (!fail_opening_below.empty() && sys::utf8_path(p).rfind(fail_opening_below, 0) == 0)
      return sys::OsStatus::failure(open_code);
    auto d = base().open_folder(p);
    if (!d.ok()) return d;
    return std::unique_ptr<sys::Folder>(
        new FaultFolder(std::move(d).value(), *this, sys::utf8_path(p.filename())));
  }

 private:
  bool out_of_descriptors() const {
    return max_open_folders != 0 && open_folders.load() >= max_open_folders;
  }

  class FullFile final : public sys::File {
   public:
    FullFile(std::unique_ptr<sys::File> f, FaultSystem& s) : f_(std::move(f)), s_(s) {}
    sys::OsResult<std::size_t> read(char* buf, std::size_t n) override { return f_->read(buf, n); }
    sys::OsStatus write_all(std::string_view bytes) override {
      std::size_t room = s_.write_budget > written_ ? s_.write_budget - written_ : 0;
      if (bytes.size() <= room) {
        written_ += bytes.size();
        return f_->write_all(bytes);
      }
      // What fits lands, as on a disk that fills up mid-write.
      if (auto st = f_->write_all(bytes.substr(0, room)); !st.ok()) return st;
      written_ += room;
      return sys::OsStatus::failure(s_.write_code);
    }
    sys::OsStatus sync() override { return f_->sync(); }
    sys::OsResult<sys::FileInfo> info() override { return f_->info(); }
    sys::OsStatus set_permissions(unsigned bits) override { return f_->set_permissions(bits); }
    sys::OsStatus close() override { return f_->close(); }

   private:
    std::unique_ptr<sys::File> f_;
    FaultSystem& s_;
    std::size_t written_ = 0;
  };

  class FaultFolder final : public sys::Folder {
   public:
    FaultFolder(std::unique_ptr<sys::Folder> d, FaultSystem& s, std::string_view name)
        : d_(std::move(d)), s_(s), fails_(s.fail_listing && s.fail_listing(name)) {
      const std::size_t now = ++s_.open_folders;
      std::size_t most = s_.most_open.load();
      while (now > most && !s_.most_open.compare_exchange_weak(most, now)) {
      }
    }
    ~FaultFolder() override { --s_.open_folders; }
    sys::OsResult<std::optional<sys::FolderEntry>> next() override {
      if (fails_ && listed_ == s_.listing_after) return sys::OsStatus::failure(s_.listing_code);
      ++listed_;
      return d_->next();
    }
    sys::OsResult<std::unique_ptr<sys::Folder>> open_child(std::string_view name) override {
      if (s_.fail_entering && s_.fail_entering(name))
        return sys::OsStatus::failure(s_.entering_code);
      if (s_.out_of_descriptors()) return sys::OsStatus::failure(EMFILE);
      auto d = d_->open_child(name);
      if (!d.ok()) return d;
      return std::unique_ptr<sys::Folder>(new FaultFolder(std::move(d).value(), s_, name));
    }
    sys::OsResult<sys::FileInfo> child_times(std::string_view name, sys::Links l) override {
      return d_->child_times(name, l);
    }
    sys::OsStatus remove_child_file(std::string_view name) override {
      return d_->remove_child_file(name);
    }

   private:
    std::unique_ptr<sys::Folder> d_;
    FaultSystem& s_;
    bool fails_;
    std::size_t listed_ = 0;
  };
};

// A FaultSystem installed for the current process while it lives.
class FaultScope {
 public:
  FaultScope() : scope_(faults) {}
  FaultSystem faults;

 private:
  sys::ScopedSystem scope_;
};

}  // namespace penmoor::testing
