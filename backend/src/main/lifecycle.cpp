#include "main/lifecycle.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "common/json.h"
#include "db/index_db.h"
#include "db/index_rows.h"
#include "snapshots/snapshot_store.h"
#include "trash/trash_commands.h"
#include "vault/atomic_write.h"
#include "vault/paths.h"
#include "vault/vault_path.h"

namespace penmoor {

std::atomic<bool> EXIT_REQUESTED{false};

namespace {

constexpr std::string_view kDeepLinkPrefix = "penmoor://";
std::atomic<int> g_exit_delay_ms{3000};

// The maintenance thread is detached so that an exit never waits for it;
// this is how a caller can still wait for the latest run to finish.
struct MaintenanceRun {
  std::mutex mutex;
  std::condition_variable finished_cv;
  bool finished = false;
};
std::mutex g_maintenance_mutex;
std::shared_ptr<MaintenanceRun> g_maintenance;

void run_maintenance_then_signal(fs::path base, std::shared_ptr<MaintenanceRun> run) {
  run_maintenance(std::move(base));
  std::lock_guard lock(run->mutex);
  run->finished = true;
  run->finished_cv.notify_all();
}

void exit_after_delay(AppHandle* app) {
  std::this_thread::sleep_for(std::chrono::milliseconds(g_exit_delay_ms.load()));
  app->exit(0);
}

// The folders below which the index holds rows, each once, the data folder
// first: the parents that have no row of their own, less those inside
// another of them (a stale row whose folder went away lies below its
// vault's root, which covers it). Vaults opened outside the data folder
// are among them. Only the data folder when the index cannot be read.
std::vector<fs::path> index_roots(const fs::path& base) {
  std::vector<std::string> parents;
  if (auto c = open_index_db(base / kIndexDbName); c.ok()) parents = parents_without_rows(*c);
  // Shorter texts first, so that a folder comes after those it lies in.
  std::sort(parents.begin(), parents.end(),
            [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  std::vector<std::string> tops{VaultPath::from_os(base).text()};
  for (const std::string& p : parents) {
    const bool covered = std::any_of(tops.begin(), tops.end(), [&](const std::string& top) {
      const std::string prefix = below_prefix(top);
      return p == top || p.compare(0, prefix.size(), prefix) == 0;
    });
    if (!covered) tops.push_back(p);
  }
  std::vector<fs::path> roots{base};
  // The index's text, in the system's form (UTF-16 on Windows).
  for (std::size_t i = 1; i < tops.size(); ++i)
    roots.push_back(VaultPath::from_index(tops[i]).os());
  return roots;
}

}  // namespace

void set_exit_delay_for_tests(int millis) { g_exit_delay_ms = millis; }

std::string debug_list(const std::vector<std::string>& args) {
  std::string out = "[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    append_json_string(out, args[i], Delete::Escaped);
  }
  out += "]";
  return out;
}

const std::string* find_deep_link(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a.size() >= kDeepLinkPrefix.size() &&
        a.compare(0, kDeepLinkPrefix.size(), kDeepLinkPrefix) == 0)
      return &a;
  }
  return nullptr;
}

void handle_launch_args(AppHandle& app, const std::vector<std::string>& args) {
  std::cout << "Args: " << debug_list(args) << std::endl;
  const std::string* link = find_deep_link(args);
  if (!link) return;
  app.emit(kDeepLinkEvent, Json(lossy_utf8(*link)));
  if (app.has_main_window()) {
    app.show_main_window();
    app.focus_main_window();
  }
}

void request_exit(AppHandle& app) {
  app.emit(kExitRequestedEvent, Json(nullptr));
  if (EXIT_REQUESTED.exchange(true)) return;
  std::thread(exit_after_delay, &app).detach();
}

void on_run_event(AppHandle& app, RunEvent& event) {
  if (event.kind != RunEvent::Kind::ExitRequested || event.exit_code.has_value()) return;
  if (!app.has_webview_window()) return;
  event.prevent_exit();
  request_exit(app);
}

void run_maintenance(std::filesystem::path base) {
  purge_expired_trash(base);
  gc_snapshots(base);
  const int64_t now = now_secs();
  for (const fs::path& root : index_roots(base)) remove_stale_temp_files(root, now);
}

Status setup_app(AppHandle& app, const std::vector<std::string>& process_args) {
  handle_launch_args(app, process_args);
  TRY(app.register_url_schemes());

  auto base = resolve_base_dir();
  if (!base.ok()) {
    std::cerr << "Failed to resolve base dir: " << base.error().text << std::endl;
    return ok_status();
  }
  fs::path db_path = *base / kIndexDbName;
  {
    auto conn = open_index_db(db_path);
    if (!conn.ok())
      std::cerr << "Failed to initialize database at " << path_text(db_path) << ": "
                << conn.error().text << std::endl;
  }
  auto run = std::make_shared<MaintenanceRun>();
  {
    std::lock_guard lock(g_maintenance_mutex);
    g_maintenance = run;
  }
  std::thread(run_maintenance_then_signal, *base, run).detach();
  return ok_status();
}

void wait_for_maintenance() {
  std::shared_ptr<MaintenanceRun> run;
  {
    std::lock_guard lock(g_maintenance_mutex);
    run = g_maintenance;
  }
  if (!run) return;
  std::unique_lock lock(run->mutex);
  run->finished_cv.wait(lock, [&] { return run->finished; });
}

}  // namespace penmoor
