#include "snapshots/forced_capture.h"

#include <cstdio>
#include <string>

#include "common/json.h"
#include "snapshots/snapshot_store.h"

namespace penmoor {

bool force_capture_snapshot(const std::filesystem::path& base, std::string_view note_path) {
  const int64_t now = snapshot_now_millis();
  Status captured = capture_snapshot(base, note_path, now);
  if (captured) {
    record_snapshot_time(note_path, now);
    return true;
  }
  std::string line = "[snapshots] forced capture failed for " + lossy_utf8(note_path) + ": " +
                     captured.error().text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return false;
}

}  // namespace penmoor
