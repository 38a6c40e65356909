/*
 * Tests the updater end to end against a local HTTPS server that serves files from a temporary
 * site folder. Each fixture test writes a feed with serve() and builds an Updater from options().
 * It then calls check() to fetch and parse the feed, and downloads, verifies and installs the
 * package over a fake program in a temporary application folder. TestKey makes a fresh Ed25519 key
 * pair and writes minisign public-key and signature files, so a signature can be correct, over
 * other bytes, from another key, or carry an altered trusted comment. Most tests end with
 * expect_unchanged(), which requires the old build, its 0750 mode and no leftover files beside it.
 */
#include "plugins/updater.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "https_test_server.h"
#include "plugins/minisign.h"
#include "plugins/permission_check.h"
#include "plugins/plugin_host.h"
#include "system/fault_system.h"
#include "test_support.h"

namespace penmoor::shell {
namespace {

using penmoor::testing::HttpsTestServer;
using penmoor::testing::read_all;
using penmoor::testing::TempDir;
using penmoor::testing::write_all;
namespace fs = std::filesystem;

// A minisign key pair made here, and signatures in minisign's file format.
class TestKey {
 public:
  // sodium_init must succeed before any other libsodium call. The 8-byte key id is random, so two
  // TestKeys have different ids unless copy_id_from is used.
  TestKey() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk_, sk_);
    randombytes_buf(id_, sizeof id_);
  }

  // The configured form: base64 of the public-key file.
  std::string pubkey_setting() const {
    // The key line is base64 of the two-byte tag "Ed", the 8-byte key id and the 32-byte public
    // key. The whole file is then base64-encoded again, which is the form the configured pubkey
    // setting takes.
    std::string file = "untrusted comment: minisign public key test\n" +
                       base64_encode("Ed" + raw(id_, 8) + raw(pk_, 32)) + "\n";
    return base64_encode(file);
  }

  // base64 of a signature file over `data` ("ED": BLAKE2b-512 prehash).
  std::string sign(const std::string& data, bool prehash = true,
                   const std::string& trusted = "timestamp:1 file:penmoor") const {
    std::string message = data;
    // With prehash the signed message is the 64-byte unkeyed BLAKE2b hash of the data. Without it
    // the raw data itself is signed, which is the legacy "Ed" form.
    if (prehash) {
      unsigned char h[64];
      crypto_generichash(h, sizeof h, bytes(data), data.size(), nullptr, 0);
      message = raw(h, 64);
    }
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, bytes(message), message.size(), sk_);
    // The global signature covers the main signature followed by the trusted comment text. This
    // lets a verifier detect a changed comment even when the main signature is still intact.
    std::string global_msg = raw(sig, 64) + trusted;
    unsigned char global[64];
    crypto_sign_detached(global, nullptr, bytes(global_msg), global_msg.size(), sk_);
    // The file holds the untrusted comment line, then base64 of tag, key id and the 64-byte
    // signature, then the trusted comment line, then base64 of the global signature. It is
    // returned base64-encoded, as a feed's signature field carries it.
    std::string file = "untrusted comment: signature from minisign secret key\n" +
                       base64_encode((prehash ? "ED" : "Ed") + raw(id_, 8) + raw(sig, 64)) +
                       "\ntrusted comment: " + trusted + "\n" + base64_encode(raw(global, 64)) +
                       "\n";
    return base64_encode(file);
  }

  // Only the key id is copied, not the keys. Signatures from this key therefore claim the other
  // key's id but fail to verify under its public key.
  void copy_id_from(const TestKey& other) { std::copy(other.id_, other.id_ + 8, id_); }

 private:
  static std::string raw(const unsigned char* p, size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
  }
  static const unsigned char* bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
  }
  unsigned char pk_[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk_[crypto_sign_SECRETKEYBYTES];
  unsigned char id_[8];
};

const std::string kOldBuild = "#!/bin/sh\necho penmoor 2.0.0\n";
// The new build is padded to about 100 KB so that it exceeds the 50000-byte size limit and the
// 40000-byte disk budget used below. It is also large enough for half of it to be watched arriving
// on disk.
const std::string kNewBuild = "#!/bin/sh\necho penmoor 2.1.0\n" + std::string(100000, '#') + "\n";

