// The display mode the page applied on its last run, read before the web
// view starts, so that the window and the view can show that mode's
// background from their first frame instead of a white one. The page keeps
// the mode in its web storage (the item "penmoor.darkMode", written on
// every start and every change for its own pre-paint script); the web
// view's storage holds it in an SQLite file per origin, read here without
// writing anything.
#pragma once

#include <filesystem>
#include <optional>

namespace penmoor::shell {

// The item read from the web storage below `web_data_folder` (the web
// view's base data folder) for the app's origin: "true" is dark, any other
// text light. None when there is no such storage or item, or it cannot be
// read: the system's preference then decides, as it does for the page.
std::optional<bool> mirrored_dark_mode(const std::filesystem::path& web_data_folder);

// The web storage file of the app's origin below `web_data_folder`.
std::filesystem::path app_web_storage_file(const std::filesystem::path& web_data_folder);

}  // namespace penmoor::shell
