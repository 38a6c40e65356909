// Restoring an earlier version of a note. The current content is captured
// first (outside the save throttle), so a restore can itself be undone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/result.h"
#include "db/sqlite.h"

namespace penmoor {

// Writes the snapshot "<ts_millis>.penm" of the note back over it, then
// brings its index row and display title up to date. Fails, changing
// nothing, for a note inside the recovery folders or a snapshot that cannot
// be read as text ("Snapshot {} not found for this note: {}").
Status restore_snapshot_impl(db::Connection& c, const std::filesystem::path& base,
                             std::string_view note_path, int64_t ts_millis);

}  // namespace penmoor
