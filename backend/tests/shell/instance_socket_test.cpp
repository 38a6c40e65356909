// The socket hand-off used where no session bus exists.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "shell/instance_socket_linux.h"
#include "test_support.h"

namespace penmoor::shell {
namespace {

namespace fs = std::filesystem;
using penmoor::testing::TempDir;

// Collects the argument lists a listener delivers, which may arrive on another thread. `mu` guards
// `calls`, and `cv` wakes `wait_for` each time a list is appended.
struct Received {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::vector<std::string>> calls;

  // The callback captures `this`, so this `Received` must outlive any listener holding the
  // callback. Each delivery is appended under the lock and then wakes every waiter.
  InstanceListener::OnArgs sink() {
    return [this](std::vector<std::string> args) {
      std::lock_guard lock(mu);
      calls.push_back(std::move(args));
      cv.notify_all();
    };
  }
  // Waits at most ten seconds for `n` deliveries and returns false on timeout, so a lost hand-off
  // fails an ASSERT instead of hanging the test.
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return calls.size() >= n; });
  }
};

// The pid suffix keeps concurrent runs of this binary off each other's names. For example,
// `unique_name("race")` in pid 4242 gives "test-race-4242". Calls with the same `what` in one
// process give the same name.
std::string unique_name(const char* what) {
  return std::string("test-") + what + "-" + std::to_string(getpid());
}

// Builds a pathname address. The zeroed struct supplies the terminating NUL. The length counts the
// family field, the path bytes and that NUL, so the path must be shorter than `sun_path` for the
// NUL to fit.
socklen_t path_address(const fs::path& path, sockaddr_un& addr) {
  addr = sockaddr_un{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.native().size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.native().size() + 1);
}

// The abstract name an instance once listened on, which any local user
// could bind first.
socklen_t abstract_address(const std::string& name, uid_t uid, sockaddr_un& addr) {
  // A leading NUL in `sun_path` puts the name in the Linux abstract namespace. Such names are
  // counted by length, so no trailing NUL is included. For uid 1000 and name "x", the name is
  // "penmoor-1000-x" at offset 1, and the length is the `sun_path` offset plus 1 plus 14.
  addr = sockaddr_un{};
  addr.sun_family = AF_UNIX;
  std::string full = "penmoor-" + std::to_string(uid) + "-" + name;
  std::memcpy(addr.sun_path + 1, full.data(), full.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + full.size());
}

// Sends raw bytes to the socket at `path`, as a misbehaving peer would.
// Usable in a forked child: no assertions. False when no connection was made.
bool send_raw(const fs::path& path, const std::string& bytes) {
  sockaddr_un addr;
  socklen_t len = path_address(path, addr);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    close(fd);
    return false;
  }
  // The listener may hang up on an oversized message part-way.
  for (std::size_t done = 0; done < bytes.size();) {
    // `MSG_NOSIGNAL` turns a peer hang-up into a failed send, so the loop stops instead of SIGPIPE
    // killing the test or the child.
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // The half-close marks the end of the message. Reading until EOF or error means the function
  // returns only after the listener has closed its side of this connection.
  shutdown(fd, SHUT_WR);
  char buf[8];
  while (read(fd, buf, sizeof buf) > 0) {
  }
  close(fd);
  return true;
}