class UpdaterTest : public ::testing::Test {
 protected:
  // The server needs the external openssl and python3 programs, so the test skips rather than
  // fails without them. The target gets mode 0750 so installs can be checked to keep its mode, and
  // the package is published at /penmoor-2.1.0 in the site root.
  void SetUp() override {
    if (!penmoor::testing::have_program("openssl") || !penmoor::testing::have_program("python3"))
      GTEST_SKIP() << "needs the openssl and python3 programs for a local HTTPS server";
    fs::create_directories(site());
    fs::create_directories(tmp_.path() / "certs");
    server_ = std::make_unique<HttpsTestServer>(site(), tmp_.path() / "certs");
    ASSERT_TRUE(server_->running()) << "the HTTPS test server did not start";
    fs::create_directories(app_dir());
    write_all(target(), kOldBuild);
    fs::permissions(target(), fs::perms(0750));
    write_all(site() / "penmoor-2.1.0", kNewBuild);
  }

  fs::path site() const { return tmp_.path() / "site"; }
  fs::path app_dir() const { return tmp_.path() / "opt" / "penmoor"; }
  fs::path target() const { return app_dir() / "penmoor"; }

  // Builds a feed with a single linux-x86_64 package. An empty url means the package the site
  // serves; tests pass other URLs to point it at missing, held, trickling, endless or non-HTTPS
  // addresses.
  std::string feed(const std::string& version, const std::string& signature,
                   const std::string& url = "") const {
    Json f = {{"version", version},
              {"notes", "Faster search"},
              {"date", "2026-12-01T10:00:00Z"},
              {"platforms",
               {{"linux-x86_64",
                 {{"url", url.empty() ? server_->url("/penmoor-2.1.0") : url},
                  {"signature", signature}}}}}};
    return to_json_text(f);
  }

  // Uses this fixture's key, current version 2.0.0, the fake program and the test server's CA
  // file, so HTTPS to the self-signed server verifies.
  UpdaterOptions options(std::vector<std::string> endpoints) const {
    UpdaterOptions o;
    o.endpoints = std::move(endpoints);
    o.pubkey = key_.pubkey_setting();
    o.current_version = *parse_semver("2.0.0");
    o.target = target();
    o.ca_bundle = server_->ca_file();
    return o;
  }

  // windows.json is tried first and latest.json second. Neither exists until serve() writes it, so
  // an unserved endpoint answers 404.
  std::vector<std::string> default_endpoints() const {
    return {server_->url("/penmoor-updates/windows.json"),
            server_->url("/penmoor-updates/latest.json")};
  }

  void serve(const std::string& name, const std::string& text) {
    write_all(site() / "penmoor-updates" / name, text);
  }

  // The names in the program's folder other than the program, each cut
  // after its temporary-file prefix (".penmoor.tmp-").
  std::vector<std::string> files_beside_target() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(app_dir())) {
      std::string name = e.path().filename().native();
      if (name == target().filename().native()) continue;
      // For example ".penmoor.tmp-1234-5" becomes ".penmoor.tmp-": the position of ".tmp-" plus
      // its 5 characters. This keeps comparisons independent of the numbered suffix.
      const auto tmp = name.find(".tmp-");
      names.push_back(tmp == std::string::npos ? name : name.substr(0, tmp + 5));
    }
    return names;
  }

  // The application file is exactly the old build and nothing was left beside it.
  void expect_unchanged() {
    EXPECT_EQ(read_all(target()), kOldBuild);
    EXPECT_EQ(fs::status(target()).permissions(), fs::perms(0750));
    // Exactly one entry means only the program itself is left, so no temporary download survived.
    EXPECT_EQ(std::distance(fs::directory_iterator(app_dir()), fs::directory_iterator()), 1);
  }

  TempDir tmp_;
  std::unique_ptr<HttpsTestServer> server_;
  TestKey key_;
};

