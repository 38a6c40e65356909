// The socket hand-off used where no session bus exists.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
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

// Sends raw bytes to the listener, as a misbehaving peer would.
void send_raw(const std::string& name, const std::string& bytes) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string full = "penmoor-" + std::to_string(geteuid()) + "-" + name;
  std::memcpy(addr.sun_path + 1, full.data(), full.size());
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr),
                    static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + full.size())),
            0);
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
}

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
