// Helpers of the reliability suites: a penmoor-cli child with pipes, the
// long-run switch, and the whole-vault checks that every suite ends with.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/json.h"
#include "db/index_db.h"
#include "db/sqlite.h"
#include "dispatch_support.h"
#include "vault/paths.h"

namespace penmoor::testing {

namespace fs = std::filesystem;

// PENMOOR_LONG=1 selects the long runs; the default keeps CI short.
inline bool long_run() {
  const char* v = std::getenv("PENMOOR_LONG");
  return v && std::string(v) == "1";
}

#ifndef _WIN32
// A child process with its stdin and stdout on pipes. The environment is
// the test's own (XDG_DATA_HOME included). POSIX only: the suites that
// kill it or cap its file sizes skip on Windows.
class Child {
 public:
  struct Limits {
    std::optional<rlim_t> file_size;  // RLIMIT_FSIZE, with SIGXFSZ ignored
  };

  static Child spawn(const std::vector<std::string>& argv, Limits limits = {}) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
      std::abort();
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (!limits.file_size) {
      // Without limits to set in between, posix_spawn: unlike fork it does
      // not copy the test process's page tables, which for a sanitized
      // build (its shadow memory) cost more than all the child then does.
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, in[0], 0);
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
      posix_spawn_file_actions_adddup2(&actions, err[1], 2);
      if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) std::abort();
      posix_spawn_file_actions_destroy(&actions);
    } else {
      pid = fork();
    }
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      // Ignored, the signal leaves the write failing with EFBIG; the
      // disposition survives exec.
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit rl {
        *limits.file_size, *limits.file_size
      };
      setrlimit(RLIMIT_FSIZE, &rl);
      execv(args[0], args.data());
      _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    Child c;
    c.pid_ = pid;
    c.in_ = in[1];
    c.out_ = out[0];
    c.err_ = err[0];
    return c;
  }

  Child() = default;
  Child(Child&& o) noexcept { *this = std::move(o); }
  Child& operator=(Child&& o) noexcept {
    std::swap(pid_, o.pid_);
    std::swap(in_, o.in_);
    std::swap(out_, o.out_);
    std::swap(err_, o.err_);
    return *this;
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    close_fd(in_);
    close_fd(out_);
    close_fd(err_);
  }

  // Writes everything; false once the child has gone.
  bool send(const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = ::write(in_, bytes.data() + off, bytes.size() - off);
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }
  void close_stdin() { close_fd(in_); }

  // The complete lines the child wrote so far, without blocking.
  std::vector<std::string> ready_lines() {
    drain(out_, out_buf_, 0);
    return take_lines();
  }

  // Reads until the child closes its stdout.
  std::string read_all_stdout() {
    drain(out_, out_buf_, -1);
    std::string s;
    s.swap(out_buf_);
    return s;
  }
  std::string read_all_stderr() {
    std::string s;
    drain(err_, s, -1);
    return s;
  }

  void kill_now() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }
  // The wait status; -1 when already reaped.
  int wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

 private:
  static void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // timeout 0: what is there now; -1: until end of file.
  static void drain(int fd, std::string& buf, int timeout) {
    if (fd < 0) return;
    char chunk[65536];
    while (true) {
      struct pollfd p {
        fd, POLLIN, 0
      };
      int r = ::poll(&p, 1, timeout);
      if (r <= 0) return;
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) return;
      buf.append(chunk, static_cast<size_t>(n));
    }
  }
  std::vector<std::string> take_lines() {
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
      size_t nl = out_buf_.find('\n', start);
      if (nl == std::string::npos) break;
      lines.push_back(out_buf_.substr(start, nl - start));
      start = nl + 1;
    }
    out_buf_.erase(0, start);
    return lines;
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string out_buf_;
};
#endif

inline std::string batch_line(const std::string& cmd, Json args) {
  Json line = Json::object();
  line["cmd"] = cmd;
  line["args"] = std::move(args);
  return to_json_text(line) + "\n";
}

// "ok" from PRAGMA integrity_check, else what it reported.
inline std::string integrity_check(const fs::path& db_path) {
  auto c = open_index_db(db_path);
  if (!c.ok()) return "open failed: " + c.error().text;
  auto st = c->prepare("PRAGMA integrity_check;");
  if (!st.ok()) return "prepare failed: " + st.error().text;
  std::string out;
  while (true) {
    auto row = st->step();
    if (!row.ok()) return "step failed: " + row.error().text;
    if (!*row) break;
    if (!out.empty()) out += "; ";
    out += st->column_text(0);
  }
  return out;
}

// The paths of every node read_tree lists under `root`.
inline std::set<std::string> listed_paths(const fs::path& root, std::string* error = nullptr) {
  std::set<std::string> out;
  auto tree = call("read_tree", Json{{"root", root.string()}});
  if (!tree.ok()) {
    if (error) *error = tree.error().text;
    return out;
  }
  for (const auto& n : *tree) out.insert(n["path"].get<std::string>());
  return out;
}

// The notes and folders on disk below `root` as the index names them,
// leaving out the recovery folders, temporary files and non-notes.
inline std::set<std::string> disk_paths(const fs::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = sys::utf8_path(it->path().filename());
    if (it->is_directory()) {
      if (name == ".trash" || name == ".snapshots") {
        it.disable_recursion_pending();
        continue;
      }
      out.insert(normalize_path(sys::utf8_path(it->path())));
    } else if (it->path().extension() == ".penm" && !is_temp_file_name(name)) {
      out.insert(normalize_path(sys::utf8_path(it->path())));
    }
  }
  return out;
}

}  // namespace penmoor::testing
