// The shell's one way onto the GTK main loop from any thread.
#pragma once

#include <functional>

namespace penmoor::shell {

// Runs `fn` on the main loop, always later (never directly, so a task
// posted before the loop runs cannot end up running on a worker); tasks
// keep the order they were posted in. An exception from `fn` is reported
// on stderr and goes no further.
void post_to_main(std::function<void()> fn);

}  // namespace penmoor::shell