// Returns -1 when `waitpid` fails or the child died from a signal, such as an expired alarm. A
// crashed child therefore never matches an expected exit code.
int exit_status_of(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The uid that the root-only tests switch to with `setuid` in order to act as a user other than
// the test's own.
constexpr uid_t kNobody = 65534;

// Each test's runtime folder is a private temporary one; the variables it
// changes are put back afterwards.
class InstanceSocket : public ::testing::Test {
 protected:
  // The runtime folder is created with mode 0700. Both variables are saved, with nullopt when
  // unset, so `TearDown` can put back exactly what was there, including unsetting a variable.
  void SetUp() override {
    fs::create_directory(runtime());
    fs::permissions(runtime(), fs::perms::owner_all);
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
      const char* v = getenv(name);
      saved_.emplace_back(name, v != nullptr ? std::optional<std::string>(v) : std::nullopt);
    }
    // Points both variables into the temporary folder, so the instance folder and any fallback
    // under the cache folder never touch the real user's folders.
    setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
    setenv("XDG_CACHE_HOME", (tmp_.path() / "cache").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  fs::path runtime() const { return tmp_.path() / "run"; }
  // The socket path a claim by `name` is expected to use, given that `SetUp` pointed
  // `XDG_RUNTIME_DIR` at `runtime()`.
  fs::path socket_of(const std::string& name) const {
    return instance_socket_path(runtime(), name);
  }

  TempDir tmp_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The first claim becomes the listener. A second claim with the same name connects and hands its
// arguments over instead of serving.
TEST_F(InstanceSocket, SecondLaunchHandsItsArgumentsToTheFirst) {
  Received got;
  const std::string name = unique_name("handoff");
  auto first = claim_instance(name, {"/bin/p"}, got.sink());
  ASSERT_TRUE(first.ok()) << first.error().text;
  EXPECT_FALSE(first->handed_off);
  ASSERT_NE(first->listener, nullptr);
  // A socket file in the runtime folder, not a name anyone may bind.
  struct stat st {};
  // `lstat` looks at the entry itself, so a symlink in that place would not pass as a socket.
  ASSERT_EQ(lstat(socket_of(name).c_str(), &st), 0) << socket_of(name);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));

  // This callback fails the test if it is ever called, because a launch that hands off must never
  // serve.
  auto second = claim_instance(name, {"/bin/p", "penmoor://open?x=1"}, [](auto) { FAIL(); });
  ASSERT_TRUE(second.ok()) << second.error().text;
  EXPECT_TRUE(second->handed_off);
  EXPECT_EQ(second->listener, nullptr);
  // Delivery happens asynchronously on the listener's side, hence the wait before reading `calls`.
  ASSERT_TRUE(got.wait_for(1));
  EXPECT_EQ(got.calls[0], (std::vector<std::string>{"/bin/p", "penmoor://open?x=1"}));
}

TEST_F(InstanceSocket, MalformedMessagesAreIgnoredAndServingGoesOn) {
  Received got;
  const std::string name = unique_name("malformed");
  auto first = claim_instance(name, {"/bin/p"}, got.sink());
  ASSERT_TRUE(first.ok()) << first.error().text;
  // The bad messages are: empty, not JSON, an object, an array of numbers, an array holding null,
  // 2 MiB of '[' (2 << 20 = 2,097,152 bytes), and a 4-byte text with an embedded NUL. That last
  // one is built with an explicit length because a literal would end at the NUL.
  const std::string bad_messages[] = {"",
                                      "garbage",
                                      "{\"a\":1}",
                                      "[1,2]",
                                      "[\"a\",null]",
                                      std::string(2 << 20, '['),
                                      std::string("[\"\0\"", 4)};
  // Each message goes over its own connection. A true result only means the connection was made,
  // not that the message was accepted.
  for (const std::string& bad : bad_messages) EXPECT_TRUE(send_raw(socket_of(name), bad));
  auto second = claim_instance(name, {"after"}, [](auto) {});
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(second->handed_off);
  ASSERT_TRUE(got.wait_for(1));
  // Exactly one call proves that none of the bad messages reached the callback. The hand-off
  // before it proves the listener kept serving after them.
  ASSERT_EQ(got.calls.size(), 1u);
  EXPECT_EQ(got.calls[0], std::vector<std::string>{"after"});
}

TEST_F(InstanceSocket, AnotherUserCanNeitherTakeNorReachTheInstance) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const std::string name = unique_name("squatter");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const uid_t owner = geteuid();
  pid_t squatter = fork();
  if (squatter == 0) {
    // Another user takes every name it can before our first launch: the
    // abstract name, and the socket's own path in our runtime folder.
    alarm(20);
    if (setuid(kNobody) != 0) _exit(2);
    sockaddr_un addr;
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    socklen_t len = abstract_address(name, owner, addr);
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(s, 4) != 0) _exit(2);
    int t = socket(AF_UNIX, SOCK_STREAM, 0);
    len = path_address(socket_of(name), addr);
    // The runtime folder is 0700 and owned by the test's user, so another user must fail to bind a
    // socket file there. Success exits with 3.
    if (bind(t, reinterpret_cast<sockaddr*>(&addr), len) == 0) _exit(3);
    char c = 'r';
    // Readiness is signalled only after both binds, so the parent's first claim starts with the
    // abstract name already taken.
    if (write(ready[1], &c, 1) != 1) _exit(2);
    // Whatever reaches the abstract name is a leak.
    pollfd p{s, POLLIN, 0};
    // Exits 4 if anything connects to the abstract name within 1000 ms. That window starts as the
    // parent begins its claims.
    _exit(poll(&p, 1, 1000) > 0 ? 4 : 0);
  }
  char c;
  // Blocks until the child is ready. If the child exits before writing, `read` returns 0 and the
  // assertion fails.
  ASSERT_EQ(read(ready[0], &c, 1), 1);

  Received got;
  auto first = claim_instance(name, {"/bin/p"}, got.sink());
  ASSERT_TRUE(first.ok()) << first.error().text;
  ASSERT_NE(first->listener, nullptr) << "another user's name kept us from being the instance";
  auto second = claim_instance(name, {"/bin/p", "penmoor://secret"}, [](auto) { FAIL(); });
  ASSERT_TRUE(second.ok()) << second.error().text;
  EXPECT_TRUE(second->handed_off);
  ASSERT_TRUE(got.wait_for(1));
  EXPECT_EQ(got.calls[0], (std::vector<std::string>{"/bin/p", "penmoor://secret"}));

  // Nor can that user reach the running instance.
  pid_t sender = fork();
  if (sender == 0) {
    alarm(10);
    _exit(setuid(kNobody) == 0 && !send_raw(socket_of(name), "[\"/bin/p\",\"penmoor://evil\"]")
              ? 0
              : 1);
  }
  EXPECT_EQ(exit_status_of(sender), 0) << "another user connected to the instance";
  EXPECT_EQ(exit_status_of(squatter), 0) << "the squatter failed or heard from us";
  close(ready[0]);
  close(ready[1]);
  // A further hand-off shows the instance still serves after the other user's attempt. Exactly two
  // calls show that message never arrived.
  ASSERT_TRUE(claim_instance(name, {"mine"}, [](auto) {})->handed_off);
  ASSERT_TRUE(got.wait_for(2));
  EXPECT_EQ(got.calls.size(), 2u);
  EXPECT_EQ(got.calls[1], std::vector<std::string>{"mine"});
}

