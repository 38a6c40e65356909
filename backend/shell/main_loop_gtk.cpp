/*
 * Moves the task into a heap box and queues it as an idle source on the default main context at
 * default priority. GLib calls the destroy notify once the source is removed, which frees the box.
 */
#include "shell/main_loop_gtk.h"

#include <glib.h>

#include <cstdio>
#include <exception>

namespace penmoor::shell {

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
        // Removing the source after its first run makes each posted task run exactly once.
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace penmoor::shell
