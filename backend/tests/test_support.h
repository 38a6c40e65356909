// Shared fixtures for the back-end suites: a fresh temporary folder with
// XDG_DATA_HOME pointed into it, so every test has its own data folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "system/system.h"

#ifdef _WIN32
// The C runtime of Windows names these differently.
inline int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
#endif

namespace penmoor::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() : TempDir(fs::temp_directory_path()) {}
  // A folder under `parent`, or under the temporary folder when none can be
  // made there.
#ifdef _WIN32
  explicit TempDir(const fs::path& parent) {
    static std::atomic<unsigned> counter{0};
    for (const fs::path& under : {parent, fs::temp_directory_path()}) {
      for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = under / ("penmoor-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                              std::to_string(counter.fetch_add(1)));
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
          path_ = p;
          return;
        }
      }
    }
    throw std::runtime_error("no temporary folder could be made");
  }
#else
  explicit TempDir(const fs::path& parent) {
    std::string tmpl = (parent / "penmoor-test-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    if (made == nullptr && parent != fs::temp_directory_path()) {
      tmpl = (fs::temp_directory_path() / "penmoor-test-XXXXXX").string();
      made = mkdtemp(tmpl.data());
    }
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = made;
  }
#endif
  ~TempDir() {
    std::error_code ec;
    // Restore write bits first so read-only fixtures can be removed.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code ec2;
      if (it->is_directory(ec2) && !it->is_symlink(ec2))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec2);
    }
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Points XDG_DATA_HOME at a fresh folder for the life of the test.
class DataHomeTest : public ::testing::Test {
 protected:
  DataHomeTest() = default;
  // The folder under `parent` (see TempDir).
  explicit DataHomeTest(const fs::path& parent) : tmp_(parent) {}

  void SetUp() override {
    const char* old = getenv("XDG_DATA_HOME");
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
    setenv("XDG_DATA_HOME", tmp_.path().string().c_str(), 1);
  }
  void TearDown() override {
    if (had_old_)
      setenv("XDG_DATA_HOME", old_.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  fs::path data_dir() const { return tmp_.path() / "Penmoor Notes" / "data"; }
  const fs::path& root() const { return tmp_.path(); }

  TempDir tmp_;

 private:
  bool had_old_ = false;
  std::string old_;
};

inline std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream bytes;
  // In one piece: a character at a time costs much in a sanitized build.
  if (in) bytes << in.rdbuf();
  return std::move(bytes).str();
}

inline void write_all(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The same for a path given as UTF-8 text (an answer's path): made into
// the system's form as the core makes it, not in the locale's code page.
inline std::string read_all(const std::string& p) { return read_all(sys::os_path(p)); }
inline std::string read_all(const char* p) { return read_all(sys::os_path(p)); }
inline void write_all(const std::string& p, const std::string& bytes) {
  write_all(sys::os_path(p), bytes);
}
inline void write_all(const char* p, const std::string& bytes) {
  write_all(sys::os_path(p), bytes);
}

}  // namespace penmoor::testing