// check answers the offer as JSON with currentVersion added. download_and_install, called through
// the plugin host, replaces the file in place and keeps mode 0750.
TEST_F(UpdaterTest, InstallsANewerSignedPackageThroughThePluginCommands) {
  serve("windows.json", feed("2.1.0", key_.sign(kNewBuild)));
  Updater updater(options(default_endpoints()));
  PluginHost host(builtin_grants());
  add_updater_plugin(host, updater);
  // The calls come from the main window with the app-assets origin, and the test expects
  // builtin_grants() to permit the updater commands for it.
  const CallContext main{"main", CallOrigin::kAppAssets};

  auto checked = host.invoke("plugin:updater|check", Json::object(), main);
  ASSERT_TRUE(checked.ok()) << checked.error().text;
  EXPECT_EQ(*checked, Json::parse(R"({"version":"2.1.0","currentVersion":"2.0.0",
      "notes":"Faster search","date":"2026-12-01T10:00:00Z"})"));
  auto installed = host.invoke("plugin:updater|download_and_install", Json::object(), main);
  ASSERT_TRUE(installed.ok()) << installed.error().text;
  EXPECT_EQ(read_all(target()), kNewBuild);
  EXPECT_EQ(fs::status(target()).permissions(), fs::perms(0750));
  EXPECT_EQ(std::distance(fs::directory_iterator(app_dir()), fs::directory_iterator()), 1);
}

TEST_F(UpdaterTest, DownloadThenInstallAndTheLegacySignatureForm) {
  // An unhashed legacy "Ed" signature must still be accepted.
  serve("windows.json", feed("2.1.0", key_.sign(kNewBuild, /*prehash=*/false)));
  Updater updater(options(default_endpoints()));
  // Nothing has been downloaded yet, so there is nothing to install and the call must fail.
  EXPECT_FALSE(updater.install_downloaded().ok());
  ASSERT_TRUE(updater.check().ok());
  ASSERT_TRUE(updater.download_last_offer().ok());
  // Downloading alone leaves the program as it is; the verified package
  // waits beside it.
  EXPECT_EQ(read_all(target()), kOldBuild);
  EXPECT_EQ(fs::status(target()).permissions(), fs::perms(0750));
  // Exactly one temporary file with the program's prefix holds the verified package until install.
  EXPECT_EQ(files_beside_target(), (std::vector<std::string>{".penmoor.tmp-"}));
  ASSERT_TRUE(updater.install_downloaded().ok());
  EXPECT_EQ(read_all(target()), kNewBuild);
  EXPECT_EQ(fs::status(target()).permissions(), fs::perms(0750));
  EXPECT_EQ(files_beside_target(), std::vector<std::string>{});
}

TEST_F(UpdaterTest, TriesTheEndpointsInOrder) {
  // The first endpoint has no feed (404) or a broken one; the second decides.
  serve("latest.json", feed("2.2.0", key_.sign(kNewBuild)));
  Updater updater(options(default_endpoints()));
  auto offer = updater.check();
  ASSERT_TRUE(offer.ok()) << offer.error().text;
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ((*offer)->version.text(), "2.2.0");

  // An HTML answer on the first endpoint is not a usable feed, so the updater still falls through
  // to latest.json.
  serve("windows.json", "<html>maintenance</html>");
  offer = updater.check();
  ASSERT_TRUE(offer.ok());
  EXPECT_EQ((*offer)->version.text(), "2.2.0");

  // A usable first feed wins, even when it offers nothing.
  serve("windows.json", feed("2.0.0", key_.sign(kNewBuild)));
  offer = updater.check();
  ASSERT_TRUE(offer.ok());
  EXPECT_FALSE(offer->has_value());
}

