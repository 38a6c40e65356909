// The back end's diagnostics: one line to the standard error stream,
// written and flushed at once so that lines of several threads never
// interleave mid-line and none is lost when the process ends abruptly.
#pragma once

#include <string_view>

namespace penmoor {

// Writes `line` and a line feed to stderr and flushes it.
void log_line(std::string_view line);

}  // namespace penmoor
