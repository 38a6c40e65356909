// The GTK 3 + WebKitGTK shell's lifecycle: the run loop, second launches
// (single_instance_gtk claims the instance) and deep links, exit requests
// and quitting, restart, the URL-scheme registration, and putting the
// parts together: the window (main_window_gtk), the asset scheme
// (asset_scheme_gtk), the page bridge (page_bridge_gtk) and the plugins
// (event_plugin, window_plugin_gtk, gui_plugins_gtk and the GUI-free ones).
//
// Threads: GTK and WebKit are touched only on the main thread. Every
// AppHandle method may be called from any thread; those that touch the
// window or the page queue their work on the main loop (post_to_main) and
// keep their order.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/lifecycle.h"
#include "plugins/gui_free_plugins.h"
#include "plugins/plugin_host.h"
#include "shell/answer_store.h"
#include "shell/app.h"
#include "shell/asset_scheme_gtk.h"
#include "shell/event_plugin.h"
#include "shell/glib_ref.h"
#include "shell/gui_plugins_gtk.h"
#include "shell/main_loop_gtk.h"
#include "shell/main_window_gtk.h"
#include "shell/page_bridge_gtk.h"
#include "shell/plugin_router.h"
#include "shell/single_instance_gtk.h"
#include "shell/url_scheme_linux.h"
#include "shell/window_plugin_gtk.h"
#include "shell/worker_pool.h"

namespace penmoor::shell {

namespace {

constexpr const char* kUrlHandlerDesktopId = "penmoor-url-handler.desktop";
constexpr const char* kCloseRequestedEvent = "window://close-requested";
constexpr const char* kFocusChangedEvent = "window://focus-changed";
// Put before each launch argument that GLib is handed (see GtkShell::run).
constexpr std::string_view kArgPrefix = "penmoor-arg:";

bool plugin_registered(const Builder::Parts& parts, std::string_view name,
                       Json* options = nullptr) {
  for (const auto& [n, o] : parts.plugins) {
    if (n != name) continue;
    if (options != nullptr) *options = o;
    return true;
  }
  return false;
}

bool env_on(const char* name) {
  const char* v = getenv(name);
  return v != nullptr && std::string_view(v) == "1";
}

std::string self_binary(const std::string& fallback) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return fallback;
  return std::string(buf, static_cast<std::size_t>(n));
}

class GtkShell final : public App, public AppHandle {
 public:
  GtkShell(Builder::Parts parts, AppContext ctx)
      : parts_(std::move(parts)),
        ctx_(std::move(ctx)),
        automation_(env_on("PENMOOR_AUTOMATION")),
        trace_(env_on("PENMOOR_TRACE")),
        host_(*ctx_.grants),
        ordered_(WorkerPool::serial()),
        router_(
            host_, [this](std::function<void()> t) { ordered_->spawn(std::move(t)); },
            [this](std::function<void()> t) { pool_.spawn(std::move(t)); }),
        events_(ctx_.config.windows.front().label,
                [this](const std::string& event, const Json& payload) { emit(event, payload); }),
        bridge_(
            router_, ctx_.config.windows.front().label, trace_, answers_,
            [this](CommandCall call) {
              return parts_.invoke && parts_.invoke(*this, std::move(call));
            },
            [this] { events_.forget_listeners(); }),
        scheme_(ctx_.assets, answers_,
                [this](std::function<void()> t) { pool_.spawn(std::move(t)); }),
        window_(MainWindow::Handlers{[this] { close_requested(); },
                                     [this](bool gained) { focus_changed(gained); },
                                     [this] { exit_request(std::nullopt); }}),
        single_instance_(ctx_.config.identifier) {
    if (const std::string* link = find_deep_link(parts_.args)) current_links_ = {*link};
  }

  int run(RunCallback on_event) override;