TEST_F(UpdaterTest, OffersOnlyStrictlyNewerVersions) {
  // Equal, older and pre-release-of-current versions give no offer, so there is nothing to
  // download. Under semantic versioning 2.0.0-rc.1 ranks below 2.0.0, while 2.1.0-beta.1 in the
  // second loop ranks above it.
  for (const char* version : {"2.0.0", "1.9.9", "2.0.0-rc.1", "0.1.0"}) {
    serve("windows.json", feed(version, key_.sign(kNewBuild)));
    Updater updater(options(default_endpoints()));
    auto offer = updater.check();
    ASSERT_TRUE(offer.ok()) << version << ": " << offer.error().text;
    EXPECT_FALSE(offer->has_value()) << version;
    EXPECT_FALSE(updater.download_last_offer().ok());
  }
  for (const char* version : {"2.0.1", "2.1.0-beta.1", "3.0.0"}) {
    serve("windows.json", feed(version, key_.sign(kNewBuild)));
    Updater updater(options(default_endpoints()));
    auto offer = updater.check();
    ASSERT_TRUE(offer.ok()) << version;
    EXPECT_TRUE(offer->has_value()) << version;
  }
  expect_unchanged();
}

TEST_F(UpdaterTest, RefusesPackagesThatDoNotVerify) {
  TestKey other;
  TestKey same_id_other_key;
  // This key carries key_'s id, so the id check passes and only signature verification can refuse
  // it. That is why its expected text is "does not verify" rather than "another key".
  same_id_other_key.copy_id_from(key_);
  struct Case {
    const char* what;
    std::string signature;
    const char* error;
  } cases[] = {
      {"signature of other bytes", key_.sign(kOldBuild), "the update's signature does not verify"},
      {"another key's signature", other.sign(kNewBuild), "the update was signed with another key"},
      {"another key under the same id", same_id_other_key.sign(kNewBuild),
       "the update's signature does not verify"},
      {"not base64", "%%%", "the update signature is not valid base64"},
      {"not a signature file", base64_encode("hello"),
       "the update signature is not a minisign signature"},
  };
  for (const auto& c : cases) {
    serve("windows.json", feed("2.1.0", c.signature));
    Updater updater(options(default_endpoints()));
    // Every case's feed parses, so check() succeeds and records an offer. The refusal only comes
    // when the package is verified, and each case must leave the program untouched.
    ASSERT_TRUE(updater.check().ok()) << c.what;
    auto offer = updater.last_offer();
    ASSERT_TRUE(offer) << c.what;
    Status st = updater.download_and_install(*offer);
    ASSERT_FALSE(st.ok()) << c.what;
    EXPECT_EQ(st.error().text, c.error) << c.what;
    expect_unchanged();
  }
}

TEST_F(UpdaterTest, RefusesASwappedTrustedComment) {
  // Re-sign only the main signature: the global one no longer covers the comment.
  std::string file = *base64_decode(key_.sign(kNewBuild, true, "timestamp:1 file:penmoor"));
  // The marker "\ntrusted comment: " is 18 characters long, so at points at the comment's first
  // character. Replacing up to the next newline swaps only the comment and leaves both signature
  // lines as they were.
  auto at = file.find("\ntrusted comment: ") + 18;
  file.replace(at, file.find('\n', at) - at, "timestamp:2 file:other");
  serve("windows.json", feed("2.1.0", base64_encode(file)));
  Updater updater(options(default_endpoints()));
  ASSERT_TRUE(updater.check().ok());
  Status st = updater.download_and_install(*updater.last_offer());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text, "the update signature's trusted comment does not verify");
  expect_unchanged();
}

// Both endpoints serve the same broken text, so a failure cannot be hidden by falling through to a
// good feed. The error only has to contain error_part.
TEST_F(UpdaterTest, RefusesFeedsThatAreNotUsable) {
  struct Case {
    const char* what;
    std::string text;
    const char* error_part;
  } cases[] = {
      {"not JSON", "version: 2.1.0", "the update feed is not JSON"},
      {"not an object", "[\"2.1.0\"]", "the update feed is not a JSON object"},
      {"no version", R"({"platforms":{}})", "the update feed names no version"},
      {"bad version", R"({"version":"v2.1"})", "not a semantic version: v2.1"},
      {"no package for this platform",
       R"({"version":"2.1.0","platforms":{"windows-x86_64":{"url":"https://x/y","signature":"s"}}})",
       "the update feed offers no package for linux-x86_64"},
      {"http package URL", feed("2.1.0", key_.sign(kNewBuild), "http://127.0.0.1:1/penmoor"),
       "refusing an update package URL that is not HTTPS: http://127.0.0.1:1/penmoor"},
  };
  for (const auto& c : cases) {
    serve("windows.json", c.text);
    serve("latest.json", c.text);
    Updater updater(options(default_endpoints()));
    auto offer = updater.check();
    ASSERT_FALSE(offer.ok()) << c.what;
    EXPECT_NE(offer.error().text.find(c.error_part), std::string::npos)
        << c.what << ": " << offer.error().text;
    // A failed check records no offer.
    EXPECT_FALSE(updater.last_offer()) << c.what;
    expect_unchanged();
  }
}

