// A capture outside the ten-minute throttle, for the writes that must
// always keep what they replace: a restore, and a save over a note that
// another program changed.
#pragma once

#include <filesystem>
#include <string_view>

namespace penmoor {

// Captures the note's current file now, without consulting the throttle or
// holding its lock, and records the time so that a save right after does
// not capture again. A failure is printed ("[snapshots] forced capture
// failed for {}: {}") and answered as false; the caller goes on.
bool force_capture_snapshot(const std::filesystem::path& base, std::string_view note_path);

}  // namespace penmoor