  // AppHandle
  void emit(const std::string& event, const Json& payload) override {
    bridge_.emit(event, payload);
  }
  void exit(int code) override {
    post_to_main([this, code] { exit_request(code); });
  }
  bool has_webview_window() override { return window_.alive(); }
  bool has_main_window() override { return window_.alive(); }
  void show_main_window() override {
    post_to_main([this] { window_.show(); });
  }
  void focus_main_window() override {
    post_to_main([this] { window_.present(); });
  }
  void spawn(std::function<void()> task) override { pool_.spawn(std::move(task)); }
  Status register_url_schemes() override;

 private:
  static void on_startup(GApplication*, gpointer self);
  static int on_command_line(GApplication*, GApplicationCommandLine* cl, gpointer self);
  static gboolean on_exit_signal(gpointer self);

  // The plugins, before the window exists: the page can call them from its
  // first script on.
  void add_plugins();
  void add_process_plugin();
  void add_deep_link_plugin();
  // Returns only when the program could not be started again.
  Status restart();

  // Before registration: registering the primary instance emits startup.
  void connect_app_signals(GtkApplication* app) {
    g_signal_connect(app, "startup", G_CALLBACK(on_startup), this);
    g_signal_connect(app, "command-line", G_CALLBACK(on_command_line), this);
  }
  void create_window(const WindowConfig& cfg);
  void close_requested();
  void focus_changed(bool gained);
  void close_main_window();
  void second_launch(std::vector<std::string> args);
  bool exit_request(std::optional<int> code);
  void quit(int code);

  Builder::Parts parts_;
  AppContext ctx_;
  bool automation_;
  bool trace_;
  RunCallback on_event_;
  // The plugins outlive the workers that run them (members go in reverse).
  PluginHost host_;
  GuiFreePlugins gui_free_;
  WorkerPool pool_;
  std::unique_ptr<WorkerPool> ordered_;
  PluginRouter router_;
  // Large answers waiting for the page to fetch them.
  std::shared_ptr<AnswerStore> answers_ = std::make_shared<AnswerStore>();
  EventPlugin events_;
  PageBridge bridge_;
  AssetScheme scheme_;
  MainWindow window_;
  GRef<GtkApplication> gapp_;
  SingleInstance single_instance_;

  // Main thread only.
  bool quitting_ = false;
  bool started_ = false;
  int exit_code_ = 0;
  std::vector<std::string> current_links_;  // plugin:deep-link|get_current
};

int GtkShell::run(RunCallback on_event) {
  on_event_ = std::move(on_event);
  // GLib takes options out of the arguments it runs with
  // (--gapplication-service would make this a D-Bus service). It gets the
  // program path and each argument behind a prefix that no option begins
  // with; the launch arguments are ours (parts_.args), and a running
  // instance takes the prefix off what a second launch hands over.
  std::vector<std::string> shielded;
  for (std::size_t i = 0; i < parts_.args.size(); ++i)
    shielded.push_back(i == 0 ? parts_.args[i] : std::string(kArgPrefix) + parts_.args[i]);
  std::vector<char*> argv;
  for (auto& a : shielded) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(shielded.size());

  const GApplicationFlags flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  if (parts_.on_second_launch) {
    const auto launch = single_instance_.claim(
        gapp_, flags, parts_.args, [this](GtkApplication* app) { connect_app_signals(app); },
        [this](std::vector<std::string> args) {
          post_to_main(
              [this, args = std::move(args)]() mutable { second_launch(std::move(args)); });
        });
    if (launch == SingleInstance::Launch::HandedOff) return 0;
  }
  if (!gapp_) {
    gapp_.reset(gtk_application_new(nullptr, GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE)));
    connect_app_signals(gapp_.get());
  }
  // A remote instance forwards its arguments here and gets the primary's
  // answer (0) as its exit status.
  int status = g_application_run(G_APPLICATION(gapp_.get()), argc, argv.data());
  if (!started_) return status;  // handed off to the running instance
  return exit_code_;
}

