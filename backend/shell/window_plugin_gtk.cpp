/*
 * Registers the page's "window" commands and the "webview" developer-tools toggle on the router,
 * each run as a GUI command against the one main window. Every window command first passes
 * target_window, which accepts a missing or null label or one equal to the window's own and needs
 * the GtkWindow to exist. The local helpers window_command, flag and boolean wrap getters and
 * actions that answer at once. Sizes and positions are multiplied by the scale factor, so the page
 * sees device pixels. close answers before it hands the close callback to post_to_main.
 */
#include "shell/window_plugin_gtk.h"

#include "shell/glib_ref.h"
#include "shell/main_loop_gtk.h"

namespace penmoor::shell {

namespace {

// Any other label fails as "window not found", the same error as a window not built yet; a label
// that is present but not a string fails through PluginArgs.
Result<GtkWindow*> target_window(const MainWindow& window, const std::string& label,
                                 const char* command, const Json& args) {
  PluginArgs a(command, args);
  if (a.has("label") && !args["label"].is_null()) {
    TRY_ASSIGN(std::string given, a.str("label"));
    if (given != label) return make_error("window not found");
  }
  if (window.window() == nullptr) return make_error("window not found");
  return window.window();
}

// A command of the window that answers at once.
void add_window_command(PluginRouter& router, const MainWindow& window, const std::string& label,
                        const char* command, std::function<Result<Json>(GtkWindow*)> fn) {
  // The full command name, e.g. "plugin:window|title", labels argument errors.
  const std::string name = std::string("plugin:window|") + command;
  router.add_gui("window", command,
                 [&window, label, name, fn = std::move(fn)](const Json& args, const CallContext&,
                                                            PluginAnswer answer) {
                   auto w = target_window(window, label, name.c_str(), args);
                   if (!w.ok()) return answer(std::move(w).error());
                   answer(fn(*w));
                 });
}

// Null monitor gives JSON null. Geometry is logical, so a 1920x1080 monitor at scale 2 reports
// 3840x2160, and its position scales likewise; the name is the model, null when unknown.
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

}  // namespace

void add_window_plugin(PluginRouter& router, const MainWindow& window, std::string label,
                       std::function<void()> close) {
  auto window_command = [&router, &window, label](const char* command,
                                                  std::function<Result<Json>(GtkWindow*)> fn) {
    add_window_command(router, window, label, command, std::move(fn));
  };
  router.add_gui(
      "window", "close",
      [&window, label, close](const Json& args, const CallContext&, PluginAnswer answer) {
        // close is registered directly rather than through add_window_command because its answer
        // must precede the close itself.
        auto w = target_window(window, label, "plugin:window|close", args);
        if (!w.ok()) return answer(std::move(w).error());
        // The page's own close is final: its close-requested handler has had its say.
        answer(Json(nullptr));
        post_to_main(close);
      });
  // Without a GdkWindow (not realized) every state bit reads clear, so every flag command answers
  // false.
  auto state = [](GtkWindow* w) {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
    return g != nullptr ? gdk_window_get_state(g) : GdkWindowState(0);
  };
  // Each flag command answers whether its state bit is set in the window's current GdkWindowState.
  auto flag = [&window_command, state](const char* command, GdkWindowState bit) {
    window_command(command, [state, bit](GtkWindow* w) -> Result<Json> {
      return Json((state(w) & bit) != 0);
    });
  };
  flag("is_fullscreen", GDK_WINDOW_STATE_FULLSCREEN);
  flag("is_minimized", GDK_WINDOW_STATE_ICONIFIED);
  flag("is_maximized", GDK_WINDOW_STATE_MAXIMIZED);
  flag("is_always_on_top", GDK_WINDOW_STATE_ABOVE);
  auto boolean = [&window_command](const char* command, std::function<bool(GtkWindow*)> get) {
    window_command(command,
                   [get = std::move(get)](GtkWindow* w) -> Result<Json> { return Json(get(w)); });
  };
  boolean("is_focused", [](GtkWindow* w) { return gtk_window_is_active(w) != FALSE; });
  boolean("is_decorated", [](GtkWindow* w) { return gtk_window_get_decorated(w) != FALSE; });
  boolean("is_resizable", [](GtkWindow* w) { return gtk_window_get_resizable(w) != FALSE; });
  // Answers the window's resizable property, the same value as is_resizable.
  boolean("is_maximizable", [](GtkWindow* w) { return gtk_window_get_resizable(w) != FALSE; });
  // Always true, whatever the window.
  boolean("is_minimizable", [](GtkWindow*) { return true; });
  boolean("is_closable", [](GtkWindow* w) { return gtk_window_get_deletable(w) != FALSE; });
  boolean("is_visible",
          [](GtkWindow* w) { return gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE; });
  boolean("is_enabled",
          [](GtkWindow* w) { return gtk_widget_get_sensitive(GTK_WIDGET(w)) != FALSE; });
  window_command("title", [](GtkWindow* w) -> Result<Json> {
    const char* t = gtk_window_get_title(w);
    // A window without a title answers the empty string.
    return Json(lossy_utf8(t != nullptr ? t : ""));
  });
  window_command("scale_factor", [](GtkWindow* w) -> Result<Json> {
    return Json(static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(w))));
  });
  window_command("inner_size", [](GtkWindow* w) -> Result<Json> {
    const int s = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    int width = 0, height = 0;
    // The client area's logical size, e.g. 800x600 at scale 2 gives 1600x1200.
    gtk_window_get_size(w, &width, &height);
    return Json{{"width", width * s}, {"height", height * s}};
  });
  window_command("outer_size", [](GtkWindow* w) -> Result<Json> {
    const int s = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    GdkRectangle r{};
    // The frame extents include the decorations; without a GdkWindow the rectangle stays zero.
    if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w))) gdk_window_get_frame_extents(g, &r);
    return Json{{"width", r.width * s}, {"height", r.height * s}};
  });
  window_command("inner_position", [](GtkWindow* w) -> Result<Json> {
    const int s = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    int x = 0, y = 0;
    // The GdkWindow's origin in root coordinates; (0, 0) when it is not realized.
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
    GChars theme;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark,
                 "gtk-theme-name", theme.out(), nullptr);
    // Dark when the application prefers a dark theme or the theme's name ends in "-dark", e.g.
    // "Adwaita-dark"; the window itself plays no part.
    const bool named_dark = theme && g_str_has_suffix(theme.get(), "-dark");
    return Json(dark || named_dark ? "dark" : "light");
  });
  window_command("get_all_windows",
                 [label](GtkWindow*) -> Result<Json> { return Json::array({label}); });
  window_command("current_monitor", [](GtkWindow* w) -> Result<Json> {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
    // Not realized: no monitor to name, answered as null.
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
  router.add_gui("window", "monitor_from_point",
                 [](const Json& args, const CallContext&, PluginAnswer answer) {
                   PluginArgs a("plugin:window|monitor_from_point", args);
                   // Both coordinates must be present and numeric before any monitor is looked at.
                   for (const char* key : {"x", "y"}) {
                     auto v = a.any(key);
                     if (!v.ok()) return answer(std::move(v).error());
                     if (!(*v)->is_number()) return answer(a.fail(key, "expected a number"));
                   }
                   const Json* x = &args["x"];
                   const Json* y = &args["y"];
                   GdkDisplay* d = gdk_display_get_default();
                   for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) {
                     GdkMonitor* m = gdk_display_get_monitor(d, i);
                     GdkRectangle g{};
                     gdk_monitor_get_geometry(m, &g);
                     const double s = gdk_monitor_get_scale_factor(m);
                     // The device-pixel point is divided by each monitor's own scale to compare
                     // with its logical geometry: (3000, 500) on a monitor at x 0, width 1920,
                     // scale 2 becomes (1500, 250) and falls inside.
                     const double px = x->get<double>() / s, py = y->get<double>() / s;
                     // Half-open bounds: a point on a monitor's right or bottom edge belongs to
                     // the next one; the first match is answered and no match answers null.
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
    // The pointer's position on the screen, logical and then scaled; with no pointer device it
    // stays (0, 0).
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
    // A window that cannot be resized is left as it is and still answers null.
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
    // Starts a move with button 1 from the pointer's current screen position, leaving the drag to
    // the window manager.
    gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
    return Json(nullptr);
  });
  router.add_gui("window", "set_fullscreen",
                 [&window, label](const Json& args, const CallContext&, PluginAnswer answer) {
                   // The window is resolved before the required boolean "value" is read, so a
                   // wrong label fails first.
                   auto w = target_window(window, label, "plugin:window|set_fullscreen", args);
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

void add_webview_plugin(PluginRouter& router, MainWindow& window, bool devtools) {
  router.add_gui("webview", "internal_toggle_devtools",
                 [&window, devtools](const Json&, const CallContext&, PluginAnswer answer) {
                   // The view is checked before the devtools setting, so a missing view reports
                   // that first; otherwise toggle_devtools' own failure is passed back.
                   if (window.view() == nullptr) return answer(make_error("webview not found"));
                   if (!devtools) return answer(make_error("the developer tools are not enabled"));
                   Status st = window.toggle_devtools();
                   if (!st.ok()) return answer(std::move(st).error());
                   answer(Json(nullptr));
                 });
}

}  // namespace penmoor::shell