// Here the filesystem lets the other user connect, so turning it away is left to the listener's
// check of the peer's credentials.
TEST_F(InstanceSocket, APeerOfAnotherUserIsIgnored) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // A folder and socket open to all (as no folder we pick is): the
  // listener's own check of the peer still turns another user away.
  const fs::path open_folder = tmp_.path() / "open";
  // Mode 0711 lets other users pass through `tmp_` into the open folder without listing it.
  fs::permissions(tmp_.path(), fs::perms(0711));
  fs::create_directory(open_folder);
  fs::permissions(open_folder, fs::perms(0755));
  Received got;
  const std::string name = unique_name("foreign-sender");
  // This overload takes the folder explicitly instead of choosing one from the environment.
  auto first = claim_instance(open_folder, name, {"/bin/p"}, got.sink());
  ASSERT_TRUE(first.ok()) << first.error().text;
  const fs::path path = instance_socket_path(open_folder, name);
  fs::permissions(path, fs::perms::all);
  pid_t child = fork();
  if (child == 0) {
    _exit(setuid(kNobody) == 0 && send_raw(path, "[\"/bin/p\",\"penmoor://evil\"]") ? 0 : 1);
  }
  // The child must really have connected; otherwise the peer check was never exercised.
  ASSERT_EQ(exit_status_of(child), 0) << "the other user could not connect at all";
  ASSERT_TRUE(claim_instance(open_folder, name, {"mine"}, [](auto) {})->handed_off);
  ASSERT_TRUE(got.wait_for(1));
  ASSERT_EQ(got.calls.size(), 1u);
  EXPECT_EQ(got.calls[0], std::vector<std::string>{"mine"});
}

// Leaving the inner scope ends the first instance. Its socket file must be gone, and a new claim
// then becomes the listener instead of handing off.
TEST_F(InstanceSocket, TheNameIsFreeAgainWhenTheFirstEnds) {
  const std::string name = unique_name("reuse");
  {
    auto first = claim_instance(name, {}, [](auto) {});
    ASSERT_TRUE(first.ok()) << first.error().text;
    ASSERT_NE(first->listener, nullptr);
  }
  EXPECT_FALSE(fs::exists(socket_of(name)));
  auto again = claim_instance(name, {}, [](auto) {});
  ASSERT_TRUE(again.ok()) << again.error().text;
  EXPECT_FALSE(again->handed_off);
  EXPECT_NE(again->listener, nullptr);
}

