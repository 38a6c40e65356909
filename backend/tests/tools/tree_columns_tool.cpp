// penmoor-tree-columns: a test tool that runs calls through the real
// dispatcher as the page's bridge does, including calls asking for the
// answer in the page's tree columns, which penmoor-cli never gives. The
// page's oracle tests decode what it prints.
//   penmoor-tree-columns   one {"cmd": NAME, "args": {...}, "form": FORM?}
//                          per input line, run in order; one line per call:
//                          {"columns": BASE64} for an answer in the tree
//                          columns ("form": "tree-columns"), {"ok": RESULT}
//                          for a JSON one, {"err": TEXT} for a failure.
// The data folder is resolved as the application does (XDG_DATA_HOME).
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>

#include "dispatch_support.h"

namespace {

using penmoor::AnswerForm;
using penmoor::Json;

std::string base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k)
      v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k)
      out.push_back(k <= n ? kDigits[(v >> (18 - 6 * k)) & 0x3F] : '=');
  }
  return out;
}

std::string answer_line(penmoor::testing::FakeApp& app, const std::string& line) {
  auto err = [](const std::string& text) {
    return "{\"err\":" + penmoor::to_json_text(Json(text)) + "}";
  };
  auto parsed = penmoor::parse_json(line);
  if (!parsed.ok() || !parsed->is_object() || !parsed->contains("cmd") ||
      !(*parsed)["cmd"].is_string())
    return err("malformed line");
  const Json& msg = parsed.value();
  const std::string name = msg["cmd"].get<std::string>();
  const AnswerForm asked = msg.contains("form") && msg["form"] == "tree-columns"
                               ? AnswerForm::TreeColumns
                               : AnswerForm::Json;
  const AnswerForm form = penmoor::answer_form(name, asked);
  auto r = penmoor::testing::call_raw(app, name,
                                      msg.contains("args") ? msg["args"] : Json::object(), form);
  app.join();
  if (!r.ok()) return err(r.error().text);
  if (form == AnswerForm::TreeColumns) return "{\"columns\":\"" + base64(r.value()) + "\"}";
  return "{\"ok\":" + r.value() + "}";
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  penmoor::testing::FakeApp app;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    std::cout << answer_line(app, line) << '\n' << std::flush;
  }
  return 0;
}
