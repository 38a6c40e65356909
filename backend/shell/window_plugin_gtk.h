// The window and webview plugins over the one window: its state and
// geometry (in physical pixels), its monitors, maximize, minimize,
// fullscreen and dragging, the page's own close, and the web inspector.
// Every window command takes an optional `label`, which must name the one
// window; none answers while the window is gone ("window not found").
// Main thread only (the router's GUI commands); the window and the close
// function must outlive the router. Argument shapes: plugins/README.md.
#pragma once

#include <functional>
#include <string>

#include "shell/main_window_gtk.h"
#include "shell/plugin_router.h"

namespace penmoor::shell {

// `close` closes the window for good; it runs on a later turn of the main
// loop, after the page has its answer.
void add_window_plugin(PluginRouter& router, const MainWindow& window, std::string label,
                       std::function<void()> close);

// internal_toggle_devtools, refused unless the window's configuration
// enables the developer tools.
void add_webview_plugin(PluginRouter& router, MainWindow& window, bool devtools);

}  // namespace penmoor::shell
