// penmoor-cli: runs commands through the application's own dispatcher and
// command bodies, without a window. Tests, benchmarks and scripts rely on
// this contract:
//   penmoor-cli [--maintenance] COMMAND [JSON-ARGS]
//       prints the compact JSON result and a newline on stdout, exit 0;
//       or the error text on stderr, exit 1. JSON-ARGS defaults to {}.
//   penmoor-cli [--maintenance] --batch
//       one {"cmd": NAME, "args": {...}} per input line, run in order, one
//       at a time; one {"ok": RESULT} or {"err": TEXT} line per call.
//   --maintenance runs the start-up maintenance once, synchronously.
// The data folder is resolved exactly as the application does.
#include <cstdio>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "main/dispatcher.h"
#include "main/lifecycle.h"
#include "system/system.h"
#include "vault/paths.h"

namespace {

using penmoor::Json;
using penmoor::Result;

class HeadlessApp : public penmoor::AppHandle {
 public:
  void emit(const std::string&, const Json&) override {}
  void exit(int code) override { exit_code_ = code; }
  bool has_webview_window() override { return false; }
  bool has_main_window() override { return false; }
  void show_main_window() override {}
  void focus_main_window() override {}
  void spawn(std::function<void()> task) override { std::thread(std::move(task)).join(); }
  penmoor::Status register_url_schemes() override { return penmoor::ok_status(); }
  int exit_code() const { return exit_code_; }

 private:
  int exit_code_ = -1;
};

// Runs one call to its answer.
Result<std::string> run_call(HeadlessApp& app, const std::string& name, Json args) {
  std::promise<Result<std::string>> answer;
  auto fut = answer.get_future();
  penmoor::CommandCall call{name, std::move(args),
                            [&answer](Result<std::string> r) { answer.set_value(std::move(r)); }};
  if (!penmoor::invoke_handler(app, std::move(call)))
    return penmoor::make_error(penmoor::command_not_found_text(name));
  return fut.get();
}

std::string batch_line(HeadlessApp& app, const std::string& line) {
  auto err = [](const std::string& text) {
    return "{\"err\":" + penmoor::to_json_text(Json(text)) + "}";
  };
  auto parsed = penmoor::parse_json(line);
  if (!parsed.ok()) return err("malformed line: " + parsed.error().text);
  const Json& msg = parsed.value();
  if (!msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string())
    return err("malformed line: expected {\"cmd\": NAME, \"args\": {...}}");
  Json args = msg.contains("args") ? msg["args"] : Json::object();
  if (!args.is_object()) return err("malformed line: args must be an object");
  auto r = run_call(app, msg["cmd"].get<std::string>(), std::move(args));
  if (!r.ok()) return err(r.error().text);
  return "{\"ok\":" + r.value() + "}";
}

int usage() {
  std::cerr << "usage: penmoor-cli [--maintenance] COMMAND [JSON-ARGS]\n"
               "       penmoor-cli [--maintenance] --batch\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv_bytes) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> argv = penmoor::sys::utf8_arguments(argc, argv_bytes);
  argc = static_cast<int>(argv.size());
  HeadlessApp app;
  int i = 1;
  bool batch = false;
  bool maintenance = false;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--maintenance")
      maintenance = true;
    else if (a == "--batch")
      batch = true;
    else
      break;
  }
  if (maintenance) {
    auto base = penmoor::resolve_base_dir();
    if (!base.ok()) {
      std::cerr << base.error().text << "\n";
      return 1;
    }
    penmoor::run_maintenance(*base);
    if (!batch && i >= argc) return 0;
  }
  if (batch) {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.empty()) continue;
      std::cout << batch_line(app, line) << '\n' << std::flush;
    }
    return 0;
  }
  if (i >= argc || argc - i > 2) return usage();
  std::string name = argv[i];
  Json args = Json::object();
  if (i + 1 < argc) {
    auto parsed = penmoor::parse_json(argv[i + 1]);
    if (!parsed.ok()) {
      std::cerr << "invalid JSON arguments: " << parsed.error().text << "\n";
      return 1;
    }
    args = std::move(parsed).value();
  }
  auto r = run_call(app, name, std::move(args));
  if (!r.ok()) {
    std::cerr << r.error().text << "\n";
    return 1;
  }
  std::cout << r.value() << "\n";
  return 0;
}
