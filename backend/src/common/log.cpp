/*
 * Joins the line and its feed in one buffer so that a single fwrite writes them, then flushes.
 */
#include "common/log.h"

#include <cstdio>
#include <string>

namespace penmoor {

void log_line(std::string_view line) {
  std::string out(line);
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

}  // namespace penmoor
