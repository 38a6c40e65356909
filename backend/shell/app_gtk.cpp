// The GTK 3 + WebKitGTK implementation of the shell.
//
// Threads: GTK and WebKit are touched only on the main thread. Every
// AppHandle method may be called from any thread; those that touch the
// window or the page queue their work on the main loop (g_idle_add, never
// a direct call, so a call made before the loop runs cannot end up running
// on a worker) and keep their order.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "config/window_icon.h"
#include "main/lifecycle.h"
#include "plugins/gui_free_plugins.h"
#include "plugins/plugin_host.h"
#include "shell/answer_store.h"
#include "shell/app.h"
#include "shell/gui_plugins_gtk.h"
#include "shell/instance_socket_linux.h"
#include "shell/ipc_message.h"
#include "shell/page_api.h"
#include "shell/plugin_router.h"
#include "shell/url_scheme_linux.h"
#include "shell/worker_pool.h"

namespace penmoor::shell {

namespace {

constexpr const char* kAssetScheme = "app";
constexpr const char* kAppOrigin = "app://localhost";
constexpr const char* kAutomationBrowserName = "penmoor";
constexpr const char* kUrlHandlerDesktopId = "penmoor-url-handler.desktop";
// Events held natively while the page API does not exist yet; a page that
// never becomes ready must not grow this without bound.
constexpr std::size_t kMaxHeldEvents = 1024;
// Served from the calling thread below this size; larger assets are
// decompressed on a worker so the main loop never stalls on a photo.
constexpr std::size_t kInlineAssetBytes = 1 << 20;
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

// Letters, digits and "-/:_": what event names are made of ("app://exit-requested").
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && std::strchr("-/:_", c) == nullptr)
      return false;
  return true;
}

bool env_on(const char* name) {
  const char* v = getenv(name);
  return v != nullptr && std::string_view(v) == "1";
}

void post_to_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        try {
          (*static_cast<std::function<void()>*>(p))();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "main-loop task failed: %s\n", e.what());
        }
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

std::string self_binary(const std::string& fallback) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return fallback;
  return std::string(buf, static_cast<std::size_t>(n));
}

// An application id for D-Bus: the identifier, with the test instance name
// appended as a valid element.
std::string bus_application_id(const std::string& identifier, const std::string& instance) {
  if (instance.empty()) return identifier;
  std::string elem = "i";
  for (char c : instance)
    elem += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
  return identifier + "." + elem.substr(0, 200);
}

