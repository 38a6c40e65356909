#include "shell/ipc_message.h"

namespace penmoor::shell {

namespace {
constexpr const char* kShapeText =
    "invalid call: expected an object with a string \"cmd\" and an object \"args\"";
}

Result<PageCall> parse_page_call(std::string_view message) {
  auto parsed = parse_json(message);
  if (!parsed.ok()) return make_error(std::string(kShapeText) + " (" + parsed.error().text + ")");
  Json& v = parsed.value();
  if (!v.is_object()) return make_error(kShapeText);
  auto cmd = v.find("cmd");
  if (cmd == v.end() || !cmd->is_string()) return make_error(kShapeText);
  PageCall call;
  call.cmd = cmd->get<std::string>();
  auto args = v.find("args");
  if (args == v.end()) {
    call.args = Json::object();
  } else if (args->is_object()) {
    call.args = std::move(*args);
  } else {
    return make_error("invalid call of " + call.cmd + ": \"args\" must be an object");
  }
  return call;
}

std::optional<std::vector<std::string>> parse_instance_message(std::string_view message) {
  auto parsed = parse_json(message);
  if (!parsed.ok() || !parsed->is_array()) return std::nullopt;
  std::vector<std::string> args;
  args.reserve(parsed->size());
  for (const Json& item : *parsed) {
    if (!item.is_string()) return std::nullopt;
    args.push_back(item.get<std::string>());
  }
  return args;
}

std::string instance_message(const std::vector<std::string>& args) {
  Json arr = Json::array();
  for (const auto& a : args) arr.push_back(lossy_utf8(a));
  return to_json_text(arr);
}

}  // namespace penmoor::shell
