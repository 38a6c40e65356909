/*
 * Decides where the single-instance socket lives, then either hands a launch's arguments to the
 * running instance or becomes that instance. claim_instance takes an exclusive flock on the
 * NAME.lock file. A launch that gets the lock removes any stale socket file, binds and listens,
 * and passes both descriptors to an InstanceListener. The listener's thread accepts peers of the
 * same uid, reads one message until end of stream, answers "ok" and calls on_args. A launch that
 * finds the lock held connects instead, checks the listener's uid, writes the message, half-closes
 * the socket and waits briefly for the reply. The listener keeps the lock descriptor open until it
 * is destroyed, which keeps every later launch on the connecting path.
 */
#include "shell/instance_socket_linux.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "shell/ipc_message.h"

namespace penmoor::shell {

namespace fs = std::filesystem;

namespace {

// Upper bound on one message: read_message fails once the buffered text passes 1 << 20 bytes (1
// MiB).
constexpr std::size_t kMaxMessage = 1 << 20;
// A whole read shares this one 2000 ms deadline, while a write waits up to this long for each
// chunk it sends.
constexpr int kIoTimeoutMs = 2000;
// How long a launch waits for an instance that holds the lock to listen.
constexpr int kClaimAttempts = 100;
// 100 attempts paced 50 ms apart make a launch pause about five seconds in all before giving up.
constexpr useconds_t kClaimPauseUs = 50 * 1000;
constexpr const char* kFallbackFolder = "penmoor-runtime";

// Whether `path` is a folder (not a link to one) of ours that nobody else
// may enter; the reason when it is not.
std::optional<std::string> not_private(const fs::path& path) {
  // lstat looks at a link itself instead of following it, so the S_ISLNK test below can reject a
  // link that points to a folder.
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return last_os_error().text;
  if (S_ISLNK(st.st_mode)) return std::string("a link");
  if (!S_ISDIR(st.st_mode)) return std::string("not a folder");
  if (st.st_uid != geteuid()) return std::string("owned by another user");
  // Any group or other permission bit fails the test: mode 0710 is rejected and 0700 passes.
  if ((st.st_mode & 077) != 0) return std::string("open to other users");
  return std::nullopt;
}

std::string home_folder() {
  // HOME counts only when it is absolute. Otherwise the password entry for the effective uid
  // supplies the home folder, and an empty string means neither source gave one.
  if (const char* home = getenv("HOME"); home != nullptr && home[0] == '/') return home;
  passwd pw{};
  passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr)
    return found->pw_dir;
  return {};
}

// Makes `path` (and its missing parents, 0700 as the cache folder should
// be) and sees that it is a private folder of ours.
Status make_private_folder(const fs::path& path) {
  // Builds the path one component at a time, making each missing level 0700. EEXIST is accepted,
  // so parents that already exist keep their own modes.
  fs::path partial;
  for (const auto& part : path) {
    partial /= part;
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
      return make_error("cannot make " + partial.native() + ": " + last_os_error().text);
  }
  // O_NOFOLLOW with O_DIRECTORY makes a link at the last component fail here. fstat on this
  // descriptor then checks the very folder that was opened, not whatever the name points to later.
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return make_error("cannot open " + path.native() + ": " + last_os_error().text);
  struct stat st {};
  Status answer = ok_status();
  if (fstat(fd, &st) != 0) {
    answer = make_error("cannot read " + path.native() + ": " + last_os_error().text);
  } else if (st.st_uid != geteuid()) {
    answer = make_error(path.native() + " is owned by another user");
  } else if ((st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) {
    answer = make_error("cannot make " + path.native() + " private: " + last_os_error().text);
  }
  // The verdict is kept in a variable, so the descriptor is closed on every path once open
  // succeeded.
  close(fd);
  return answer;
}

bool plain_name(const std::string& name) {
  // A leading dot is rejected, so ".", ".." and hidden names go through the hash. Every other
  // character must be alphanumeric or one of '.', '-', '_'.
  if (name.empty() || name[0] == '.') return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
      return false;
  return true;
}

std::string hashed_name(const std::string& name) {
  // The 64-bit hash is printed below as 16 hex digits after "h-", so any name maps to an
  // 18-character stem that passes plain_name.
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return std::string("h-") + hex;
}

fs::path instance_file(const fs::path& folder, const std::string& name, const char* suffix) {
  // Room for the path inside sun_path, keeping one byte for the terminating NUL.
  const std::size_t room = sizeof(sockaddr_un{}.sun_path) - 1;
  // ".sock" and ".lock" are as long: one stem serves both.
  fs::path plain = folder / (name + ".sock");
  // Fit is judged with ".sock" appended. ".lock" has the same length, so both files always get the
  // same stem: a name too long for one is hashed for both.
  const bool fits = plain.native().size() <= room;
  return folder / ((plain_name(name) && fits ? name : hashed_name(name)) + suffix);
}

bool socket_address(const fs::path& path, sockaddr_un& addr, socklen_t& len) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // A path with no room left for the NUL is refused. The length handed to bind and connect counts
  // the header, the path and its NUL.
  if (path.native().size() > sizeof(addr.sun_path) - 1) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.native().size());
  len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.native().size() + 1);
  return true;
}

bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // SO_PEERCRED reports the uid of the process at the other end. If it cannot be read, the peer is
  // treated as not ours.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == geteuid();
}

bool wait_fd(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    // A signal restarts poll with the full timeout again.
    int r = poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    // Any reported event counts as ready, hangup and error included, so the send or recv that
    // follows is what detects the failure.
    return r > 0;
  }
}

bool write_all_fd(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (!wait_fd(fd, POLLOUT, kIoTimeoutMs)) return false;
    // MSG_NOSIGNAL turns writing to a closed peer into an EPIPE error instead of a SIGPIPE signal.
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte send is treated as failure, which keeps the loop from spinning without progress.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the peer closes its side; gives up on a slow or huge sender.
bool read_message(int fd, std::string& out) {
  char buf[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kIoTimeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    // Each poll waits only for the time left, so a sender dribbling bytes cannot hold the reader
    // past the single deadline.
    if (left <= 0 || !wait_fd(fd, POLLIN, static_cast<int>(left))) return false;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // recv returning 0 means end of stream: the message is whatever has arrived, and it may be
    // empty.
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
    // The size is checked after appending, so up to one more 4096-byte chunk past the limit is
    // buffered before the read fails.
    if (out.size() > kMaxMessage) return false;
  }
}

}  // namespace

InstanceListener::InstanceListener(int fd, int lock_fd, fs::path socket_path, OnArgs on_args)
    : fd_(fd),
      lock_fd_(lock_fd),
      socket_path_(std::move(socket_path)),
      on_args_(std::move(on_args)),
      thread_([this] { serve(); }) {}

InstanceListener::~InstanceListener() {
  // Shutting down the listening socket makes the blocked accept4 return an error, so serve()
  // returns and the join below can finish.
  shutdown(fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  // Still under the lock: no other instance can have bound this name.
  unlink(socket_path_.c_str());
  close(fd_);
  // Closing the lock descriptor last releases the flock only after the socket file is gone, so the
  // next launch finds no leftover socket.
  close(lock_fd_);
}

void InstanceListener::serve() {
  for (;;) {
    // Clients are served one at a time on this thread; a slow client delays the next one by up to
    // the read deadline.
    int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // shut down
    }
    std::string msg;
    // A peer of another uid, or a message that cannot be read or parsed, is closed without any
    // reply.
    if (peer_is_us(client) && read_message(client, msg)) {
      if (auto args = parse_instance_message(msg)) {
        // The acknowledgement goes out before on_args_ runs, and on_args_ runs on this listener
        // thread, not on the main loop.
        write_all_fd(client, "ok\n");
        on_args_(std::move(*args));
      }
    }
    close(client);
  }
}

