/*
 * Reads the page's dark-mode item straight from the web view's per-origin SQLite storage, opened
 * read-only, and answers whether the stored value equals the UTF-16LE bytes of "true". A missing
 * file, or a failed open, prepare, bind or step, gives none so that the system preference decides;
 * a found row with any other value gives false.
 */
#include "shell/start_mode.h"

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "db/sqlite.h"

namespace penmoor::shell {

namespace {

constexpr const char* kDarkModeItem = "penmoor.darkMode";

// Web storage keeps its values as UTF-16 (little-endian) text.
std::string utf16le(std::string_view ascii) {
  // Each ASCII byte is followed by a zero byte, so "true" becomes the eight bytes t,0,r,0,u,0,e,0,
  // which compare bytewise with the stored blob.
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

}  // namespace

std::filesystem::path app_web_storage_file(const std::filesystem::path& web_data_folder) {
  // Named after the origin app://localhost (scheme, host, port 0).
  return web_data_folder / "localstorage" / "app_localhost_0.localstorage";
}

std::optional<bool> mirrored_dark_mode(const std::filesystem::path& web_data_folder) {
  const std::filesystem::path file = app_web_storage_file(web_data_folder);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  auto conn = db::Connection::open(file.string(), SQLITE_OPEN_READONLY);
  if (!conn.ok()) return std::nullopt;
  auto stmt = conn->prepare("SELECT value FROM ItemTable WHERE key = ?1");
  if (!stmt.ok() || !stmt->bind(1, kDarkModeItem).ok()) return std::nullopt;
  auto row = stmt->step();
  if (!row.ok() || !*row) return std::nullopt;
  sqlite3_stmt* s = stmt->handle();
  const void* blob = sqlite3_column_blob(s, 0);
  const int size = sqlite3_column_bytes(s, 0);
  // A NULL column has no blob, becomes the empty string and so reads as light.
  const std::string value =
      blob != nullptr ? std::string(static_cast<const char*>(blob), static_cast<std::size_t>(size))
                      : std::string();
  return value == utf16le("true");
}

}  // namespace penmoor::shell
