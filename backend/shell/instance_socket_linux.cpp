#include "shell/instance_socket_linux.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "shell/ipc_message.h"

namespace penmoor::shell {

namespace {

constexpr std::size_t kMaxMessage = 1 << 20;
constexpr int kIoTimeoutMs = 2000;

socklen_t abstract_address(const std::string& name, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // Abstract namespace: no file to go stale when an instance dies.
  std::string full = "penmoor-" + std::to_string(geteuid()) + "-" + name;
  if (full.size() > sizeof(addr.sun_path) - 1) full.resize(sizeof(addr.sun_path) - 1);
  std::memcpy(addr.sun_path + 1, full.data(), full.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + full.size());
}

bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == geteuid();
}

bool wait_fd(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

bool write_all_fd(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (!wait_fd(fd, POLLOUT, kIoTimeoutMs)) return false;
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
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
    if (left <= 0 || !wait_fd(fd, POLLIN, static_cast<int>(left))) return false;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > kMaxMessage) return false;
  }
}

}  // namespace

InstanceListener::InstanceListener(int fd, OnArgs on_args)
    : fd_(fd), on_args_(std::move(on_args)), thread_([this] { serve(); }) {}

InstanceListener::~InstanceListener() {
  shutdown(fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  close(fd_);
}

void InstanceListener::serve() {
  for (;;) {
    int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // shut down
    }
    std::string msg;
    if (peer_is_us(client) && read_message(client, msg)) {
      if (auto args = parse_instance_message(msg)) {
        write_all_fd(client, "ok\n");
        on_args_(std::move(*args));
      }
    }
    close(client);
  }
}

Result<InstanceClaim> claim_instance(const std::string& name, const std::vector<std::string>& args,
                                     InstanceListener::OnArgs on_args) {
  sockaddr_un addr{};
  const socklen_t len = abstract_address(name, addr);
  for (int attempt = 0; attempt < 20; ++attempt) {
    int c = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (c < 0) return last_os_error();
    if (connect(c, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
      if (!peer_is_us(c)) {
        close(c);
        std::fprintf(stderr, "single instance: the instance name is held by another user\n");
        return InstanceClaim{};
      }
      bool sent = write_all_fd(c, instance_message(args));
      shutdown(c, SHUT_WR);
      std::string ack;
      if (sent) read_message(c, ack);
      close(c);
      if (sent) return InstanceClaim{true, nullptr};
      continue;  // the other instance went away mid-way; try again
    }
    close(c);
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return last_os_error();
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), len) == 0 && listen(s, 16) == 0) {
      InstanceClaim claim;
      claim.listener = std::make_unique<InstanceListener>(s, std::move(on_args));
      return claim;
    }
    int err = errno;
    close(s);
    if (err != EADDRINUSE) return os_error(err);
    // Another launch won the race to bind; hand off to it on the next turn.
    usleep(50 * 1000);
  }
  return make_error("single instance: could not reach or become the running instance");
}

}  // namespace penmoor::shell
