// The bodies of the fuzz targets, shared by the libFuzzer entry points
// (fuzz_*.cpp) and by the test that replays the committed corpus under the
// ordinary test build. Each takes one input, runs the code under test and
// checks the properties that must hold for every input; a broken property
// calls PENMOOR_FUZZ_FAIL (abort under libFuzzer, a test failure in the
// replay).
#pragma once

#ifdef _WIN32
#include <process.h>
#include <stdlib.h>
#else
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "main/dispatcher.h"
#include "note_meta/note_header.h"
#include "trash/trash_records.h"
#include "vault/note_names.h"
#include "vault/paths.h"

#ifndef PENMOOR_FUZZ_FAIL
#define PENMOOR_FUZZ_FAIL(msg)                          \
  do {                                                  \
    std::fprintf(stderr, "property broken: %s\n", msg); \
    std::abort();                                       \
  } while (0)
#endif

#define PENMOOR_FUZZ_CHECK(cond)           \
  do {                                     \
    if (!(cond)) PENMOOR_FUZZ_FAIL(#cond); \
  } while (0)

namespace penmoor::fuzz {

namespace fs = std::filesystem;

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The note header: never fails on any text; a parsed header survives
// being written back with the body unchanged.
inline void note_header(const uint8_t* data, size_t size) {
  std::string_view text = as_text(data, size);
  auto header = parse_note_header(text);
  std::string_view body = note_body(text);
  PENMOOR_FUZZ_CHECK(body.size() <= text.size());
  PENMOOR_FUZZ_CHECK(text.substr(text.size() - body.size()) == body);
  if (!header) {
    PENMOOR_FUZZ_CHECK(body.size() == text.size());
    return;
  }
  PENMOOR_FUZZ_CHECK(is_valid_utf8(header->title));
  std::string rebuilt = build_note_text(header->title, body);
  // Escaping may make the rebuilt header longer than the window.
  if (build_note_text(header->title, "").size() - 1 > kHeaderWindow) return;
  auto again = parse_note_header(rebuilt);
  PENMOOR_FUZZ_CHECK(again.has_value());
  PENMOOR_FUZZ_CHECK(again->title == header->title);
  PENMOOR_FUZZ_CHECK(again->v == 1);
  PENMOOR_FUZZ_CHECK(note_body(rebuilt) == body);
  // Any text as a title: written, it reads back as itself (lossily).
  std::string titled = build_note_text(text, "<p>b</p>");
  if (titled.size() - 8 <= kHeaderWindow) {
    auto t = parse_note_header(titled);
    PENMOOR_FUZZ_CHECK(t.has_value() && t->title == lossy_utf8(text));
    PENMOOR_FUZZ_CHECK(note_body(titled) == "<p>b</p>");
  }
}

// The trash manifest: never fails; an accepted manifest written back is
// accepted again with the same fields.
inline void trash_manifest(const uint8_t* data, size_t size) {
  auto meta = parse_trash_meta(as_text(data, size));
  if (!meta) return;
  auto again = parse_trash_meta(write_trash_meta(*meta));
  PENMOOR_FUZZ_CHECK(again.has_value());
  PENMOOR_FUZZ_CHECK(again->version == meta->version);
  PENMOOR_FUZZ_CHECK(again->original_path == meta->original_path);
  PENMOOR_FUZZ_CHECK(again->kind == meta->kind);
  PENMOOR_FUZZ_CHECK(again->title == meta->title);
  PENMOOR_FUZZ_CHECK(again->deleted_at == meta->deleted_at);
  PENMOOR_FUZZ_CHECK(again->rows.size() == meta->rows.size());
  for (size_t i = 0; i < meta->rows.size(); ++i) {
    const auto &a = meta->rows[i], &b = again->rows[i];
    PENMOOR_FUZZ_CHECK(a.path == b.path && a.title == b.title && a.is_dir == b.is_dir &&
                       a.parent == b.parent && a.accent_color == b.accent_color &&
                       a.display_title == b.display_title && a.modified_at == b.modified_at &&
                       a.created_at == b.created_at);
  }
}

// A fresh folder below the system's temporary folder, named from `prefix`;
// none when none can be made.
inline std::optional<fs::path> fresh_temp_folder(const std::string& prefix) {
#ifdef _WIN32
  for (int i = 0; i < 1000; ++i) {
    fs::path p =
        fs::temp_directory_path() / (prefix + std::to_string(_getpid()) + "-" + std::to_string(i));
    std::error_code ec;
    if (fs::create_directory(p, ec)) return p;
  }
  return std::nullopt;
#else
  std::string tmpl = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) return std::nullopt;
  return fs::path(tmpl);
#endif
}

// A folder of the fuzzer's own with names already taken, for the stem
// chooser. Created once per process.
inline const fs::path& stem_folder() {
  static const fs::path folder = [] {
    fs::path made = fresh_temp_folder("penmoor-fuzz-stems-").value_or(fs::temp_directory_path());
    for (const char* taken : {"Untitled", "Untitled 2", "a", "A", "a 2", "Note"})
      std::ofstream made_now(made / (std::string(taken) + ".penm"));
    return made;
  }();
  return folder;
}

// The sanitiser and the stem chooser: whatever the title, the name is a
// safe single file name, and the stem is free in its folder.
inline void sanitizer(const uint8_t* data, size_t size) {
  std::string_view title = as_text(data, size);
  std::string clean = sanitize_file_name(title);
  PENMOOR_FUZZ_CHECK(clean.size() <= 255);
  PENMOOR_FUZZ_CHECK(is_valid_utf8(clean));
  for (unsigned char c : clean) {
    PENMOOR_FUZZ_CHECK(c >= 0x20);
    PENMOOR_FUZZ_CHECK(std::string_view("/?<>\\:*|\"").find(static_cast<char>(c)) ==
                       std::string_view::npos);
  }
  PENMOOR_FUZZ_CHECK(clean != "." && clean != "..");
  PENMOOR_FUZZ_CHECK(sanitize_file_name(clean).size() <= clean.size());

  std::string stem = unique_note_stem(stem_folder(), title);
  PENMOOR_FUZZ_CHECK(!stem.empty());
  PENMOOR_FUZZ_CHECK(is_valid_utf8(stem));
  PENMOOR_FUZZ_CHECK(stem.find('/') == std::string::npos);
  // Whatever the cut leaves (even "." from "  .  <long text>"), the file
  // is one the walk indexes as a note.
  PENMOOR_FUZZ_CHECK(classify_entry(stem + ".penm", false) == EntryClass::Note);
  PENMOOR_FUZZ_CHECK(stem.size() <= 100 + 21);  // the cut stem, " " and a counter
  PENMOOR_FUZZ_CHECK(!fs::exists(stem_folder() / (stem + ".penm")));
}

// Path normalisation and its companions: normal form is a fixed point,
// the parent is a proper prefix, and the tests never disagree with the
// text they look at.
inline void paths(const uint8_t* data, size_t size) {
  std::string_view text = as_text(data, size);
  std::string n = normalize_path(text);
  PENMOOR_FUZZ_CHECK(normalize_path(n) == n);
  PENMOOR_FUZZ_CHECK(n.find('\\') == std::string::npos);
  PENMOOR_FUZZ_CHECK(n.find("//") == std::string::npos);
  PENMOOR_FUZZ_CHECK(n.size() <= 1 || n.back() != '/');
  PENMOOR_FUZZ_CHECK(n.size() <= text.size());
  auto parent = parent_of(n);
  if (parent) {
    PENMOOR_FUZZ_CHECK(parent->size() < n.size());
    PENMOOR_FUZZ_CHECK(n.compare(0, parent->size(), *parent) == 0);
    PENMOOR_FUZZ_CHECK(normalize_path(*parent) == *parent);
  } else {
    PENMOOR_FUZZ_CHECK(n.empty() || n == "/" || n.find('/') == std::string::npos);
  }
  PENMOOR_FUZZ_CHECK(in_recovery_folder(text) == in_recovery_folder(n) ||
                     text.find('\\') != std::string_view::npos);
  PENMOOR_FUZZ_CHECK(same_path_ignore_case(n, n));
  // A temporary name is never a note name the walk would index.
  if (is_temp_file_name(text)) PENMOOR_FUZZ_CHECK(!text.empty() && text[0] == '.');
}

// An AppHandle without a window: tasks run at once on the caller's thread.
class InlineApp : public AppHandle {
 public:
  void emit(const std::string&, const Json&) override {}
  void exit(int) override {}
  bool has_webview_window() override { return false; }
  bool has_main_window() override { return false; }
  void show_main_window() override {}
  void focus_main_window() override {}
  void spawn(std::function<void()> task) override { task(); }
  Status register_url_schemes() override { return ok_status(); }
};

// True when every string in the value stays inside the current folder as
// a path: no separator, no "." or "..". The commands do real file work,
// so only such inputs run.
inline bool confined(const Json& v) {
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    return s.find('/') == std::string::npos && s.find('\\') == std::string::npos && s != "." &&
           s != "..";
  }
  if (v.is_array() || v.is_object()) {
    for (const auto& item : v.items()) {
      if (v.is_object() && !confined(Json(item.key()))) return false;
      if (!confined(item.value())) return false;
    }
  }
  return true;
}

