#include "shell/main_window_gtk.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "config/window_icon.h"
#include "shell/glib_ref.h"
#include "shell/start_mode.h"

namespace penmoor::shell {

namespace {

constexpr const char* kAutomationBrowserName = "penmoor";

// The page's own background in each mode (its Default theme's), shown by
// the window and the view until the page paints.
constexpr GdkRGBA kDarkBackground{20 / 255.0, 20 / 255.0, 20 / 255.0, 1.0};
constexpr GdkRGBA kLightBackground{250 / 255.0, 250 / 255.0, 250 / 255.0, 1.0};

// What the web view answers to "(prefers-color-scheme: dark)": the GTK
// settings' dark preference, or a dark variant of the GTK theme.
bool system_prefers_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean prefer = FALSE;
  GChars theme;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer, "gtk-theme-name",
               theme.out(), nullptr);
  return prefer || (theme && (g_str_has_suffix(theme.get(), "-dark") ||
                              g_str_has_suffix(theme.get(), ":dark")));
}

void paint_window_background(GtkWidget* window, const GdkRGBA& color) {
  const GChars text(gdk_rgba_to_string(&color));
  const std::string rule = std::string("window { background-color: ") + text.get() + "; }";
  const GRef<GtkCssProvider> css(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                 GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

void MainWindow::create(GtkApplication* app, const WindowConfig& cfg, const Options& options,
                        AssetScheme& scheme, WebKitUserContentManager* content) {
  // Web storage outlives a run: the page mirrors its settings there.
  const std::string base =
      std::string(g_get_user_data_dir()) + "/" + options.identifier + "/webview";
  const std::string cache =
      std::string(g_get_user_cache_dir()) + "/" + options.identifier + "/webview";
  // Read before the view's processes start, which then own that storage.
  const bool dark = mirrored_dark_mode(base).value_or(system_prefers_dark());
  const GdkRGBA& background = dark ? kDarkBackground : kLightBackground;
  // The context keeps its data manager, and the view its context and
  // settings: the references made here go once the view is made.
  const GRef<WebKitWebContext> wctx([&] {
    const GRef<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    return webkit_web_context_new_with_website_data_manager(data.get());
  }());
  scheme.register_on(wctx.get());
  if (options.automation) {
    webkit_web_context_set_automation_allowed(wctx.get(), TRUE);
    g_signal_connect(wctx.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }

  const GRef<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), cfg.devtools ? TRUE : FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  if (options.trace)
    webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), TRUE);

  view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", wctx.get(), "user-content-manager", content, "settings",
      settings.get(), "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  // Until the page paints (and behind its transparent document), the view
  // shows the mode's background, not white.
  webkit_web_view_set_background_color(view_, &background);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(webkit_web_view_get_inspector(view_), "closed", G_CALLBACK(on_inspector_closed),
                   this);

  window_ = gtk_application_window_new(app);
  paint_window_background(window_, background);
  gtk_window_set_title(GTK_WINDOW(window_), cfg.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(cfg.width),
                              static_cast<int>(cfg.height));
  if (cfg.min_width || cfg.min_height) {
    GdkGeometry geo{};
    geo.min_width = static_cast<int>(cfg.min_width.value_or(0));
    geo.min_height = static_cast<int>(cfg.min_height.value_or(0));
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geo, GDK_HINT_MIN_SIZE);
  }
  if (options.icon.size() == std::size_t{kWindowIconSize} * kWindowIconSize * 4) {
    const GRef<GdkPixbuf> icon(gdk_pixbuf_new_from_data(options.icon.data(), GDK_COLORSPACE_RGB,
                                                        TRUE, 8, kWindowIconSize, kWindowIconSize,
                                                        kWindowIconSize * 4, nullptr, nullptr));
    gtk_window_set_icon(GTK_WINDOW(window_), icon.get());
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  alive_ = true;
}

void MainWindow::load_and_show(const std::string& url) {
  if (window_ == nullptr) return;
  webkit_web_view_load_uri(view_, (std::string(kAppOrigin) + "/" + url).c_str());
  gtk_widget_show_all(window_);
}

void MainWindow::destroy() {
  alive_ = false;
  if (window_ == nullptr) return;
  GtkWidget* w = window_;
  window_ = nullptr;
  view_ = nullptr;
  gtk_widget_destroy(w);
}

void MainWindow::show() {
  if (window_ != nullptr) gtk_widget_show(window_);
}

void MainWindow::present() {
  if (window_ != nullptr) gtk_window_present(GTK_WINDOW(window_));
}

Status MainWindow::toggle_devtools() {
  if (view_ == nullptr) return make_error("webview not found");
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  // Our own flag: the inspector's view appears only once it has loaded, so
  // a quick second toggle must not open it again.
  if (inspector_open_) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  inspector_open_ = !inspector_open_;
  return ok_status();
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d,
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

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer p) {
  // The close is held back here; the handler decides what becomes of it.
  auto* self = static_cast<MainWindow*>(p);
  if (self->handlers_.close_requested) self->handlers_.close_requested();
  return TRUE;
}

gboolean MainWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer p) {
  auto* self = static_cast<MainWindow*>(p);
  if (self->handlers_.focus_changed) self->handlers_.focus_changed(true);
  return FALSE;
}

gboolean MainWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer p) {
  auto* self = static_cast<MainWindow*>(p);
  if (self->handlers_.focus_changed) self->handlers_.focus_changed(false);
  return FALSE;
}

void MainWindow::on_view_close(WebKitWebView*, gpointer p) {
  auto* self = static_cast<MainWindow*>(p);
  if (self->handlers_.view_closed) self->handlers_.view_closed();
}

void MainWindow::on_inspector_closed(WebKitWebInspector*, gpointer p) {
  static_cast<MainWindow*>(p)->inspector_open_ = false;
}

void MainWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                       gpointer p) {
  const GOwned<WebKitApplicationInfo, webkit_application_info_unref> info(
      webkit_application_info_new());
  webkit_application_info_set_name(info.get(), kAutomationBrowserName);
  webkit_application_info_set_version(info.get(), 2, 0, 0);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), p);
}

WebKitWebView* MainWindow::on_automation_create_view(WebKitAutomationSession*, gpointer p) {
  // The one window is the only browsing context a session can drive.
  return static_cast<MainWindow*>(p)->view_;
}

}  // namespace penmoor::shell
