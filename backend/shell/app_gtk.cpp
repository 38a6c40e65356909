// The GTK 3 + WebKitGTK implementation of the shell.
//
// Threads: GTK and WebKit are touched only on the main thread. Every
// AppHandle method may be called from any thread; those that touch the
// window or the page queue their work on the main loop (g_idle_add, never
// a direct call, so a call made before the loop runs cannot end up running
// on a worker) and keep their order.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <thread>

#include "shell/app.h"
#include "shell/instance_socket_linux.h"
#include "shell/ipc_message.h"
#include "shell/page_api.h"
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
// promise that never settles.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* ctx, std::string cmd, bool trace)
      : reply_(webkit_script_message_reply_ref(reply)),
        ctx_(JSC_CONTEXT(g_object_ref(ctx))),
        cmd_(std::move(cmd)),
        trace_(trace) {}
  ~PendingReply() {
    if (!answered_.exchange(true))
      finish(reply_, ctx_, make_error("command " + cmd_ + " gave no answer"), cmd_, trace_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(Result<std::string> result) {
    if (answered_.exchange(true)) return;
    finish(reply_, ctx_, std::move(result), cmd_, trace_);
  }

 private:
  static void finish(WebKitScriptMessageReply* reply, JSCContext* ctx, Result<std::string> result,
                     const std::string& cmd, bool trace) {
    post_to_main([reply, ctx, result = std::move(result), cmd, trace] {
      if (result.ok()) {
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
  std::atomic<bool> answered_{false};
};

class GtkShell final : public App, public AppHandle {
 public:
  GtkShell(Builder::Parts parts, AppContext ctx)
      : parts_(std::move(parts)),
        ctx_(std::move(ctx)),
        automation_(env_on("PENMOOR_AUTOMATION")),
        trace_(env_on("PENMOOR_TRACE")) {
    if (const char* id = getenv("PENMOOR_INSTANCE_ID")) instance_ = id;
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
  static void on_asset_request(WebKitURISchemeRequest* req, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent ev, gpointer self);
  static gboolean on_invoke(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer self);
  static void on_page_ready(WebKitUserContentManager*, JSCValue*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* s, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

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
  WorkerPool pool_;
  GtkApplication* gapp_ = nullptr;
  std::unique_ptr<InstanceListener> listener_;

  // Main thread only.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool page_ready_ = false;
  std::deque<std::string> held_events_;
  bool quitting_ = false;
  bool started_ = false;
  int exit_code_ = 0;

  std::atomic<bool> window_alive_{false};
};

int GtkShell::run(RunCallback on_event) {
  on_event_ = std::move(on_event);
  std::vector<char*> argv;
  for (auto& a : parts_.args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(parts_.args.size());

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
      const std::string app_id = bus_application_id(ctx_.identifier, instance_);
      gapp_ = gtk_application_new(app_id.c_str(), flags);
      connect_app_signals();
      // A failed registration happens before startup: nothing is built yet.
      if (!g_application_register(G_APPLICATION(gapp_), nullptr, &err)) {
        g_object_unref(gapp_);
        gapp_ = nullptr;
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
      auto claim = claim_instance(instance_.empty() ? ctx_.identifier : instance_, parts_.args,
                                  [this](std::vector<std::string> args) {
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
  for (const auto& w : self->ctx_.windows) {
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
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  g_strfreev(argv);
  self->second_launch(std::move(args));
  return 0;
}

void GtkShell::second_launch(std::vector<std::string> args) {
  if (trace_) std::fprintf(stderr, "[trace] second launch with %zu arguments\n", args.size());
  if (parts_.on_second_launch) parts_.on_second_launch(*this, args);
}

void GtkShell::create_window(const WindowConfig& cfg) {
  WebKitWebsiteDataManager* data = nullptr;
  {
    // Web storage outlives a run: the page mirrors its settings there.
    const std::string base =
        std::string(g_get_user_data_dir()) + "/" + ctx_.identifier + "/webview";
    const std::string cache =
        std::string(g_get_user_cache_dir()) + "/" + ctx_.identifier + "/webview";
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
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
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
  const Asset* asset = self->ctx_.assets.find(path);

  GInputStream* stream = nullptr;
  gint64 size = 0;
  const char* mime = "text/plain";
  static const char kNotFound[] = "Not Found";
  if (asset != nullptr) {
    stream = g_memory_input_stream_new_from_data(asset->bytes.data(),
                                                 static_cast<gssize>(asset->bytes.size()), nullptr);
    size = static_cast<gint64>(asset->bytes.size());
    mime = asset->mime.data();
  } else {
    stream = g_memory_input_stream_new_from_data(kNotFound, sizeof kNotFound - 1, nullptr);
    size = sizeof kNotFound - 1;
  }
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(resp, asset != nullptr ? 200 : 404, nullptr);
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
  // A new document starts without the page API; hold events until it
  // reports ready again.
  if (ev == WEBKIT_LOAD_STARTED) static_cast<GtkShell*>(p)->page_ready_ = false;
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
      reply, ctx, parsed.ok() ? parsed->cmd : std::string("(invalid)"), trace_);
  if (!parsed.ok()) {
    pending->answer(std::move(parsed).error());
    return;
  }
  PageCall call = std::move(parsed).value();
  if (trace_) std::fprintf(stderr, "[trace] invoke %s\n", call.cmd.c_str());
  Responder respond = [pending](Result<std::string> r) { pending->answer(std::move(r)); };
  // Plugin commands ("plugin:NAME|CMD") have no service yet: unknown.
  bool taken = false;
  if (call.cmd.rfind("plugin:", 0) != 0 && parts_.invoke) {
    taken = parts_.invoke(*this, CommandCall{call.cmd, std::move(call.args), respond});
  }
  if (!taken) respond(make_error(command_not_found_text(call.cmd)));
}

gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer p) {
  // Closing the window is an exit request without a code; when the run
  // callback holds it back the window stays.
  static_cast<GtkShell*>(p)->exit_request(std::nullopt);
  return TRUE;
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

Status GtkShell::register_url_schemes() {
  if (!parts_.deep_link) return make_error("the deep-link service is not registered");
  return shell::register_url_schemes(default_url_scheme_target(), kUrlHandlerDesktopId, "Penmoor",
                                     self_binary(parts_.args.empty() ? "" : parts_.args[0]),
                                     ctx_.deep_link_schemes);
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
  if (context.windows.empty()) return make_error("the context configures no window");
  if (context.assets.find("/" + context.windows.front().url) == nullptr)
    return make_error("the embedded assets hold no " + context.windows.front().url);
  return std::unique_ptr<App>(std::make_unique<GtkShell>(std::move(parts_), std::move(context)));
}

}  // namespace penmoor::shell
