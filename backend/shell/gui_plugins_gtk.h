// The shell's GUI plugins that need nothing of the shell but a parent
// window: native dialogs and clipboard writes. Main thread only; each
// command answers when it is done (a dialog when the user closes it), so
// the main loop keeps running meanwhile. Argument shapes: plugins/README.md.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "shell/plugin_router.h"

namespace penmoor::shell {

// `parent` answers the window dialogs are modal to (null when it is gone).
void add_dialog_plugin(PluginRouter& router, std::function<GtkWindow*()> parent);

void add_clipboard_plugin(PluginRouter& router);

}  // namespace penmoor::shell