void GtkShell::on_startup(GApplication* app, gpointer p) {
  auto* self = static_cast<GtkShell*>(p);
  self->started_ = true;
  g_application_hold(app);  // the loop ends through quit(), not with the last window
  // A logout, kill or Ctrl+C is an exit request like closing the window:
  // the page hears of it and flushes, and the delayed exit still ends us.
  // Handled on the main loop, where exit requests are handled.
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) g_unix_signal_add(sig, on_exit_signal, self);
  self->add_plugins();
  for (const auto& w : self->ctx_.config.windows) {
    self->create_window(w);
    break;  // one window: the shell serves one page
  }
  if (self->parts_.setup) {
    Status st = self->parts_.setup(*self, self->parts_.args);
    if (!st.ok()) {
      std::fprintf(stderr, "error while running setup hook: %s\n", st.error().text.c_str());
      self->quit(1);
    }
  }
}

int GtkShell::on_command_line(GApplication*, GApplicationCommandLine* cl, gpointer p) {
  auto* self = static_cast<GtkShell*>(p);
  // The local command line is this process's own; the setup hook has it.
  if (!g_application_command_line_get_is_remote(cl)) return 0;
  int argc = 0;
  const GStrv argv(g_application_command_line_get_arguments(cl, &argc));
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    std::string_view a = argv.get()[i] != nullptr ? argv.get()[i] : "";
    if (i > 0 && a.substr(0, kArgPrefix.size()) == kArgPrefix) a.remove_prefix(kArgPrefix.size());
    args.emplace_back(a);
  }
  self->second_launch(std::move(args));
  return 0;
}

void GtkShell::second_launch(std::vector<std::string> args) {
  if (trace_) std::fprintf(stderr, "[trace] second launch with %zu arguments\n", args.size());
  if (const std::string* link = find_deep_link(args)) current_links_ = {*link};
  if (parts_.on_second_launch) parts_.on_second_launch(*this, args);
}

void GtkShell::create_window(const WindowConfig& cfg) {
  Json opener_options;
  const bool link_script = plugin_registered(parts_, "opener", &opener_options) &&
                           opener_options.value("handle_links", false);
  const GRef<WebKitUserContentManager> content(bridge_.new_content_manager(link_script));
  window_.create(gapp_.get(), cfg,
                 MainWindow::Options{ctx_.config.identifier, ctx_.window_icon, automation_, trace_},
                 scheme_, content.get());
  bridge_.attach(window_.view());
  window_.load_and_show(cfg.url);
}

void GtkShell::close_requested() {
  // A page that listens for close requests decides: it closes the window
  // itself (plugin:window|close) when it is ready.
  if (events_.listening(kCloseRequestedEvent)) {
    emit(kCloseRequestedEvent, Json(nullptr));
    return;
  }
  // Otherwise closing the window is an exit request without a code; when
  // the run callback holds it back the window stays.
  exit_request(std::nullopt);
}

void GtkShell::focus_changed(bool gained) {
  if (events_.listening(kFocusChangedEvent)) emit(kFocusChangedEvent, Json(gained));
}

void GtkShell::close_main_window() {
  if (window_.window() == nullptr || quitting_) return;
  // The window goes; the application then has no web view left, so the
  // exit request that follows is not held back.
  bridge_.detach();
  window_.destroy();
  exit_request(std::nullopt);
}

gboolean GtkShell::on_exit_signal(gpointer p) {
  auto* self = static_cast<GtkShell*>(p);
  if (self->trace_) std::fprintf(stderr, "[trace] exit signal\n");
  self->exit_request(std::nullopt);
  return G_SOURCE_CONTINUE;
}

bool GtkShell::exit_request(std::optional<int> code) {
  if (quitting_) return true;
  RunEvent ev;
  ev.kind = RunEvent::Kind::ExitRequested;
  ev.exit_code = code;
  if (on_event_) on_event_(*this, ev);
  if (ev.exit_prevented) return false;
  quit(code.value_or(0));
  return true;
}

void GtkShell::quit(int code) {
  if (quitting_) return;
  quitting_ = true;
  exit_code_ = code;
  bridge_.close();
  bridge_.detach();
  window_.destroy();
  g_application_quit(G_APPLICATION(gapp_.get()));
}

// --- plugins ---------------------------------------------------------------