// The sandbox the command target works in: the current folder and the
// data folder both inside one temporary folder, emptied now and then.
inline void enter_command_sandbox() {
  static const fs::path home = [] {
    auto made = fresh_temp_folder("penmoor-fuzz-cmd-");
    if (!made) std::abort();
    return *made;
  }();
  static int runs = 0;
  if (runs++ % 500 == 0) {
    std::error_code ec;
    fs::remove_all(home / "cwd", ec);
    fs::remove_all(home / "Penmoor Notes", ec);
    fs::create_directories(home / "cwd", ec);
  }
#ifdef _WIN32
  _putenv_s("XDG_DATA_HOME", home.string().c_str());
#else
  setenv("XDG_DATA_HOME", home.c_str(), 1);
#endif
  std::error_code ec;
  fs::current_path(home / "cwd", ec);
  if (ec) std::abort();
}

// The command argument reader: a call line as the page sends it,
// {"cmd": NAME, "args": {...}} (or any other JSON), is answered exactly
// once, with JSON text or an error text, and never crashes.
inline void command_args(const uint8_t* data, size_t size) {
  auto parsed = parse_json(as_text(data, size));
  if (!parsed.ok()) return;
  const Json& msg = *parsed;
  std::string name;
  Json args = Json::object();
  if (msg.is_object() && msg.contains("cmd") && msg["cmd"].is_string()) {
    name = msg["cmd"].get<std::string>();
    if (msg.contains("args")) args = msg["args"];
  } else {
    args = msg;  // whatever the page sent, to a command picked by its size
    static const char* const kNames[] = {"read_tree",   "save_file",        "set_title",
                                         "move_node",   "reorder_children", "restore_snapshot",
                                         "purge_trash", "set_order"};
    name = kNames[size % 8];
  }
  if (!confined(args)) return;
  enter_command_sandbox();
  InlineApp app;
  int answers = 0;
  std::string text;
  bool ok = false;
  CommandCall call{name, args, [&](Result<std::string> r) {
                     ++answers;
                     ok = r.ok();
                     text = ok ? r.value() : r.error().text;
                   }};
  bool taken = invoke_handler(app, std::move(call));
  if (!taken) {
    PENMOOR_FUZZ_CHECK(answers == 0);
    return;
  }
  PENMOOR_FUZZ_CHECK(answers == 1);
  if (ok) {
    PENMOOR_FUZZ_CHECK(parse_json(text).ok());
  } else {
    PENMOOR_FUZZ_CHECK(!text.empty());
  }
}

}  // namespace penmoor::fuzz