Result<fs::path> instance_folder() {
  // An empty XDG_RUNTIME_DIR counts as unset. A relative or non-private one is reported on stderr,
  // and the cache folder is used instead.
  if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] != '\0') {
    const fs::path folder(runtime);
    auto why = folder.is_absolute() ? not_private(folder) : std::string("not an absolute path");
    if (!why) return folder;
    std::fprintf(stderr, "single instance: the runtime folder %s is not usable (%s)\n", runtime,
                 why->c_str());
  }
  fs::path cache;
  if (const char* c = getenv("XDG_CACHE_HOME"); c != nullptr && c[0] == '/') {
    cache = c;
  } else if (std::string home = home_folder(); !home.empty()) {
    cache = fs::path(home) / ".cache";
  } else {
    return make_error("no private folder for the instance socket: no runtime or home folder");
  }
  // For example, with HOME=/home/u and no XDG_CACHE_HOME set, this gives
  // /home/u/.cache/penmoor-runtime.
  const fs::path folder = cache / kFallbackFolder;
  TRY(make_private_folder(folder));
  return folder;
}

fs::path instance_socket_path(const fs::path& folder, const std::string& name) {
  return instance_file(folder, name, ".sock");
}

Result<InstanceClaim> claim_instance(const fs::path& folder, const std::string& name,
                                     const std::vector<std::string>& args,
                                     InstanceListener::OnArgs on_args) {
  const fs::path socket_path = instance_socket_path(folder, name);
  const fs::path lock_path = instance_file(folder, name, ".lock");
  sockaddr_un addr{};
  socklen_t len = 0;
  if (!socket_address(socket_path, addr, len))
    return make_error("the instance socket's path is too long: " + socket_path.native());
  // O_NOFOLLOW makes a link at the lock path fail. The lock file itself is never removed; only the
  // flock held on it marks a running instance.
  int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0)
    return make_error("cannot open " + lock_path.native() + ": " + last_os_error().text);
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    // The lock is non-blocking. The kernel drops a flock when its holder's descriptors close,
    // including when the holder crashes, so a dead instance frees the lock.
    if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
      // No instance runs: a socket file there is one a crashed instance left.
      unlink(socket_path.c_str());
      int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // The listen backlog is 16 pending connections.
      if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&addr), len) == 0 && listen(s, 16) == 0) {
        InstanceClaim claim;
        claim.listener =
            std::make_unique<InstanceListener>(s, lock, socket_path, std::move(on_args));
        return claim;
      }
      ErrorText err =
          make_error("cannot listen on " + socket_path.native() + ": " + last_os_error().text);
      if (s >= 0) close(s);
      // Removes a socket file that was bound but never listened on, then closing the lock releases
      // the claim.
      unlink(socket_path.c_str());
      close(lock);
      return err;
    }
    // `continue` still advances `attempt`, so a retry after a signal uses up one of the attempts.
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      ErrorText err = make_error("cannot lock " + lock_path.native() + ": " + last_os_error().text);
      close(lock);
      return err;
    }
    // An instance holds the lock: hand the arguments to it.
    int c = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (c < 0) {
      ErrorText err = last_os_error();
      close(lock);
      return err;
    }
    if (connect(c, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
      // A listener owned by another uid ends the claim with neither hand-off nor listener,
      // returned as a success.
      if (!peer_is_us(c)) {
        close(c);
        close(lock);
        std::fprintf(stderr, "single instance: the instance socket is held by another user\n");
        return InstanceClaim{};
      }
      bool sent = write_all_fd(c, instance_message(args));
      // The half-close marks the end of the message for the instance's read_message. The reply is
      // read but never inspected: once the whole message was sent, the launch counts as handed
      // off.
      shutdown(c, SHUT_WR);
      std::string ack;
      if (sent) read_message(c, ack);
      close(c);
      // If sending failed, the lock is kept and the loop pauses and tries again.
      if (sent) {
        close(lock);
        return InstanceClaim{true, nullptr};
      }
    } else {
      close(c);
    }
    // The instance is not listening yet, or is going away: try again.
    usleep(kClaimPauseUs);
  }
  close(lock);
  return make_error("could not reach or become the running instance");
}

Result<InstanceClaim> claim_instance(const std::string& name, const std::vector<std::string>& args,
                                     InstanceListener::OnArgs on_args) {
  TRY_ASSIGN(fs::path folder, instance_folder());
  return claim_instance(folder, name, args, std::move(on_args));
}

}  // namespace penmoor::shell