TEST_F(InstanceSocket, ASocketFileLeftByACrashedInstanceIsTakenOver) {
  struct Case {
    const char* what;
    void (*leave)(const fs::path& socket, const std::string& name);
  } cases[] = {
      {"an instance killed without cleaning up",
       [](const fs::path&, const std::string& name) {
         // The child claims and then kills itself with SIGKILL, so no cleanup runs and the socket
         // file stays. A failed claim exits 1 instead, which the `WIFSIGNALED` check reports.
         pid_t child = fork();
         if (child == 0) {
           auto claim = claim_instance(name, {}, [](auto) {});
           if (!claim.ok() || claim->listener == nullptr) _exit(1);
           kill(getpid(), SIGKILL);
         }
         int status = 0;
         waitpid(child, &status, 0);
         EXPECT_TRUE(WIFSIGNALED(status)) << "the instance did not start";
       }},
      {"a socket bound and closed, never listened on",
       [](const fs::path& socket_path, const std::string&) {
         // A socket bound but never listened on leaves a file behind that refuses connections.
         // Closing the fd does not remove the file.
         sockaddr_un addr;
         socklen_t len = path_address(socket_path, addr);
         int s = socket(AF_UNIX, SOCK_STREAM, 0);
         EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), len), 0);
         close(s);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = unique_name("stale");
    c.leave(socket_of(name), name);
    // `symlink_status` checks the entry itself, confirming a leftover file exists before the claim
    // must take it over.
    ASSERT_TRUE(fs::exists(fs::symlink_status(socket_of(name))));
    Received got;
    auto first = claim_instance(name, {"/bin/p"}, got.sink());
    ASSERT_TRUE(first.ok()) << first.error().text;
    ASSERT_NE(first->listener, nullptr);
    auto second = claim_instance(name, {"/bin/p", "penmoor://x"}, [](auto) {});
    ASSERT_TRUE(second.ok()) << second.error().text;
    EXPECT_TRUE(second->handed_off);
    ASSERT_TRUE(got.wait_for(1));
    EXPECT_EQ(got.calls[0], (std::vector<std::string>{"/bin/p", "penmoor://x"}));
  }
}

TEST_F(InstanceSocket, LaunchesAtOnceMakeOneInstance) {
  const std::string name = unique_name("race");
  constexpr int kLaunches = 8;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  // Each child closes its copy of the write end, so only the parent's copy keeps the pipe open.
  for (int i = 0; i < kLaunches; ++i) {
    pid_t child = fork();
    if (child == 0) {
      alarm(30);
      close(go[1]);
      char c;
      // EOF (a read of 0) is the start signal. Any byte read instead counts as a failure.
      if (read(go[0], &c, 1) != 0) _exit(1);  // all start when the pipe closes
      std::mutex mu;
      std::condition_variable cv;
      int heard = 0;
      // The callback runs on the listener's side. The mutex and condition variable shared with the
      // wait below count each launch that handed off.
      auto claim = claim_instance(name, {"launch"}, [&](auto) {
        std::lock_guard lock(mu);
        ++heard;
        cv.notify_all();
      });
      if (!claim.ok()) _exit(1);
      if (claim->handed_off) _exit(0);
      // The instance: 100 + how many of the others reached it.
      std::unique_lock lock(mu);
      // Waits up to 15 seconds for the other seven launches. If all seven arrive, the exit code is
      // 107.
      cv.wait_for(lock, std::chrono::seconds(15), [&] { return heard >= kLaunches - 1; });
      _exit(100 + heard);
    }
    children.push_back(child);
  }
  // The read end is unused here, and closing the write end releases every child at once.
  close(go[0]);
  close(go[1]);
  int instances = 0, handed_off = 0;
  for (pid_t child : children) {
    const int code = exit_status_of(child);
    // A code of 100 or more marks the instance. A -1 from a signal, or any other code, fails under
    // the `EXPECT_EQ` with 0.
    if (code >= 100) {
      ++instances;
      EXPECT_EQ(code - 100, kLaunches - 1) << "launches that reached the instance";
    } else {
      EXPECT_EQ(code, 0) << "a launch failed";
      handed_off += code == 0;
    }
  }
  EXPECT_EQ(instances, 1);
  EXPECT_EQ(handed_off, kLaunches - 1);
}