TEST_F(UpdaterTest, SpeaksOnlyVerifiedHttps) {
  serve("windows.json", feed("2.1.0", key_.sign(kNewBuild)));
  // An http: endpoint is refused before any connection.
  {
    Updater updater(options({"http://127.0.0.1:1/penmoor-updates/windows.json"}));
    auto offer = updater.check();
    ASSERT_FALSE(offer.ok());
    EXPECT_NE(offer.error().text.find("refusing a URL that is not HTTPS"), std::string::npos)
        << offer.error().text;
  }
  // Without the test CA the self-signed server is not trusted.
  {
    UpdaterOptions o = options(default_endpoints());
    o.ca_bundle.clear();
    Updater updater(o);
    EXPECT_FALSE(updater.check().ok());
  }
  // An http: package URL is refused at download time too.
  {
    UpdaterOptions o = options(default_endpoints());
    Updater updater(o);
    // A hand-built offer bypasses check(), so only download_and_install's own check of the URL can
    // refuse it.
    UpdateOffer offer;
    offer.version = *parse_semver("2.1.0");
    offer.url = "http://127.0.0.1:1/x";
    offer.signature = key_.sign(kNewBuild);
    EXPECT_FALSE(updater.download_and_install(offer).ok());
  }
  expect_unchanged();
}

TEST_F(UpdaterTest, NeedsAPublicKeyAndEndpoints) {
  serve("windows.json", feed("2.1.0", key_.sign(kNewBuild)));
  UpdaterOptions no_key = options(default_endpoints());
  no_key.pubkey.clear();
  // Configuration errors surface from check() itself.
  EXPECT_EQ(Updater(no_key).check().error().text, "no update public key is configured");
  UpdaterOptions bad_key = options(default_endpoints());
  // A file with a comment line but no valid key line.
  bad_key.pubkey = base64_encode("untrusted comment: x\nnot a key\n");
  EXPECT_EQ(Updater(bad_key).check().error().text,
            "the update public key is not a minisign public key");
  EXPECT_EQ(Updater(options({})).check().error().text, "no update endpoint is configured");
  expect_unchanged();
}