void GtkShell::add_plugins() {
  auto launch = [](const std::string& url) -> Status {
    GErrorPtr err;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, err.out())) return ok_status();
    return make_error("cannot open " + url + ": " + message_of(err));
  };
  if (auto added = add_gui_free_plugins(host_, ctx_.config, launch); added.ok()) {
    gui_free_ = std::move(added).value();
  } else {
    std::fprintf(stderr, "shell plugins app, store, opener and updater unavailable: %s\n",
                 added.error().text.c_str());
  }
  router_.mark_blocking("updater");
  events_.add_to(router_);
  const WindowConfig& main = ctx_.config.windows.front();
  add_window_plugin(router_, window_, main.label, [this] { close_main_window(); });
  add_webview_plugin(router_, window_, main.devtools);
  if (parts_.deep_link) add_deep_link_plugin();
  if (plugin_registered(parts_, "process")) add_process_plugin();
  if (plugin_registered(parts_, "dialog")) {
    add_dialog_plugin(router_, [this]() -> GtkWindow* { return window_.window(); });
  }
  if (plugin_registered(parts_, "clipboard-manager")) add_clipboard_plugin(router_);
}

void GtkShell::add_deep_link_plugin() {
  router_.add_gui("deep-link", "get_current",
                  [this](const Json&, const CallContext&, PluginAnswer answer) {
                    if (current_links_.empty()) return answer(Json(nullptr));
                    Json list = Json::array();
                    for (const auto& l : current_links_) list.push_back(lossy_utf8(l));
                    answer(std::move(list));
                  });
}

void GtkShell::add_process_plugin() {
  router_.add_gui("process", "restart",
                  [this](const Json&, const CallContext&, PluginAnswer answer) {
                    // Answered only if the program cannot be started again.
                    post_to_main([this, answer] {
                      Status st = restart();
                      answer(make_error("restart failed: " + st.error().text));
                    });
                  });
}

Status GtkShell::restart() {
  TRY_ASSIGN(std::filesystem::path exe, running_executable());
  // The new program must find no running instance to hand its arguments
  // to: give up the single-instance claim first.
  single_instance_.release(gapp_ ? G_APPLICATION(gapp_.get()) : nullptr);
  if (trace_) std::fprintf(stderr, "[trace] restart %s\n", exe.c_str());
  std::vector<char*> argv;
  for (auto& a : parts_.args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  execv(exe.c_str(), argv.data());
  return make_error("cannot run " + exe.native() + ": " + last_os_error().text);
}

Status GtkShell::register_url_schemes() {
  if (!parts_.deep_link) return make_error("the deep-link service is not registered");
  const std::string binary = self_binary(parts_.args.empty() ? "" : parts_.args[0]);
  // An installed program's own desktop entry handles the schemes already.
  if (has_installed_desktop_entry(binary, PENMOOR_BINDIR_TO_ENTRY)) return ok_status();
  return shell::register_url_schemes(default_url_scheme_target(), kUrlHandlerDesktopId, "Penmoor",
                                     binary, ctx_.config.deep_link_schemes());
}

}  // namespace

Builder::Builder(std::vector<std::string> args) { parts_.args = std::move(args); }

Builder& Builder::single_instance(LaunchArgsHandler on_second_launch) {
  parts_.on_second_launch = std::move(on_second_launch);
  return *this;
}
Builder& Builder::deep_link() {
  parts_.deep_link = true;
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  parts_.setup = std::move(hook);
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
  parts_.invoke = std::move(handler);
  return *this;
}
Builder& Builder::plugin(std::string name, Json options) {
  parts_.plugins.emplace_back(std::move(name), std::move(options));
  return *this;
}

Result<std::unique_ptr<App>> Builder::build(AppContext context) {
  if (context.config.windows.empty()) return make_error("the context configures no window");
  if (context.grants == nullptr) return make_error("the context holds no permission tables");
  if (context.assets.find("/" + context.config.windows.front().url) == nullptr)
    return make_error("the embedded assets hold no " + context.config.windows.front().url);
  return std::unique_ptr<App>(std::make_unique<GtkShell>(std::move(parts_), std::move(context)));
}

}  // namespace penmoor::shell