// One pending answer to the page. Answered at most once, always on the main
// thread; an answer nobody gave is turned into a rejection rather than a
// promise that never settles. A large answer is framed and kept in the
// answer store on the answering thread, and only its token goes through the
// reply (see shell/answer_store.h).
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* ctx, std::string cmd, bool trace,
               std::shared_ptr<AnswerStore> answers)
      : reply_(webkit_script_message_reply_ref(reply)),
        ctx_(JSC_CONTEXT(g_object_ref(ctx))),
        cmd_(std::move(cmd)),
        trace_(trace),
        answers_(std::move(answers)) {}
  ~PendingReply() {
    if (!answered_.exchange(true))
      finish(make_error("command " + cmd_ + " gave no answer"), std::nullopt);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(Result<std::string> result) {
    if (answered_.exchange(true)) return;
    if (result.ok() && result.value().size() >= AnswerStore::kStreamMinBytes) {
      if (auto framed = frame_answer(result.value(), AnswerStore::kPartBytes,
                                     AnswerStore::kMaxPieces, AnswerStore::kPieceBytes)) {
        Ticket ticket{"", framed->parts, framed->piece_ends.size()};
        ticket.token = answers_->put(std::move(framed));
        return finish(std::string(), std::move(ticket));
      }
    }
    finish(std::move(result), std::nullopt);
  }

 private:
  // What the reply carries for an answer kept to be fetched.
  struct Ticket {
    std::string token;
    bool parts = false;
    std::size_t pieces = 1;
  };

  void finish(Result<std::string> result, std::optional<Ticket> ticket) {
    post_to_main([reply = reply_, ctx = ctx_, result = std::move(result),
                  ticket = std::move(ticket), cmd = cmd_, trace = trace_] {
      if (ticket) {
        if (trace) std::fprintf(stderr, "[trace] answer %s ok (to fetch)\n", cmd.c_str());
        JSCValue* v = jsc_value_new_object(ctx, nullptr, nullptr);
        JSCValue* fields[] = {jsc_value_new_string(ctx, ticket->token.c_str()),
                              jsc_value_new_boolean(ctx, ticket->parts ? TRUE : FALSE),
                              jsc_value_new_number(ctx, static_cast<double>(ticket->pieces))};
        const char* names[] = {"answer", "parts", "pieces"};
        for (int i = 0; i < 3; ++i) {
          jsc_value_object_set_property(v, names[i], fields[i]);
          g_object_unref(fields[i]);
        }
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
      } else if (result.ok()) {
        if (trace) std::fprintf(stderr, "[trace] answer %s ok\n", cmd.c_str());
        JSCValue* v = jsc_value_new_string(ctx, result.value().c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
      } else {
        if (trace)
          std::fprintf(stderr, "[trace] answer %s error: %s\n", cmd.c_str(),
                       result.error().text.c_str());
        webkit_script_message_reply_return_error_message(reply, result.error().text.c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    });
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* ctx_;
  std::string cmd_;
  bool trace_;
  std::shared_ptr<AnswerStore> answers_;
  std::atomic<bool> answered_{false};
};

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
            [this](std::function<void()> t) { pool_.spawn(std::move(t)); }) {
    if (const char* id = getenv("PENMOOR_INSTANCE_ID")) instance_ = id;
    if (const std::string* link = find_deep_link(parts_.args)) current_links_ = {*link};
  }

  int run(RunCallback on_event) override;

  // AppHandle
  void emit(const std::string& event, const Json& payload) override;
  void exit(int code) override {
    post_to_main([this, code] { exit_request(code); });
  }
  bool has_webview_window() override { return window_alive_.load(); }
  bool has_main_window() override { return window_alive_.load(); }
  void show_main_window() override {
    post_to_main([this] {
      if (window_ != nullptr) gtk_widget_show(window_);
    });
  }
  void focus_main_window() override {
    post_to_main([this] {
      if (window_ != nullptr) gtk_window_present(GTK_WINDOW(window_));
    });
  }
  void spawn(std::function<void()> task) override { pool_.spawn(std::move(task)); }
  Status register_url_schemes() override;

 private:
  static void on_startup(GApplication*, gpointer self);
  static int on_command_line(GApplication*, GApplicationCommandLine* cl, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_inspector_closed(WebKitWebInspector*, gpointer self) {
    static_cast<GtkShell*>(self)->inspector_open_ = false;
  }
  static void on_asset_request(WebKitURISchemeRequest* req, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent ev, gpointer self);
  static gboolean on_invoke(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer self);
  static void on_page_ready(WebKitUserContentManager*, JSCValue*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* s, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_exit_signal(gpointer self);
  static void serve_asset(WebKitURISchemeRequest* req, const Asset& asset,
                          Result<std::string> bytes);
  static void respond(WebKitURISchemeRequest* req, int status, const char* mime,
                      std::unique_ptr<std::string> body);
  static void respond_piece(WebKitURISchemeRequest* req, AnswerPiece piece);
  static void respond_bytes(WebKitURISchemeRequest* req, int status, const char* mime,
                            GBytes* gbytes);

  // The plugins, before the window exists: the page can call them from its
  // first script on.
  void add_plugins();
  void add_event_plugin();
  void add_window_plugin();
  void add_webview_plugin();
  void add_process_plugin();
  void add_deep_link_plugin();
  bool listening(std::string_view event) const;
  // Our own window, when `args` names none or names it.
  Result<GtkWindow*> target_window(const char* command, const Json& args) const;
  void window_command(const char* command, std::function<Result<Json>(GtkWindow*)> fn);
  void close_main_window();
  // Returns only when the program could not be started again.
  Status restart();

  // Before registration: registering the primary instance emits startup.
  void connect_app_signals() {
    g_signal_connect(gapp_, "startup", G_CALLBACK(on_startup), this);
    g_signal_connect(gapp_, "command-line", G_CALLBACK(on_command_line), this);
  }
  void create_window(const WindowConfig& cfg);
  void second_launch(std::vector<std::string> args);
  bool exit_request(std::optional<int> code);
  void quit(int code);
  void run_script(const std::string& script);
  void handle_call(const std::string& text, WebKitScriptMessageReply* reply, JSCContext* ctx);

  Builder::Parts parts_;
  AppContext ctx_;
  bool automation_;
  bool trace_;
  std::string instance_;
  RunCallback on_event_;
  // The plugins outlive the workers that run them (members go in reverse).
  PluginHost host_;
  GuiFreePlugins gui_free_;
  WorkerPool pool_;
  std::unique_ptr<WorkerPool> ordered_;
  PluginRouter router_;
  GtkApplication* gapp_ = nullptr;
  std::string bus_name_;  // the unique name held on the session bus, if any
  std::unique_ptr<InstanceListener> listener_;

  // Main thread only.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool page_ready_ = false;
  std::deque<std::string> held_events_;
  bool quitting_ = false;
  bool started_ = false;
  int exit_code_ = 0;
  // The page's event listeners (id -> event name), forgotten on each load.
  std::map<int64_t, std::string> listeners_;
  int64_t next_listener_id_ = 1;
  std::vector<std::string> current_links_;  // plugin:deep-link|get_current
  bool inspector_open_ = false;

  // Large answers waiting for the page to fetch them.
  std::shared_ptr<AnswerStore> answers_ = std::make_shared<AnswerStore>();

  std::atomic<bool> window_alive_{false};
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
  const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
  // Without a bus variable GLib would auto-launch a bus daemon that outlives
  // us; use the socket hand-off instead.
  if (parts_.on_second_launch && bus != nullptr && bus[0] != '\0') {
    // Probe the bus first: registering without one would quietly make a
    // non-unique primary, after its window already exists.
    GError* err = nullptr;
    GDBusConnection* conn = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (conn != nullptr) {
      g_object_unref(conn);  // GApplication takes the same shared connection
      const std::string app_id = bus_application_id(ctx_.config.identifier, instance_);
      gapp_ = gtk_application_new(app_id.c_str(), flags);
      connect_app_signals();
      // A failed registration happens before startup: nothing is built yet.
      if (!g_application_register(G_APPLICATION(gapp_), nullptr, &err)) {
        g_object_unref(gapp_);
        gapp_ = nullptr;
      } else {
        bus_name_ = app_id;
      }
    }
    if (gapp_ == nullptr) {
      std::fprintf(stderr, "single instance: session bus unusable (%s); using a socket\n",
                   err != nullptr ? err->message : "unknown error");
    }
    if (err != nullptr) g_error_free(err);
  }
  if (gapp_ == nullptr) {
    if (parts_.on_second_launch) {
      auto claim = claim_instance(instance_.empty() ? ctx_.config.identifier : instance_,
                                  parts_.args, [this](std::vector<std::string> args) {
                                    post_to_main([this, args = std::move(args)]() mutable {
                                      second_launch(std::move(args));
                                    });
                                  });
      if (!claim.ok()) {
        std::fprintf(stderr, "single instance: %s\n", claim.error().text.c_str());
      } else if (claim->handed_off) {
        return 0;
      } else {
        listener_ = std::move(claim->listener);
      }
    }
    gapp_ = gtk_application_new(nullptr, GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE));
    connect_app_signals();
  }
  // A remote instance forwards its arguments here and gets the primary's
  // answer (0) as its exit status.
  int status = g_application_run(G_APPLICATION(gapp_), argc, argv.data());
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
  gchar** argv = g_application_command_line_get_arguments(cl, &argc);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    std::string_view a = argv[i] != nullptr ? argv[i] : "";
    if (i > 0 && a.substr(0, kArgPrefix.size()) == kArgPrefix) a.remove_prefix(kArgPrefix.size());
    args.emplace_back(a);
  }
  g_strfreev(argv);
  self->second_launch(std::move(args));
  return 0;
}

void GtkShell::second_launch(std::vector<std::string> args) {
  if (trace_) std::fprintf(stderr, "[trace] second launch with %zu arguments\n", args.size());
  if (const std::string* link = find_deep_link(args)) current_links_ = {*link};
  if (parts_.on_second_launch) parts_.on_second_launch(*this, args);
}

void GtkShell::create_window(const WindowConfig& cfg) {
  WebKitWebsiteDataManager* data = nullptr;
  {
    // Web storage outlives a run: the page mirrors its settings there.
    const std::string base =
        std::string(g_get_user_data_dir()) + "/" + ctx_.config.identifier + "/webview";
    const std::string cache =
        std::string(g_get_user_cache_dir()) + "/" + ctx_.config.identifier + "/webview";
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                           "base-cache-directory", cache.c_str(), nullptr);
  }
  WebKitWebContext* wctx = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(wctx, kAssetScheme, on_asset_request, this, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(wctx);
  webkit_security_manager_register_uri_scheme_as_secure(sec, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kAssetScheme);
  if (automation_) {
    webkit_web_context_set_automation_allowed(wctx, TRUE);
    g_signal_connect(wctx, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  const gchar* allow[] = {"app://*/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(kPageApiScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  Json opener_options;
  if (plugin_registered(parts_, "opener", &opener_options) &&
      opener_options.value("handle_links", false)) {
    WebKitUserScript* links =
        webkit_user_script_new(kOpenerLinkScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(ucm, links);
    webkit_user_script_unref(links);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kInvokeHandler,
                                                                         nullptr);
  webkit_user_content_manager_register_script_message_handler(ucm, kReadyHandler);
  g_signal_connect(ucm,
                   (std::string("script-message-with-reply-received::") + kInvokeHandler).c_str(),
                   G_CALLBACK(on_invoke), this);
  g_signal_connect(ucm, (std::string("script-message-received::") + kReadyHandler).c_str(),
                   G_CALLBACK(on_page_ready), this);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, cfg.devtools ? TRUE : FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (trace_) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", wctx, "user-content-manager", ucm, "settings", settings,
      "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(ucm);
  g_object_unref(wctx);  // the view keeps its context
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(webkit_web_view_get_inspector(view_), "closed", G_CALLBACK(on_inspector_closed),
                   this);

  window_ = gtk_application_window_new(gapp_);
  gtk_window_set_title(GTK_WINDOW(window_), cfg.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(cfg.width),
                              static_cast<int>(cfg.height));
  if (cfg.min_width || cfg.min_height) {
    GdkGeometry geo{};
    geo.min_width = static_cast<int>(cfg.min_width.value_or(0));
    geo.min_height = static_cast<int>(cfg.min_height.value_or(0));
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geo, GDK_HINT_MIN_SIZE);
  }
  if (ctx_.window_icon.size() == std::size_t{kWindowIconSize} * kWindowIconSize * 4) {
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(ctx_.window_icon.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               kWindowIconSize, kWindowIconSize,
                                               kWindowIconSize * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  window_alive_ = true;

  webkit_web_view_load_uri(view_, (std::string(kAppOrigin) + "/" + cfg.url).c_str());
  gtk_widget_show_all(window_);
}

void GtkShell::on_asset_request(WebKitURISchemeRequest* req, gpointer p) {
  auto* self = static_cast<GtkShell*>(p);
  gchar* decoded = g_uri_unescape_string(webkit_uri_scheme_request_get_path(req), nullptr);
  std::string path = decoded != nullptr ? decoded : "";
  g_free(decoded);
  if (path.empty() || path == "/") path = "/index.html";
  if (path.rfind(AnswerStore::kPathPrefix, 0) == 0) {
    auto piece =
        self->answers_->take(std::string_view(path).substr(AnswerStore::kPathPrefix.size()));
    if (!piece) return respond(req, 404, "text/plain", std::make_unique<std::string>("Not Found"));
    return respond_piece(req, std::move(*piece));
  }
  const Asset* asset = self->ctx_.assets.find(path);
  if (asset == nullptr) {
    static const Asset kNotFound{"", "text/plain", {}, 0};
    return serve_asset(req, kNotFound, make_error("Not Found"));
  }
  if (asset->size < kInlineAssetBytes) return serve_asset(req, *asset, decompress_asset(*asset));
  g_object_ref(req);
  self->pool_.spawn([req, asset] {
    auto bytes = std::make_shared<Result<std::string>>(decompress_asset(*asset));
    post_to_main([req, asset, bytes] {
      serve_asset(req, *asset, std::move(*bytes));
      g_object_unref(req);
    });
  });
}

void GtkShell::serve_asset(WebKitURISchemeRequest* req, const Asset& asset,
                           Result<std::string> bytes) {
  const bool found = bytes.ok();
  if (!found && !asset.path.empty()) std::fprintf(stderr, "%s\n", bytes.error().text.c_str());
  respond(
      req, found ? 200 : 404, found ? asset.mime.data() : "text/plain",
      std::make_unique<std::string>(found ? std::move(bytes).value() : std::string("Not Found")));
}

void GtkShell::respond(WebKitURISchemeRequest* req, int status, const char* mime,
                       std::unique_ptr<std::string> body) {
  std::string* owned = body.release();
  respond_bytes(req, status, mime,
                g_bytes_new_with_free_func(
                    owned->data(), owned->size(),
                    [](gpointer b) { delete static_cast<std::string*>(b); }, owned));
}

void GtkShell::respond_piece(WebKitURISchemeRequest* req, AnswerPiece piece) {
  auto* held = new AnswerPiece(std::move(piece));
  respond_bytes(req, 200, "application/octet-stream",
                g_bytes_new_with_free_func(
                    held->body->data() + held->offset, held->size,
                    [](gpointer p) {
                      // The web view lets go of the bytes on the main loop.
                      // Handing tens of megabytes back to the system takes
                      // a while there, so the last piece leaves that to a
                      // thread of its own.
                      std::shared_ptr<const std::string> body =
                          std::move(static_cast<AnswerPiece*>(p)->body);
                      delete static_cast<AnswerPiece*>(p);
                      if (body.use_count() != 1) return;
                      try {
                        std::thread([b = std::move(body)]() mutable { b.reset(); }).detach();
                      } catch (const std::system_error&) {
                        // No thread to be had: freed here after all.
                      }
                    },
                    held));
}

void GtkShell::respond_bytes(WebKitURISchemeRequest* req, int status, const char* mime,
                             GBytes* gbytes) {
  const auto size = static_cast<gint64>(g_bytes_get_size(gbytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gbytes);
  g_bytes_unref(gbytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(resp, mime);
  // Setting headers replaces them all: the type must be in the map too, or
  // fetch sees none and strict MIME checks refuse modules and style sheets.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime);
  soup_message_headers_append(headers, "Content-Length", std::to_string(size).c_str());
  webkit_uri_scheme_response_set_http_headers(resp, headers);
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d,
                                    WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(d);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(d));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view origin = kAppOrigin;
    std::string_view u = uri != nullptr ? uri : "";
    // Only the app's own origin: a link or script cannot take the window,
    // and with it the command bridge, to another site.
    if (u.substr(0, origin.size()) == origin &&
        (u.size() == origin.size() || u[origin.size()] == '/')) {
      webkit_policy_decision_use(d);
    } else {
      webkit_policy_decision_ignore(d);
    }
    return TRUE;
  }
  return FALSE;
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent ev, gpointer p) {
  // A new document starts without the page API and without listeners; hold
  // events until it reports ready again.
  if (ev == WEBKIT_LOAD_STARTED) {
    auto* self = static_cast<GtkShell*>(p);
    self->page_ready_ = false;
    self->listeners_.clear();
    self->answers_->clear();
  }
}

void GtkShell::on_page_ready(WebKitUserContentManager*, JSCValue*, gpointer p) {
  auto* self = static_cast<GtkShell*>(p);
  self->page_ready_ = true;
  while (!self->held_events_.empty() && self->page_ready_) {
    std::string s = std::move(self->held_events_.front());
    self->held_events_.pop_front();
    self->run_script(s);
  }
}

void GtkShell::run_script(const std::string& script) {
  if (view_ == nullptr) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::emit(const std::string& event, const Json& payload) {
  std::string script = "window.__PENMOOR__&&window.__PENMOOR__.__emit(" +
                       to_json_text(Json(lossy_utf8(event))) + "," + to_json_text(payload) +
                       ");void 0";
  post_to_main([this, event, script = std::move(script)]() mutable {
    if (trace_) std::fprintf(stderr, "[trace] emit %s\n", event.c_str());
    if (quitting_) return;
    // Before the window exists or while its page has no API yet: hold.
    if (view_ == nullptr || !page_ready_) {
      held_events_.push_back(std::move(script));
      if (held_events_.size() > kMaxHeldEvents) held_events_.pop_front();
      return;
    }
    run_script(script);
  });
}

gboolean GtkShell::on_invoke(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer p) {
  auto* self = static_cast<GtkShell*>(p);
  std::string text;
  if (jsc_value_is_string(value)) {
    char* s = jsc_value_to_string(value);
    text = s != nullptr ? s : "";
    g_free(s);
  } else {
    char* s = jsc_value_to_json(value, 0);
    text = s != nullptr ? s : "";
    g_free(s);
  }
  try {
    self->handle_call(text, reply, jsc_value_get_context(value));
  } catch (const std::exception& e) {
    // Nothing may unwind through WebKit; the call is answered by PendingReply.
    std::fprintf(stderr, "page call failed: %s\n", e.what());
  }
  return TRUE;
}

void GtkShell::handle_call(const std::string& text, WebKitScriptMessageReply* reply,
                           JSCContext* ctx) {
  auto parsed = parse_page_call(text);
  auto pending = std::make_shared<PendingReply>(
      reply, ctx, parsed.ok() ? parsed->cmd : std::string("(invalid)"), trace_, answers_);
  if (!parsed.ok()) {
    pending->answer(std::move(parsed).error());
    return;
  }
  PageCall call = std::move(parsed).value();
  if (trace_) std::fprintf(stderr, "[trace] invoke %s\n", call.cmd.c_str());
  Responder respond = [pending](Result<std::string> r) { pending->answer(std::move(r)); };
  if (call.cmd.rfind("plugin:", 0) == 0) {
    const gchar* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
    CallContext caller{ctx_.config.windows.front().label,
                       origin_of(uri != nullptr ? uri : "", kAppOrigin)};
    router_.dispatch(call.cmd, call.args, caller, [respond](Result<Json> r) {
      if (r.ok()) return respond(to_json_text(r.value()));
      respond(std::move(r).error());
    });
    return;
  }
  bool taken = false;
  if (parts_.invoke)
    taken = parts_.invoke(*this, CommandCall{call.cmd, std::move(call.args), respond});
  if (!taken) respond(make_error(command_not_found_text(call.cmd)));
}

gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer p) {
  auto* self = static_cast<GtkShell*>(p);
  // A page that listens for close requests decides: it closes the window
  // itself (plugin:window|close) when it is ready.
  if (self->listening(kCloseRequestedEvent)) {
    self->emit(kCloseRequestedEvent, Json(nullptr));
    return TRUE;
  }
  // Otherwise closing the window is an exit request without a code; when
  // the run callback holds it back the window stays.
  self->exit_request(std::nullopt);
  return TRUE;
}

gboolean GtkShell::on_focus_in(GtkWidget*, GdkEvent*, gpointer p) {
  auto* self = static_cast<GtkShell*>(p);
  if (self->listening(kFocusChangedEvent)) self->emit(kFocusChangedEvent, Json(true));
  return FALSE;
}

gboolean GtkShell::on_focus_out(GtkWidget*, GdkEvent*, gpointer p) {
  auto* self = static_cast<GtkShell*>(p);
  if (self->listening(kFocusChangedEvent)) self->emit(kFocusChangedEvent, Json(false));
  return FALSE;
}

gboolean GtkShell::on_exit_signal(gpointer p) {
  auto* self = static_cast<GtkShell*>(p);
  if (self->trace_) std::fprintf(stderr, "[trace] exit signal\n");
  self->exit_request(std::nullopt);
  return G_SOURCE_CONTINUE;
}

void GtkShell::on_view_close(WebKitWebView*, gpointer p) {
  static_cast<GtkShell*>(p)->exit_request(std::nullopt);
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
  window_alive_ = false;
  if (window_ != nullptr) {
    GtkWidget* w = window_;
    window_ = nullptr;
    view_ = nullptr;
    gtk_widget_destroy(w);
  }
  g_application_quit(G_APPLICATION(gapp_));
}

// --- plugins ---------------------------------------------------------------

void GtkShell::add_plugins() {
  auto launch = [](const std::string& url) -> Status {
    GError* err = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) return ok_status();
    std::string why = err != nullptr ? err->message : "unknown error";
    if (err != nullptr) g_error_free(err);
    return make_error("cannot open " + url + ": " + why);
  };
  if (auto added = add_gui_free_plugins(host_, ctx_.config, launch); added.ok()) {
    gui_free_ = std::move(added).value();
  } else {
    std::fprintf(stderr, "shell plugins app, store, opener and updater unavailable: %s\n",
                 added.error().text.c_str());
  }
  router_.mark_blocking("updater");
  add_event_plugin();
  add_window_plugin();
  add_webview_plugin();
  if (parts_.deep_link) add_deep_link_plugin();
  if (plugin_registered(parts_, "process")) add_process_plugin();
  if (plugin_registered(parts_, "dialog")) {
    add_dialog_plugin(router_, [this]() -> GtkWindow* {
      return window_ != nullptr ? GTK_WINDOW(window_) : nullptr;
    });
  }
  if (plugin_registered(parts_, "clipboard-manager")) add_clipboard_plugin(router_);
}

bool GtkShell::listening(std::string_view event) const {
  for (const auto& [id, name] : listeners_)
    if (name == event) return true;
  return false;
}

void GtkShell::add_event_plugin() {
  auto event_arg = [](const PluginArgs& a) -> Result<std::string> {
    TRY_ASSIGN(std::string event, a.str("event"));
    if (!valid_event_name(event))
      return make_error("invalid event name " + to_json_text(Json(lossy_utf8(event))) +
                        ": only letters, digits, '-', '/', ':' and '_' are allowed");
    return event;
  };
  auto payload_arg = [](const Json& args) {
    auto it = args.find("payload");
    return it == args.end() ? Json(nullptr) : *it;
  };
  router_.add_gui("event", "listen",
                  [this, event_arg](const Json& args, const CallContext&, PluginAnswer answer) {
                    auto event = event_arg(PluginArgs("plugin:event|listen", args));
                    if (!event.ok()) return answer(std::move(event).error());
                    const int64_t id = next_listener_id_++;
                    listeners_[id] = std::move(event).value();
                    answer(Json(id));
                  });
  router_.add_gui("event", "unlisten",
                  [this, event_arg](const Json& args, const CallContext&, PluginAnswer answer) {
                    PluginArgs a("plugin:event|unlisten", args);
                    auto event = event_arg(a);
                    if (!event.ok()) return answer(std::move(event).error());
                    auto id = a.integer("eventId");
                    if (!id.ok()) return answer(std::move(id).error());
                    if (auto it = listeners_.find(*id);
                        it != listeners_.end() && it->second == *event)
                      listeners_.erase(it);
                    answer(Json(nullptr));
                  });
  router_.add_gui(
      "event", "emit",
      [this, event_arg, payload_arg](const Json& args, const CallContext&, PluginAnswer answer) {
        auto event = event_arg(PluginArgs("plugin:event|emit", args));
        if (!event.ok()) return answer(std::move(event).error());
        emit(*event, payload_arg(args));
        answer(Json(nullptr));
      });
  router_.add_gui(
      "event", "emit_to",
      [this, event_arg, payload_arg](const Json& args, const CallContext&, PluginAnswer answer) {
        PluginArgs a("plugin:event|emit_to", args);
        auto event = event_arg(a);
        if (!event.ok()) return answer(std::move(event).error());
        auto target = a.any("target");
        if (!target.ok()) return answer(std::move(target).error());
        const Json& t = **target;
        std::string label;
        if (t.is_string()) {
          label = t.get<std::string>();
        } else if (t.is_object() && t.contains("label") && t["label"].is_string()) {
          label = t["label"].get<std::string>();
        } else {
          return answer(make_error(
              "invalid args `target` for command `plugin:event|emit_to`: expected a window label"));
        }
        // Only the one window's page listens; another label reaches no one.
        if (label == ctx_.config.windows.front().label) emit(*event, payload_arg(args));
        answer(Json(nullptr));
      });
}

Result<GtkWindow*> GtkShell::target_window(const char* command, const Json& args) const {
  PluginArgs a(command, args);
  if (a.has("label") && !args["label"].is_null()) {
    TRY_ASSIGN(std::string label, a.str("label"));
    if (label != ctx_.config.windows.front().label) return make_error("window not found");
  }
  if (window_ == nullptr) return make_error("window not found");
  return GTK_WINDOW(window_);
}

void GtkShell::window_command(const char* command, std::function<Result<Json>(GtkWindow*)> fn) {
  const std::string name = std::string("plugin:window|") + command;
  router_.add_gui(
      "window", command,
      [this, name, fn = std::move(fn)](const Json& args, const CallContext&, PluginAnswer answer) {
        auto w = target_window(name.c_str(), args);
        if (!w.ok()) return answer(std::move(w).error());
        answer(fn(*w));
      });
}

Json monitor_json(GdkMonitor* m) {
  if (m == nullptr) return nullptr;
  GdkRectangle g{};
  gdk_monitor_get_geometry(m, &g);
  const int scale = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  return Json{{"name", model != nullptr ? Json(lossy_utf8(model)) : Json(nullptr)},
              {"size", {{"width", g.width * scale}, {"height", g.height * scale}}},
              {"position", {{"x", g.x * scale}, {"y", g.y * scale}}},
              {"scaleFactor", scale}};
}

void GtkShell::close_main_window() {
  if (window_ == nullptr || quitting_) return;
  // The window goes; the application then has no web view left, so the
  // exit request that follows is not held back.
  window_alive_ = false;
  GtkWidget* w = window_;
  window_ = nullptr;
  view_ = nullptr;
  gtk_widget_destroy(w);
  exit_request(std::nullopt);
}

void GtkShell::add_window_plugin() {
  router_.add_gui("window", "close",
                  [this](const Json& args, const CallContext&, PluginAnswer answer) {
                    auto w = target_window("plugin:window|close", args);
                    if (!w.ok()) return answer(std::move(w).error());
                    // The page's own close is final: its close-requested handler has had its say.
                    answer(Json(nullptr));
                    post_to_main([this] { close_main_window(); });
                  });
  auto state = [](GtkWindow* w) {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
    return g != nullptr ? gdk_window_get_state(g) : GdkWindowState(0);
  };
  auto flag = [this, state](const char* command, GdkWindowState bit) {
    window_command(command, [state, bit](GtkWindow* w) -> Result<Json> {
      return Json((state(w) & bit) != 0);
    });
  };
  flag("is_fullscreen", GDK_WINDOW_STATE_FULLSCREEN);
  flag("is_minimized", GDK_WINDOW_STATE_ICONIFIED);
  flag("is_maximized", GDK_WINDOW_STATE_MAXIMIZED);
  flag("is_always_on_top", GDK_WINDOW_STATE_ABOVE);
  auto boolean = [this](const char* command, std::function<bool(GtkWindow*)> get) {
    window_command(command,
                   [get = std::move(get)](GtkWindow* w) -> Result<Json> { return Json(get(w)); });
  };
  boolean("is_focused", [](GtkWindow* w) { return gtk_window_is_active(w) != FALSE; });
  boolean("is_decorated", [](GtkWindow* w) { return gtk_window_get_decorated(w) != FALSE; });
  boolean("is_resizable", [](GtkWindow* w) { return gtk_window_get_resizable(w) != FALSE; });
  boolean("is_maximizable", [](GtkWindow* w) { return gtk_window_get_resizable(w) != FALSE; });
  boolean("is_minimizable", [](GtkWindow*) { return true; });
  boolean("is_closable", [](GtkWindow* w) { return gtk_window_get_deletable(w) != FALSE; });
  boolean("is_visible",
          [](GtkWindow* w) { return gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE; });
  boolean("is_enabled",
          [](GtkWindow* w) { return gtk_widget_get_sensitive(GTK_WIDGET(w)) != FALSE; });
  window_command("title", [](GtkWindow* w) -> Result<Json> {
    const char* t = gtk_window_get_title(w);
    return Json(lossy_utf8(t != nullptr ? t : ""));
  });
  window_command("scale_factor", [](GtkWindow* w) -> Result<Json> {
    return Json(static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(w))));
  });
  window_command("inner_size", [](GtkWindow* w) -> Result<Json> {
    const int s = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    return Json{{"width", width * s}, {"height", height * s}};
  });
  window_command("outer_size", [](GtkWindow* w) -> Result<Json> {
    const int s = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    GdkRectangle r{};
    if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_frame_extents(g, &r);
    return Json{{"width", r.width * s}, {"height", r.height * s}};
  });
  window_command("inner_position", [](GtkWindow* w) -> Result<Json> {
    const int s = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    int x = 0, y = 0;
    if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_origin(g, &x, &y);
    return Json{{"x", x * s}, {"y", y * s}};
  });
  window_command("outer_position", [](GtkWindow* w) -> Result<Json> {
    const int s = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    GdkRectangle r{};
    if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_frame_extents(g, &r);
    return Json{{"x", r.x * s}, {"y", r.y * s}};
  });
  window_command("theme", [](GtkWindow*) -> Result<Json> {
    gboolean dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark,
                 "gtk-theme-name", &theme, nullptr);
    const bool named_dark = theme != nullptr && g_str_has_suffix(theme, "-dark");
    g_free(theme);
    return Json(dark || named_dark ? "dark" : "light");
  });
  window_command("get_all_windows", [this](GtkWindow*) -> Result<Json> {
    return Json::array({ctx_.config.windows.front().label});
  });
  window_command("current_monitor", [](GtkWindow* w) -> Result<Json> {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
    if (g == nullptr) return Json(nullptr);
    return monitor_json(gdk_display_get_monitor_at_window(gdk_window_get_display(g), g));
  });
  window_command("primary_monitor", [](GtkWindow*) -> Result<Json> {
    return monitor_json(gdk_display_get_primary_monitor(gdk_display_get_default()));
  });
  window_command("available_monitors", [](GtkWindow*) -> Result<Json> {
    GdkDisplay* d = gdk_display_get_default();
    Json list = Json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i)
      list.push_back(monitor_json(gdk_display_get_monitor(d, i)));
    return list;
  });
  router_.add_gui("window", "monitor_from_point",
                  [](const Json& args, const CallContext&, PluginAnswer answer) {
                    auto x = args.find("x");
                    auto y = args.find("y");
                    if (x == args.end() || !x->is_number() || y == args.end() || !y->is_number())
                      return answer(
                          make_error("invalid args for command `plugin:window|monitor_from_point`: "
                                     "expected numbers x and y"));
                    GdkDisplay* d = gdk_display_get_default();
                    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) {
                      GdkMonitor* m = gdk_display_get_monitor(d, i);
                      GdkRectangle g{};
                      gdk_monitor_get_geometry(m, &g);
                      const double s = gdk_monitor_get_scale_factor(m);
                      const double px = x->get<double>() / s, py = y->get<double>() / s;
                      if (px >= g.x && px < g.x + g.width && py >= g.y && py < g.y + g.height)
                        return answer(monitor_json(m));
                    }
                    answer(Json(nullptr));
                  });
  window_command("cursor_position", [](GtkWindow* w) -> Result<Json> {
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w));
    GdkSeat* seat = gdk_display_get_default_seat(d);
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
    const int s = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    return Json{{"x", x * s}, {"y", y * s}};
  });
  window_command("maximize", [](GtkWindow* w) -> Result<Json> {
    gtk_window_maximize(w);
    return Json(nullptr);
  });
  window_command("minimize", [](GtkWindow* w) -> Result<Json> {
    gtk_window_iconify(w);
    return Json(nullptr);
  });
  window_command("internal_toggle_maximize", [state](GtkWindow* w) -> Result<Json> {
    if (!gtk_window_get_resizable(w)) return Json(nullptr);
    if (state(w) & GDK_WINDOW_STATE_MAXIMIZED) {
      gtk_window_unmaximize(w);
    } else {
      gtk_window_maximize(w);
    }
    return Json(nullptr);
  });
  window_command("start_dragging", [](GtkWindow* w) -> Result<Json> {
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w));
    GdkSeat* seat = gdk_display_get_default_seat(d);
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return make_error("no pointer to drag the window with");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
    return Json(nullptr);
  });
  router_.add_gui("window", "set_fullscreen",
                  [this](const Json& args, const CallContext&, PluginAnswer answer) {
                    auto w = target_window("plugin:window|set_fullscreen", args);
                    if (!w.ok()) return answer(std::move(w).error());
                    auto value = PluginArgs("plugin:window|set_fullscreen", args).boolean("value");
                    if (!value.ok()) return answer(std::move(value).error());
                    if (*value) {
                      gtk_window_fullscreen(*w);
                    } else {
                      gtk_window_unfullscreen(*w);
                    }
                    answer(Json(nullptr));
                  });
}

