// The one window and its web view. The view gets a web context with
// persistent web storage in the user's data and cache folders, the asset
// scheme, and automation when it is allowed (WebKitWebDriver then drives
// this view); the window gets its title, size, minimum size and icon from
// the configuration, and loads the configured page of the app's origin.
// The view only ever shows the app's own origin: navigation elsewhere and
// new windows are refused. What the user does to the window (its close
// button, a change of focus, the view's own close) goes to the handlers;
// the window does nothing on its own.
// Main thread only, except alive(), which any thread may ask.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <span>
#include <string>

#include "common/result.h"
#include "config/app_config.h"
#include "shell/asset_scheme_gtk.h"

namespace penmoor::shell {

class MainWindow {
 public:
  struct Handlers {
    std::function<void()> close_requested;    // the window manager's close
    std::function<void(bool)> focus_changed;  // true: gained
    std::function<void()> view_closed;        // the page closed its view
  };
  struct Options {
    std::string identifier;               // names the web storage folders
    std::span<const unsigned char> icon;  // 32 x 32 RGBA, rows from the top; other sizes: none
    bool automation = false;
    bool trace = false;  // console lines of the page to stdout
  };

  explicit MainWindow(Handlers handlers) : handlers_(std::move(handlers)) {}
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // `content` carries the page bridge's scripts and handlers; the view
  // takes its own reference. Loads nothing yet, so that whoever watches
  // the view's loads can attach first.
  void create(GtkApplication* app, const WindowConfig& cfg, const Options& options,
              AssetScheme& scheme, WebKitUserContentManager* content);
  // Loads `url` (a path of the app's origin) and shows the window.
  void load_and_show(const std::string& url);
  // Destroys the window and its view; nothing when there is none.
  void destroy();

  bool alive() const { return alive_.load(); }
  GtkWindow* window() const { return window_ != nullptr ? GTK_WINDOW(window_) : nullptr; }
  WebKitWebView* view() const { return view_; }
  void show();
  void present();
  // Opens the web inspector, or closes it when open.
  Status toggle_devtools();

 private:
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_inspector_closed(WebKitWebInspector*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* s, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

  Handlers handlers_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool inspector_open_ = false;
  std::atomic<bool> alive_{false};
};

}  // namespace penmoor::shell