// Each case writes a dpkg-style .list file that either names the program or not, and may make file
// creation in the application folder fail. When both hold, the expected error is
// kPackageManagedText, so the package-database check decides first.
TEST_F(UpdaterTest, AProgramThatCannotBeReplacedIsLeftAsItIs) {
  // The package's URL answers 404: anything fetched first would fail with
  // that instead of the reason the program cannot be replaced.
  serve("windows.json", feed("2.1.0", key_.sign(kNewBuild), server_->url("/missing")));
  const std::string denied =
      "cannot install the update over " + target().native() + ": Permission denied (os error 13)";
  struct Case {
    const char* what;
    bool listed_by_the_package;  // the package database names the program
    bool folder_refuses_files;   // no file can be made beside the program
    std::string error;
  } cases[] = {
      {"installed by the package manager", true, false, kPackageManagedText},
      {"a folder the user cannot write to", false, true, denied},
      {"both", true, true, kPackageManagedText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UpdaterOptions o = options(default_endpoints());
    o.package_db = tmp_.path() / "dpkg-info";
    write_all(o.package_db / "penmoor.list",
              "/.\n/usr\n" + (c.listed_by_the_package ? target().native() : "/usr/bin/other") +
                  "\n/usr/share\n");
    penmoor::testing::FaultScope scope;
    if (c.folder_refuses_files) scope.faults.fail_creating_below = app_dir().native();
    Updater updater(o);
    PluginHost host(builtin_grants());
    add_updater_plugin(host, updater);
    const CallContext main{"main", CallOrigin::kAppAssets};

    // The check still asks the feed and answers its offer.
    auto checked = host.invoke("plugin:updater|check", Json::object(), main);
    ASSERT_TRUE(checked.ok()) << checked.error().text;
    EXPECT_EQ((*checked)["version"], "2.1.0");
    // Both download commands must fail with the same reason.
    for (const char* command : {"plugin:updater|download_and_install", "plugin:updater|download"}) {
      auto r = host.invoke(command, Json::object(), main);
      ASSERT_FALSE(r.ok()) << command;
      EXPECT_EQ(r.error().text, c.error) << command;
    }
    // A direct install of ready bytes must also fail with the same reason.
    EXPECT_EQ(updater.install("a verified build").error().text, c.error);
    expect_unchanged();
  }
}

TEST_F(UpdaterTest, AFolderWithoutWriteAccessIsRefusedWithTheOsError) {
  // Root ignores the folder's mode, so the write refusal could not happen.
  if (geteuid() == 0) GTEST_SKIP() << "root writes to any folder";
  serve("windows.json", feed("2.1.0", key_.sign(kNewBuild), server_->url("/missing")));
  // Mode 0555 makes the folder unwritable for a non-root user. It is restored to 0755 before any
  // assertion, so a failing ASSERT cannot leave it unwritable.
  fs::permissions(app_dir(), fs::perms(0555));
  Updater updater(options(default_endpoints()));
  ASSERT_TRUE(updater.check().ok());
  Status st = updater.download_and_install(*updater.last_offer());
  fs::permissions(app_dir(), fs::perms(0755));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text, "cannot install the update over " + target().native() +
                                 ": Permission denied (os error 13)");
  expect_unchanged();
}

TEST_F(UpdaterTest, TheDownloadIsStreamedToAFileBesideTheProgram) {
  // The server sends half of the package and holds the rest back: the half
  // is already on disk beside the program, not in memory.
  serve("windows.json", feed("2.1.0", key_.sign(kNewBuild), server_->url("/held/penmoor-2.1.0")));
  Updater updater(options(default_endpoints()));
  ASSERT_TRUE(updater.check().ok());
  // Starts as an error so that an install which never assigned it cannot pass.
  Status installed = make_error("not finished");
  // The call blocks until the held transfer is released, so it runs on its own thread while this
  // one watches the folder.
  std::thread download([&] { installed = updater.download_and_install(*updater.last_offer()); });
  auto half_on_disk = [&] {
    for (const auto& e : fs::directory_iterator(app_dir())) {
      std::error_code ec;
      // Any file other than the program that reaches half the package size counts as the streamed
      // download. file_size errors are ignored because a file may vanish between listing and
      // sizing.
      if (e.path() != target() && fs::file_size(e.path(), ec) >= kNewBuild.size() / 2) return true;
    }
    return false;
  };
  // Polls every 10 ms for at most 15 seconds.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!half_on_disk() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool streamed = half_on_disk();
  // The program must still be the old build while the download is incomplete.
  EXPECT_EQ(read_all(target()), kOldBuild) << "replaced before the download ended";
  write_all(site() / "release", "");
  download.join();
  EXPECT_TRUE(streamed) << "half of the package never reached the program's folder";
  ASSERT_TRUE(installed.ok()) << installed.error().text;
  EXPECT_EQ(read_all(target()), kNewBuild);
  EXPECT_EQ(fs::status(target()).permissions(), fs::perms(0750));
  EXPECT_EQ(files_beside_target(), std::vector<std::string>{});
}

