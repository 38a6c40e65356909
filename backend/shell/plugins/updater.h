// The updater: reads our update feed from the configured endpoints (in
// order; the first that answers with a usable feed decides), offers a
// version strictly newer than the running one, downloads its package,
// verifies the minisign signature over the exact downloaded bytes against
// the configured public key, and only then installs it by replacing the
// application file atomically, keeping its mode bits. The package is
// streamed to a temporary file beside the application file, never held in
// memory; it is verified there, renamed over the application file by the
// install, and removed on every failure (one a killed program left, a day
// old, before the next download). HTTPS only, redirects included;
// certificates are always verified. A check or download slower than a
// floor speed for a whole window, or longer than its overall limit, fails
// saying so; every failure of a page command is also written to stderr.
//
// Feed (JSON): {"version": "2.1.0", "notes": "...", "date": "RFC 3339",
//   "platforms": {"linux-x86_64": {"url": "https://...",
//                                  "signature": base64 of the .minisig text}}}
//
// Page commands (no arguments): check -> null or {version, currentVersion,
// notes, date}; download (keeps the verified package's file); install
// (installs what download kept); download_and_install. download and
// download_and_install act on the offer of the last successful check.
// Every command blocks on the network: run them off the main thread.
//
// A program installed by the system's package manager (its file listed in
// the package database) or one whose folder the user cannot write to is
// never replaced: checks still ask the feed, but download, install and
// download_and_install fail before anything is fetched or written, with
// kPackageManagedText or the OS error, and the program stays as it is.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "config/semver.h"

namespace penmoor::shell {

class PluginHost;

struct UpdateOffer {
  SemVer version;
  std::string notes;
  std::string date;
  std::string url;
  std::string signature;  // base64 of the minisign signature file
};

inline constexpr const char* kPackageManagedText =
    "Penmoor was installed by the system's package manager; update it there";

struct UpdaterOptions {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public-key file
  SemVer current_version;
  std::filesystem::path target;  // the application file an install replaces
  std::string platform = "linux-x86_64";
  // The package database's list of the files of the package `package`
  // ("{package_db}/{package}.list", one path a line); the target is the
  // package manager's when it is listed there.
  std::filesystem::path package_db = "/var/lib/dpkg/info";
  std::string package = "penmoor";
  // For tests only: a CA file trusted instead of the system's store.
  std::string ca_bundle;
  size_t max_feed_bytes = 1 << 20;
  size_t max_package_bytes = size_t{1} << 30;
  // Slower than this for a whole window fails the transfer, and so does a
  // check or download that takes longer than its limit in all.
  long min_bytes_per_second = 1024;
  long slow_window_seconds = 30;
  long feed_time_limit_seconds = 120;
  long package_time_limit_seconds = 3600;
};

// The feed's offer for `platform` when its version is newer than `current`;
// none when it is not newer. Refuses anything malformed and non-HTTPS
// package URLs.
Result<std::optional<UpdateOffer>> parse_update_feed(std::string_view text, const SemVer& current,
                                                     const std::string& platform);

// The running program's file (/proc/self/exe resolved). Once an update has
// replaced that file the kernel names the link "PATH (deleted)": the path the
// program was started as is what runs it again, so that one is answered.
Result<std::filesystem::path> running_executable();

// `link_target` as read from /proc/self/exe, without the " (deleted)" the
// kernel adds once the file has been replaced, when no file has that name
// and the path without it names one.
std::filesystem::path program_path_from_link(const std::filesystem::path& link_target);

class Updater {
 public:
  explicit Updater(UpdaterOptions options) : options_(std::move(options)) {}
  // Removes a download that was kept and never installed.
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  Result<std::optional<UpdateOffer>> check();
  // The package, verified, in a new temporary file in the target's folder
  // with the target's mode bits; on any failure no file is left.
  Result<std::filesystem::path> download(const UpdateOffer& offer) const;
  Status install(std::string_view verified_package) const;
  // Renames a file download() answered over the target; the file is
  // removed when that fails.
  Status install_file(const std::filesystem::path& verified) const;
  // Whether install() may replace the target: not the package manager's,
  // and a new file can be made in its folder (one is made and removed).
  Status check_replaceable() const;
  Status download_and_install(const UpdateOffer& offer) const;

  // The offer of the last successful check (none when it found nothing).
  std::optional<UpdateOffer> last_offer() const;
  // download() of the last offer, kept for install_downloaded() (a new
  // check or download removes a kept one).
  Status download_last_offer();
  Status install_downloaded();

  const UpdaterOptions& options() const { return options_; }

 private:
  void forget_download();  // mu_ held

  UpdaterOptions options_;
  mutable std::mutex mu_;
  std::optional<UpdateOffer> offer_;
  std::optional<std::filesystem::path> downloaded_;
};

// Adds check, download, install and download_and_install under "updater".
void add_updater_plugin(PluginHost& host, Updater& updater);

}  // namespace penmoor::shell
