/*
 * Checks HTTPS update feeds, downloads the offered package beside the running program, verifies
 * its minisign signature and renames it over the program. check tries each endpoint in turn, keeps
 * the first answer that parses in offer_ (possibly "no update"), and discards any earlier
 * download. download_last_offer fetches that offer into a new file in the target's folder and
 * records it in downloaded_; install_downloaded takes that path out under mu_ and passes it to
 * install_file. Every fetch goes through https_get with size and time limits, and
 * check_replaceable runs before downloads and installs. add_updater_plugin gives the page four
 * commands and logs their failures to stderr.
 */
#include "plugins/updater.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>

#include "common/json.h"
#include "plugins/minisign.h"
#include "plugins/plugin_host.h"
#include "system/system.h"
#include "vault/atomic_write.h"

namespace penmoor::shell {

namespace fs = std::filesystem;

namespace {

bool is_https(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  return true;
}

bool ensure_curl() {
  // The static runs curl_global_init once. A failure is remembered and never retried.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// Where a transfer's body goes, piece by piece; a piece that is refused
// (too much, or the writer failed) ends the transfer with that reason.
struct Sink {
  std::function<Status(std::string_view)> take;
  size_t limit = 0;
  size_t received = 0;
  bool too_large = false;
  std::optional<ErrorText> failed;  // the writer's own failure
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  // Written as a subtraction so that received + n cannot overflow. With limit 100, received 90 and
  // a piece of 20: 20 > 10, so the transfer stops. Returning fewer bytes than given makes libcurl
  // end the transfer with a write error.
  if (n > sink->limit - sink->received) {
    sink->too_large = true;
    return 0;  // aborts the transfer
  }
  sink->received += n;
  if (Status st = sink->take(std::string_view(data, n)); !st.ok()) {
    sink->failed = st.error();
    return 0;
  }
  return n;
}

// GET over HTTPS with certificate checks; only a 200 answer counts. The
// body goes to `take`. A transfer slower than the floor speed for the
// floor's whole window, or longer than `time_limit_s` in all, fails.
Status https_get(const std::string& url, const UpdaterOptions& o, size_t limit, long time_limit_s,
                 std::function<Status(std::string_view)> take) {
  if (!is_https(url)) return make_error("refusing a URL that is not HTTPS: " + url);
  if (!ensure_curl()) return make_error("the HTTP library could not be initialised");
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return make_error("the HTTP library could not be initialised");
  Sink sink{std::move(take), limit, 0, false, std::nullopt};
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Redirects are limited to HTTPS too, so a redirect to plain HTTP fails rather than being
  // followed.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  // Stops libcurl from using signals for timeouts, which a threaded program needs.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, o.min_bytes_per_second);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, o.slow_window_seconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, time_limit_s);
  // A declared length over the limit is refused before any of it comes.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "penmoor-updater");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  // An empty ca_bundle leaves libcurl's default certificate store.
  if (!o.ca_bundle.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, o.ca_bundle.c_str());
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  // The status must be read before curl_easy_cleanup frees the handle.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // A writer failure also shows up as a curl write error, so the sink is checked first to report
  // the real reason.
  if (sink.failed) return *sink.failed;
  if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED)
    return make_error(url + ": the answer is larger than allowed");
  if (rc == CURLE_OPERATION_TIMEDOUT)
    return make_error(url + ": the transfer was too slow or took too long (" +
                      (error[0] != '\0' ? std::string(error) : curl_easy_strerror(rc)) + ")");
  if (rc != CURLE_OK)
    return make_error(url + ": " +
                      (error[0] != '\0' ? std::string(error) : curl_easy_strerror(rc)));
  // The body of a non-200 answer has already gone to take; callers drop it on this error.
  if (status != 200)
    return make_error(url + ": the server answered with status " + std::to_string(status));
  return ok_status();
}

Result<std::string> https_get_text(const std::string& url, const UpdaterOptions& o) {
  std::string body;
  TRY(https_get(url, o, o.max_feed_bytes, o.feed_time_limit_seconds, [&body](std::string_view p) {
    body.append(p);
    return ok_status();
  }));
  return body;
}

// Whether `list`, a package's file list, names `file` on a line of its own.
bool package_lists(const fs::path& list, const fs::path& file) {
  // A missing or unreadable list yields no lines, so the file counts as not listed.
  std::ifstream in(list);
  std::string line;
  while (std::getline(in, line))
    if (line == file.native()) return true;
  return false;
}

std::string optional_string(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A download cut short (the program killed mid-way) leaves its file beside
// the program; one untouched for a day is no download in progress, and
// goes before the next download.
void remove_stale_downloads(const fs::path& target) {
  constexpr int64_t kStaleSecs = 24 * 60 * 60;
  sys::System& os = sys::current();
  const fs::path folder = target.parent_path();
  auto listed = os.list_folder(folder);
  if (!listed.ok()) return;
  // For a target /opt/app/penmoor, only names beginning ".penmoor.tmp-" are considered.
  const std::string prefix = "." + target.filename().native() + ".tmp-";
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  for (const std::string& name : listed->names) {
    if (!name.starts_with(prefix)) continue;
    auto info = os.stat(folder / name, sys::Links::NoFollow);
    // Only regular files found without following links and last modified more than 86400 seconds
    // ago are removed. Every failure is ignored.
    if (!info.ok() || info->kind != sys::FileKind::Regular ||
        now - info->modified_sec <= kStaleSecs)
      continue;
    (void)os.remove_file(folder / name);
  }
}

}  // namespace

Result<std::optional<UpdateOffer>> parse_update_feed(std::string_view text, const SemVer& current,
                                                     const std::string& platform) {
  auto parsed = parse_json_strict(text);
  if (!parsed.ok()) return make_error("the update feed is not JSON: " + parsed.error().text);
  const Json& feed = *parsed;
  if (!feed.is_object()) return make_error("the update feed is not a JSON object");
  auto v = feed.find("version");
  if (v == feed.end() || !v->is_string()) return make_error("the update feed names no version");
  auto version = parse_semver(v->get<std::string>());
  if (!version)
    return make_error("the update feed's version is not a semantic version: " +
                      v->get<std::string>());
  // When the feed's version is not newer, nothing more is checked, so a feed lacking this platform
  // still reports "no update". With current 1.2.0, a feed at 1.2.0 gives none, while 1.3.0 needs
  // platforms[platform] with a url and a signature.
  if (compare_semver(*version, current) <= 0) return std::optional<UpdateOffer>();

  auto platforms = feed.find("platforms");
  if (platforms == feed.end() || !platforms->is_object() || !platforms->contains(platform) ||
      !(*platforms)[platform].is_object())
    return make_error("the update feed offers no package for " + platform);
  const Json& entry = (*platforms)[platform];
  UpdateOffer offer;
  offer.version = *version;
  offer.notes = optional_string(feed, "notes");
  offer.date = optional_string(feed, "date");
  offer.url = optional_string(entry, "url");
  offer.signature = optional_string(entry, "signature");
  if (offer.url.empty() || offer.signature.empty())
    return make_error("the update feed's package for " + platform + " lacks its url or signature");
  if (!is_https(offer.url))
    return make_error("refusing an update package URL that is not HTTPS: " + offer.url);
  return std::optional<UpdateOffer>(std::move(offer));
}

fs::path program_path_from_link(const fs::path& link_target) {
  constexpr std::string_view kDeleted = " (deleted)";
  const std::string& text = link_target.native();
  std::error_code ec;
  // On Linux, the /proc/self/exe link ends in " (deleted)" once the program file was removed or
  // replaced. The suffix is stripped only when the literal path does not exist but the stripped
  // one does, so "/opt/app/penmoor (deleted)" becomes "/opt/app/penmoor".
  if (!text.ends_with(kDeleted) || fs::exists(link_target, ec)) return link_target;
  fs::path replaced(text.substr(0, text.size() - kDeleted.size()));
  return fs::exists(replaced, ec) ? replaced : link_target;
}

Result<fs::path> running_executable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return os_error(ec);
  return program_path_from_link(exe);
}

Result<std::optional<UpdateOffer>> Updater::check() {
  // An update that could never be verified is not offered at all.
  TRY(decode_update_public_key(options_.pubkey));
  // The loop keeps each endpoint's failure, such as "url: reason", joined by "; ". offer_ is left
  // unchanged when none answers.
  if (options_.endpoints.empty()) return make_error("no update endpoint is configured");
  std::string failures;
  for (const auto& endpoint : options_.endpoints) {
    auto body = https_get_text(endpoint, options_);
    Result<std::optional<UpdateOffer>> answer =
        body.ok() ? parse_update_feed(*body, options_.current_version, options_.platform)
                  : Result<std::optional<UpdateOffer>>(std::move(body).error());
    if (answer.ok()) {
      std::lock_guard lock(mu_);
      offer_ = *answer;
      // A new answer, even "no update", deletes any package downloaded for the earlier offer.
      forget_download();
      return answer;
    }
    if (!failures.empty()) failures += "; ";
    failures += endpoint + ": " + answer.error().text;
  }
  return make_error("no update endpoint gave a usable feed (" + failures + ")");
}

Result<fs::path> Updater::download(const UpdateOffer& offer) const {
  // The key and signature are decoded before any network traffic, so a bad configuration fails at
  // once.
  TRY_ASSIGN(MinisignPublicKey key, decode_update_public_key(options_.pubkey));
  auto signature = base64_decode(offer.signature);
  if (!signature) return make_error("the update signature is not valid base64");
  if (!is_https(offer.url)) return make_error("refusing a URL that is not HTTPS: " + offer.url);
  const fs::path& target = options_.target;
  auto cannot = [&target](const ErrorText& why) {
    return make_error("cannot download the update beside " + target.native() + ": " + why.text);
  };
  sys::System& os = sys::current();
  // The install renames the download over the program: it is written in
  // the program's folder, with the program's mode bits.
  auto info = os.stat(target, sys::Links::Follow);
  if (!info.ok()) return cannot(info.error());
  remove_stale_downloads(target);
  const fs::path temp = target.parent_path() / temp_file_name(target.filename().native(),
                                                              os.process_id(), TEMP_FILE_COUNTER++);
  auto made = os.create_new(temp);
  if (!made.ok()) return cannot(made.error());
  std::unique_ptr<sys::File> file = std::move(made).value();
  // From here on, every failure closes and deletes the partial file.
  auto fail = [&](ErrorText why) -> Result<fs::path> {
    if (file != nullptr) (void)file->close();
    (void)os.remove_file(temp);
    return why;
  };
  Status fetched = https_get(offer.url, options_, options_.max_package_bytes,
                             options_.package_time_limit_seconds, [&](std::string_view piece) {
                               auto st = file->write_all(piece);
                               return st.ok() ? ok_status() : cannot(st.error());
                             });
  if (!fetched.ok()) return fail(fetched.error());
  // The new file takes the target's mode bits, so the program stays executable once renamed over.
  if (auto st = file->set_permissions(info->permissions); !st.ok()) return fail(cannot(st.error()));
  if (auto st = file->sync(); !st.ok()) return fail(cannot(st.error()));
  auto closed = file->close();
  file.reset();
  if (!closed.ok()) return fail(cannot(closed.error()));
  // Verification runs on the closed, synced file. On success, the caller owns the file at temp.
  if (Status st = minisign_verify_file(temp, *signature, key); !st.ok()) return fail(st.error());
  return temp;
}

Status Updater::check_replaceable() const {
  const fs::path& target = options_.target;
  // A target named in the package's file list under package_db is refused with
  // kPackageManagedText.
  if (!options_.package.empty() &&
      package_lists(options_.package_db / (options_.package + ".list"), target))
    return make_error(kPackageManagedText);
  auto cannot = [&target](const ErrorText& why) {
    return make_error("cannot install the update over " + target.native() + ": " + why.text);
  };
  sys::System& os = sys::current();
  auto info = os.stat(target, sys::Links::Follow);
  if (!info.ok()) return cannot(info.error());
  // The install writes a new file beside the target and renames it over:
  // the folder must take one. This probe is made and removed at once.
  const fs::path probe =
      target.parent_path() /
      temp_file_name(target.filename().native(), os.process_id(), TEMP_FILE_COUNTER++);
  auto made = os.create_new(probe);
  if (!made.ok()) return cannot(made.error());
  (void)(*made)->close();
  (void)os.remove_file(probe);
  return ok_status();
}

Status Updater::install(std::string_view verified_package) const {
  TRY(check_replaceable());
  struct stat st {};
  if (::stat(options_.target.c_str(), &st) != 0)
    return make_error("cannot install the update over " + options_.target.native() + ": " +
                      last_os_error().text);
  // Writes the given bytes with atomic_write in Replace mode, keeping the target's permission bits
  // (st_mode & 07777).
  auto replaced = atomic_write(options_.target, verified_package, WriteMode::Replace,
                               static_cast<unsigned>(st.st_mode & 07777));
  if (!replaced.ok())
    return make_error("cannot install the update over " + options_.target.native() + ": " +
                      replaced.error().text);
  return ok_status();
}

Status Updater::install_file(const fs::path& verified) const {
  sys::System& os = sys::current();
  // On any failure, the verified file is deleted, so a failed install needs a fresh download.
  Status replaceable = check_replaceable();
  if (!replaceable.ok()) {
    (void)os.remove_file(verified);
    return replaceable;
  }
  if (auto st = os.rename(verified, options_.target, sys::Replace::Allow); !st.ok()) {
    (void)os.remove_file(verified);
    return make_error("cannot install the update over " + options_.target.native() + ": " +
                      st.error().text);
  }
  (void)os.sync_folder(options_.target.parent_path());
  return ok_status();
}

Status Updater::download_and_install(const UpdateOffer& offer) const {
  // Checking first avoids a whole download that could not be installed; install_file checks again
  // just before the rename.
  TRY(check_replaceable());
  TRY_ASSIGN(fs::path package, download(offer));
  return install_file(package);
}

Updater::~Updater() {
  std::lock_guard lock(mu_);
  // A package downloaded but never installed is deleted.
  forget_download();
}

// Callers hold mu_.
void Updater::forget_download() {
  if (downloaded_) (void)sys::current().remove_file(*downloaded_);
  downloaded_.reset();
}

std::optional<UpdateOffer> Updater::last_offer() const {
  std::lock_guard lock(mu_);
  return offer_;
}

Status Updater::download_last_offer() {
  // The offer is copied under the lock, which is not held during the download. The new package
  // replaces, and deletes, any earlier one.
  auto offer = last_offer();
  if (!offer) return make_error("no update is on offer; check for one first");
  TRY(check_replaceable());
  TRY_ASSIGN(fs::path package, download(*offer));
  std::lock_guard lock(mu_);
  forget_download();
  downloaded_ = std::move(package);
  return ok_status();
}

Status Updater::install_downloaded() {
  std::optional<fs::path> package;
  {
    std::lock_guard lock(mu_);
    package = std::move(downloaded_);
    downloaded_.reset();
  }
  if (!package) return make_error("no update has been downloaded");
  return install_file(*package);
}

namespace {

// A failed command is written to stderr with its reason: a check runs
// unseen, and the page only logs what it hears.
Result<Json> logged(const char* command, Result<Json> answer) {
  if (!answer.ok())
    std::fprintf(stderr, "[updater] %s failed: %s\n", command, answer.error().text.c_str());
  return answer;
}

}  // namespace

void add_updater_plugin(PluginHost& host, Updater& updater) {
  // Answers null when no newer version is offered. Otherwise it answers the new and current
  // versions with the feed's notes and date, which are empty strings when absent.
  host.add("updater", "check", [&updater](const Json&, const CallContext&) -> Result<Json> {
    return logged("check", [&]() -> Result<Json> {
      TRY_ASSIGN(auto offer, updater.check());
      if (!offer) return Json(nullptr);
      return Json{{"version", offer->version.text()},
                  {"currentVersion", updater.options().current_version.text()},
                  {"notes", offer->notes},
                  {"date", offer->date}};
    }());
  });
  host.add("updater", "download", [&updater](const Json&, const CallContext&) -> Result<Json> {
    return logged("download", [&]() -> Result<Json> {
      TRY(updater.download_last_offer());
      return Json(nullptr);
    }());
  });
  host.add("updater", "install", [&updater](const Json&, const CallContext&) -> Result<Json> {
    return logged("install", [&]() -> Result<Json> {
      TRY(updater.install_downloaded());
      return Json(nullptr);
    }());
  });
  host.add("updater", "download_and_install",
           [&updater](const Json&, const CallContext&) -> Result<Json> {
             return logged("download_and_install", [&]() -> Result<Json> {
               // Uses the last offer and downloads afresh, without using or clearing downloaded_.
               auto offer = updater.last_offer();
               if (!offer) return make_error("no update is on offer; check for one first");
               TRY(updater.download_and_install(*offer));
               return Json(nullptr);
             }());
           });
}

}  // namespace penmoor::shell
