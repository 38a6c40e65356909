/*
 * Takes a snapshot of a note at the current millisecond time and, on success, records that time
 * for the note; a failure is logged and answered as false.
 */
#include "snapshots/forced_capture.h"

#include <string>

#include "common/json.h"
#include "common/log.h"
#include "snapshots/snapshot_store.h"
#include "vault/paths.h"

namespace penmoor {

bool force_capture_snapshot(const std::filesystem::path& base, std::string_view note_path) {
  const int64_t now = now_millis();
  Status captured = capture_snapshot(base, note_path, now);
  if (captured) {
    record_snapshot_time(note_path, now);
    return true;
  }
  log_line("[snapshots] forced capture failed for " + lossy_utf8(note_path) + ": " +
           captured.error().text);
  return false;
}

}  // namespace penmoor