TEST_F(UpdaterTest, ADownloadThatFailsLeavesNothingBehind) {
  serve("windows.json", feed("2.1.0", key_.sign(kNewBuild)));
  struct Case {
    const char* what;
    std::size_t max_package_bytes;
    std::size_t disk_room;  // bytes the program's folder takes before it is full
    std::string error;
  } cases[] = {
      {"the disk fills up", std::size_t{1} << 30, 40000,
       "cannot download the update beside " + target().native() +
           ": No space left on device (os error 28)"},
      {"larger than allowed", 50000, 0,
       server_->url("/penmoor-2.1.0") + ": the answer is larger than allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UpdaterOptions o = options(default_endpoints());
    o.max_package_bytes = c.max_package_bytes;
    penmoor::testing::FaultScope scope;
    if (c.disk_room > 0) {
      scope.faults.fail_writes_below = app_dir().native();
      scope.faults.write_budget = c.disk_room;
    }
    Updater updater(o);
    ASSERT_TRUE(updater.check().ok());
    // Each failure is tried first through download_and_install and then as a kept download; both
    // must remove the partial file.
    for (int kept = 0; kept < 2; ++kept) {
      Status st = kept == 1 ? updater.download_last_offer()
                            : updater.download_and_install(*updater.last_offer());
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().text, c.error);
      expect_unchanged();
    }
  }
}

TEST_F(UpdaterTest, AKeptDownloadIsRemovedWhenItIsNotInstalled) {
  serve("windows.json", feed("2.1.0", key_.sign(kNewBuild)));
  {
    Updater updater(options(default_endpoints()));
    ASSERT_TRUE(updater.check().ok());
    ASSERT_TRUE(updater.download_last_offer().ok());
    // A second download replaces the first, so only one temporary file remains.
    ASSERT_TRUE(updater.download_last_offer().ok());  // the first one goes
    EXPECT_EQ(files_beside_target().size(), 1u);
    // A new check drops the kept download; destroying the Updater at the end of the block must
    // drop the last one as well.
    ASSERT_TRUE(updater.check().ok());  // a new offer: the download goes
    expect_unchanged();
    ASSERT_TRUE(updater.download_last_offer().ok());
  }  // the program ends without installing it
  expect_unchanged();
}

TEST_F(UpdaterTest, ADownloadAKilledProgramLeftGoesBeforeTheNext) {
  serve("windows.json", feed("2.1.0", key_.sign(kNewBuild)));
  // 25 hours back makes a file older than a day. The fixtures expect only the program-prefixed old
  // file to be removed: a fresh one may belong to a running download, and other programs'
  // temporaries and unrelated files must stay.
  const auto day_old = fs::file_time_type::clock::now() - std::chrono::hours(25);
  struct Left {
    std::string name;
    bool old;
    bool stays;
  } left[] = {
      {".penmoor.tmp-99999-1", true, false},  // a download cut short
      {".penmoor.tmp-99999-2", false, true},  // maybe one in progress
      {".other.tmp-99999-3", true, true},     // not the program's
      {"notes.txt", true, true},
  };
  for (const auto& l : left) {
    write_all(app_dir() / l.name, "partial");
    if (l.old) fs::last_write_time(app_dir() / l.name, day_old);
  }
  Updater updater(options(default_endpoints()));
  ASSERT_TRUE(updater.check().ok());
  Status st = updater.download_and_install(*updater.last_offer());
  ASSERT_TRUE(st.ok()) << st.error().text;
  EXPECT_EQ(read_all(target()), kNewBuild);
  for (const auto& l : left) EXPECT_EQ(fs::exists(app_dir() / l.name), l.stays) << l.name;
}

