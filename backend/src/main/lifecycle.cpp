#include "main/lifecycle.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "db/index_db.h"
#include "fs_commands/atomic_write.h"
#include "fs_commands/paths.h"
#include "snapshots/snapshot_store.h"
#include "trash/trash_commands.h"

namespace penmoor {

std::atomic<bool> EXIT_REQUESTED{false};

namespace {

constexpr std::string_view kDeepLinkPrefix = "penmoor://";
std::atomic<int> g_exit_delay_ms{3000};

void exit_after_delay(AppHandle* app) {
  std::this_thread::sleep_for(std::chrono::milliseconds(g_exit_delay_ms.load()));
  app->exit(0);
}

// Rust-style debug escaping of one string.
void append_debug_string(std::string& out, const std::string& s) {
  out.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

}  // namespace

void set_exit_delay_for_tests(int millis) { g_exit_delay_ms = millis; }

std::string debug_list(const std::vector<std::string>& args) {
  std::string out = "[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    append_debug_string(out, lossy_utf8(args[i]));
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
  remove_stale_temp_files(base, now_secs());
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
  std::thread(run_maintenance, *base).detach();
  return ok_status();
}

}  // namespace penmoor