void GtkShell::add_webview_plugin() {
  router_.add_gui("webview", "internal_toggle_devtools",
                  [this](const Json&, const CallContext&, PluginAnswer answer) {
                    if (view_ == nullptr) return answer(make_error("webview not found"));
                    if (!ctx_.config.windows.front().devtools)
                      return answer(make_error("the developer tools are not enabled"));
                    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
                    // Our own flag: the inspector's view appears only once it has
                    // loaded, so a quick second toggle must not open it again.
                    if (inspector_open_) {
                      webkit_web_inspector_close(inspector);
                    } else {
                      webkit_web_inspector_show(inspector);
                    }
                    inspector_open_ = !inspector_open_;
                    answer(Json(nullptr));
                  });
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
  // to: give up the single-instance claim first. On the bus the name is
  // released and the bus has confirmed it before we go on.
  listener_.reset();
  if (!bus_name_.empty() && gapp_ != nullptr) {
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(gapp_))) {
      GError* err = nullptr;
      GVariant* r = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "ReleaseName", g_variant_new("(s)", bus_name_.c_str()), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
      if (r != nullptr) g_variant_unref(r);
      if (err != nullptr) {
        std::fprintf(stderr, "restart: releasing %s: %s\n", bus_name_.c_str(), err->message);
        g_error_free(err);
      }
    }
  }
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
  return shell::register_url_schemes(default_url_scheme_target(), kUrlHandlerDesktopId, "Penmoor",
                                     self_binary(parts_.args.empty() ? "" : parts_.args[0]),
                                     ctx_.config.deep_link_schemes());
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                     gpointer p) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kAutomationBrowserName);
  webkit_application_info_set_version(info, 2, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), p);
}

WebKitWebView* GtkShell::on_automation_create_view(WebKitAutomationSession*, gpointer p) {
  // The one window is the only browsing context a session can drive.
  return static_cast<GtkShell*>(p)->view_;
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