// Each case lowers the speed floor to 1024 bytes a second over a 1-second window and caps feeds
// and packages at 3 seconds. A trickle at two bytes a second or an endless answer must then fail
// with the slow-transfer text, and the failure must be logged to stderr with the command's name.
TEST_F(UpdaterTest, SlowChecksAndDownloadsFailWithTheirReason) {
  write_all(site() / "feed.json", feed("2.1.0", key_.sign(kNewBuild)));
  struct Case {
    const char* what;
    std::string feed_url;
    std::string package_url;
    const char* command;  // the plugin command that fails
  } cases[] = {
      {"a feed at two bytes a second", server_->url("/trickle/feed.json"), "", "check"},
      {"a package at two bytes a second", server_->url("/feed.json"),
       server_->url("/trickle/penmoor-2.1.0"), "download_and_install"},
      {"a package that never ends", server_->url("/feed.json"), server_->url("/endless"),
       "download_and_install"},
      {"a kept download that never ends", server_->url("/feed.json"), server_->url("/endless"),
       "download"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases with a package URL rewrite the feed to point at it; the feed case keeps the feed
    // written above.
    if (!c.package_url.empty())
      write_all(site() / "feed.json", feed("2.1.0", key_.sign(kNewBuild), c.package_url));
    UpdaterOptions o = options({c.feed_url});
    o.min_bytes_per_second = 1024;
    o.slow_window_seconds = 1;
    o.feed_time_limit_seconds = 3;
    o.package_time_limit_seconds = 3;
    Updater updater(o);
    PluginHost host(builtin_grants());
    add_updater_plugin(host, updater);
    const CallContext main{"main", CallOrigin::kAppAssets};
    // The download commands need an offer, so check runs first over the normal feed.
    if (std::string_view(c.command) != "check") {
      ASSERT_TRUE(host.invoke("plugin:updater|check", Json::object(), main).ok());
    }
    ::testing::internal::CaptureStderr();
    auto r = host.invoke(std::string("plugin:updater|") + c.command, Json::object(), main);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().text.find("the transfer was too slow or took too long"), std::string::npos)
        << r.error().text;
    EXPECT_NE(log.find(std::string("[updater] ") + c.command + " failed: " + r.error().text),
              std::string::npos)
        << log;
    expect_unchanged();
  }
}

// Installing needs no key or endpoints.
TEST(UpdaterInstall, ReplacesOnlyAnExistingApplicationFile) {
  TempDir tmp;
  UpdaterOptions o;
  o.target = tmp.path() / "missing" / "penmoor";
  // A missing parent folder is reported with ENOENT and must not be created.
  Status st = Updater(o).install("new build");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text, "cannot install the update over " + o.target.native() +
                                 ": No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(tmp.path() / "missing"));

  o.target = tmp.path() / "penmoor";
  write_all(o.target, "old");
  fs::permissions(o.target, fs::perms(0751));
  // An existing file is replaced and keeps its 0751 mode.
  ASSERT_TRUE(Updater(o).install("new build").ok());
  EXPECT_EQ(read_all(o.target), "new build");
  EXPECT_EQ(fs::status(o.target).permissions(), fs::perms(0751));
}

// After an install the kernel names the running program "PATH (deleted)";
// a relaunch must run PATH, the new version.
TEST(UpdaterRunningProgram, ThePathOfAReplacedProgramIsTheNewFile) {
  TempDir tmp;
  const fs::path program = tmp.path() / "penmoor";
  write_all(program, "new build");
  const fs::path odd = tmp.path() / "odd (deleted)";
  write_all(odd, "a file of that name");
  const fs::path gone = tmp.path() / "gone";
  struct Case {
    const char* what;
    fs::path link;
    fs::path expected;
  } cases[] = {
      {"replaced by an install", program.native() + " (deleted)", program},
      {"still in place", program, program},
      {"a file named so", odd, odd},
      {"deleted and not replaced", gone.native() + " (deleted)", gone.native() + " (deleted)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(program_path_from_link(c.link), c.expected);
  }
  // The test binary's own path must resolve to an existing file.
  auto self = running_executable();
  ASSERT_TRUE(self.ok()) << self.error().text;
  EXPECT_TRUE(fs::exists(*self));
}

TEST(UpdaterPlugin, DownloadWithoutACheckIsRefused) {
  // Default options and no prior check mean there is no offer, and the command must say so.
  Updater updater(UpdaterOptions{});
  PluginHost host(builtin_grants());
  add_updater_plugin(host, updater);
  auto r = host.invoke("plugin:updater|download_and_install", Json::object(),
                       {"main", CallOrigin::kAppAssets});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "no update is on offer; check for one first");
}

}  // namespace
}  // namespace penmoor::shell