// Only a private, absolute, real folder owned by the test's user is used as the runtime folder.
// Every other case falls back to a `penmoor-runtime` folder under the cache folder.
TEST_F(InstanceSocket, TheFolderIsTheRuntimeFolderOnlyWhenItIsPrivate) {
  const fs::path fallback = tmp_.path() / "cache" / "penmoor-runtime";
  const fs::path elsewhere = tmp_.path() / "elsewhere";
  fs::create_directory(elsewhere);
  fs::permissions(elsewhere, fs::perms::owner_all);
  struct Case {
    const char* what;
    // The lambda runs inside the loop after the reset, so a case that changes `runtime()` affects
    // only its own pass.
    std::function<std::optional<std::string>()> runtime;  // the variable; none: unset
    bool private_runtime;
  } cases[] = {
      {"private", [&] { return runtime().native(); }, true},
      {"unset", [] { return std::nullopt; }, false},
      {"empty", [] { return std::string(); }, false},
      {"relative", [] { return std::string("run"); }, false},
      {"missing", [&] { return (tmp_.path() / "none").native(); }, false},
      {"open to others",
       [&] {
         fs::permissions(runtime(), fs::perms(0755));
         return runtime().native();
       },
       false},
      {"open to the group",
       [&] {
         fs::permissions(runtime(), fs::perms(0770));
         return runtime().native();
       },
       false},
      {"a link to a private folder",
       [&] {
         const fs::path link = tmp_.path() / "link";
         fs::remove(link);
         fs::create_directory_symlink(elsewhere, link);
         return link.native();
       },
       false},
      {"a file",
       [&] {
         penmoor::testing::write_all(tmp_.path() / "file", "x");
         return (tmp_.path() / "file").native();
       },
       false},
      {"owned by another user",
       [&]() -> std::optional<std::string> {
         // Without root, `chown` to another user is impossible, so this case returns nullopt and
         // repeats the unset expectation.
         if (geteuid() != 0) return std::nullopt;  // the unset case again
         EXPECT_EQ(chown(runtime().c_str(), kNobody, kNobody), 0);
         return runtime().native();
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes the previous case's mode change, ownership change and fallback folder, so each case
    // starts from a private `runtime()` and no fallback.
    fs::permissions(runtime(), fs::perms::owner_all);
    EXPECT_EQ(chown(runtime().c_str(), geteuid(), getegid()), 0);
    fs::remove_all(tmp_.path() / "cache");
    if (auto value = c.runtime()) {
      setenv("XDG_RUNTIME_DIR", value->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    auto folder = instance_folder();
    ASSERT_TRUE(folder.ok()) << folder.error().text;
    EXPECT_EQ(*folder, c.private_runtime ? runtime() : fallback);
    if (!c.private_runtime) {
      struct stat st {};
      ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      // The 07777 mask keeps the setuid, setgid and sticky bits as well, so only exactly 0700
      // passes.
      EXPECT_EQ(st.st_mode & 07777, 0700u);
      EXPECT_EQ(st.st_uid, geteuid());
      // And an instance works there.
      auto claim = claim_instance(*folder, unique_name("fallback"), {}, [](auto) {});
      ASSERT_TRUE(claim.ok()) << claim.error().text;
      EXPECT_NE(claim->listener, nullptr);
    }
  }
}

// A fallback folder owned by the test's user but open to others is narrowed to 0700. One owned by
// another user is refused with this exact text.
TEST_F(InstanceSocket, TheFallbackFolderIsMadePrivateOrRefused) {
  unsetenv("XDG_RUNTIME_DIR");
  const fs::path fallback = tmp_.path() / "cache" / "penmoor-runtime";
  fs::create_directories(fallback);
  // Ours but open: closed to others.
  fs::permissions(fallback, fs::perms(0755));
  auto folder = instance_folder();
  ASSERT_TRUE(folder.ok()) << folder.error().text;
  EXPECT_EQ(fs::status(fallback).permissions(), fs::perms::owner_all);
  // The ownership part needs root to `chown`.
  if (geteuid() != 0) return;
  // Another user's: not used at all.
  ASSERT_EQ(chown(fallback.c_str(), kNobody, kNobody), 0);
  auto refused = instance_folder();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text, fallback.native() + " is owned by another user");
  // A claim without an explicit folder goes through the same folder choice, so it fails too.
  EXPECT_FALSE(claim_instance(unique_name("refused"), {}, [](auto) {}).ok());
}

TEST_F(InstanceSocket, LongAndOddNamesGetASocketPathThatFits) {
  // These names cannot be used as they stand: one is far longer than `sun_path`, one holds a
  // slash, one is "..", one is empty and one is non-ASCII.
  const std::string names[] = {std::string(300, 'n'), "with/slash", "..", "", "ünïcode"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const fs::path path = socket_of(name);
    EXPECT_EQ(path.parent_path(), runtime());
    // Strictly less than `sun_path`, so the terminating NUL still fits.
    EXPECT_LT(path.native().size(), sizeof(sockaddr_un{}.sun_path));
    Received got;
    auto first = claim_instance(name, {}, got.sink());
    ASSERT_TRUE(first.ok()) << first.error().text;
    ASSERT_NE(first->listener, nullptr);
    EXPECT_TRUE(claim_instance(name, {"again"}, [](auto) {})->handed_off);
    ASSERT_TRUE(got.wait_for(1));
  }
  // Distinct names must give distinct paths, so a slash is not simply turned into an underscore.
  EXPECT_NE(socket_of("with/slash"), socket_of("with_slash"));
}

}  // namespace
}  // namespace penmoor::shell
