// The socket hand-off used where no session bus exists.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "shell/instance_socket_linux.h"

namespace penmoor::shell {
namespace {

struct Received {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::vector<std::string>> calls;

  InstanceListener::OnArgs sink() {
    return [this](std::vector<std::string> args) {
      std::lock_guard lock(mu);
      calls.push_back(std::move(args));
      cv.notify_all();
    };
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return calls.size() >= n; });
  }
};

std::string unique_name(const char* what) {
  return std::string("test-") + what + "-" + std::to_string(getpid());
}

socklen_t address_of(const std::string& name, uid_t uid, sockaddr_un& addr) {
  addr = sockaddr_un{};
  addr.sun_family = AF_UNIX;
  std::string full = "penmoor-" + std::to_string(uid) + "-" + name;
  std::memcpy(addr.sun_path + 1, full.data(), full.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + full.size());
}

// Sends raw bytes to the listener of `uid`'s instance, as a misbehaving
// peer would. Usable in a forked child: no assertions.
bool send_raw(const std::string& name, const std::string& bytes, uid_t uid = geteuid()) {
  sockaddr_un addr;
  socklen_t len = address_of(name, uid, addr);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    close(fd);
    return false;
  }
  // The listener may hang up on an oversized message part-way.
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  shutdown(fd, SHUT_WR);
  char buf[8];
  while (read(fd, buf, sizeof buf) > 0) {
  }
  close(fd);
  return true;
}

constexpr uid_t kNobody = 65534;

TEST(InstanceSocket, SecondLaunchHandsItsArgumentsToTheFirst) {
  Received got;
  const std::string name = unique_name("handoff");
  auto first = claim_instance(name, {"/bin/p"}, got.sink());
  ASSERT_TRUE(first.ok()) << first.error().text;
  EXPECT_FALSE(first->handed_off);
  ASSERT_NE(first->listener, nullptr);

  auto second = claim_instance(name, {"/bin/p", "penmoor://open?x=1"}, [](auto) { FAIL(); });
  ASSERT_TRUE(second.ok()) << second.error().text;
  EXPECT_TRUE(second->handed_off);
  EXPECT_EQ(second->listener, nullptr);
  ASSERT_TRUE(got.wait_for(1));
  EXPECT_EQ(got.calls[0], (std::vector<std::string>{"/bin/p", "penmoor://open?x=1"}));
}

TEST(InstanceSocket, MalformedMessagesAreIgnoredAndServingGoesOn) {
  Received got;
  const std::string name = unique_name("malformed");
  auto first = claim_instance(name, {"/bin/p"}, got.sink());
  ASSERT_TRUE(first.ok());
  const std::string bad_messages[] = {"",
                                      "garbage",
                                      "{\"a\":1}",
                                      "[1,2]",
                                      "[\"a\",null]",
                                      std::string(2 << 20, '['),
                                      std::string("[\"\0\"", 4)};
  for (const std::string& bad : bad_messages) send_raw(name, bad);
  auto second = claim_instance(name, {"after"}, [](auto) {});
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->handed_off);
  ASSERT_TRUE(got.wait_for(1));
  ASSERT_EQ(got.calls.size(), 1u);
  EXPECT_EQ(got.calls[0], std::vector<std::string>{"after"});
}

TEST(InstanceSocket, APeerOfAnotherUserIsIgnored) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Received got;
  const std::string name = unique_name("foreign-sender");
  auto first = claim_instance(name, {"/bin/p"}, got.sink());
  ASSERT_TRUE(first.ok());
  const uid_t owner = geteuid();
  pid_t child = fork();
  if (child == 0) {
    _exit(setuid(kNobody) == 0 && send_raw(name, "[\"/bin/p\",\"penmoor://evil\"]", owner) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(claim_instance(name, {"mine"}, [](auto) {})->handed_off);
  ASSERT_TRUE(got.wait_for(1));
  ASSERT_EQ(got.calls.size(), 1u);
  EXPECT_EQ(got.calls[0], std::vector<std::string>{"mine"});
}

TEST(InstanceSocket, ANameHeldByAnotherUserGetsNoArguments) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const std::string name = unique_name("squatter");
  sockaddr_un addr;
  const socklen_t len = address_of(name, geteuid(), addr);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    // Another user binds our instance's name and reports what reaches it.
    alarm(10);
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    if (setuid(kNobody) != 0 || bind(s, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(s, 4) != 0)
      _exit(2);
    char c = 'r';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    int client = accept(s, nullptr, nullptr);
    char buf[64];
    ssize_t n = client >= 0 ? read(client, buf, sizeof buf) : -1;
    _exit(n > 0 ? 1 : 0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  auto claim = claim_instance(name, {"/bin/p", "penmoor://secret"}, [](auto) {});
  ASSERT_TRUE(claim.ok());
  EXPECT_FALSE(claim->handed_off);
  EXPECT_EQ(claim->listener, nullptr);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the arguments reached another user";
  close(ready[0]);
  close(ready[1]);
}

TEST(InstanceSocket, TheNameIsFreeAgainWhenTheFirstEnds) {
  const std::string name = unique_name("reuse");
  {
    auto first = claim_instance(name, {}, [](auto) {});
    ASSERT_TRUE(first.ok());
    ASSERT_NE(first->listener, nullptr);
  }
  auto again = claim_instance(name, {}, [](auto) {});
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again->handed_off);
  EXPECT_NE(again->listener, nullptr);
}

}  // namespace
}  // namespace penmoor::shell
