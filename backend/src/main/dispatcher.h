// The command dispatcher: matches one of the 27 command names exactly,
// reads the arguments from the JSON object without coercion, and runs the
// body inline or as a task. Every call is answered exactly once.
#pragma once

#include <functional>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "main/app_handle.h"

namespace penmoor {

// Receives the compact JSON text of the result, or the rejection text.
using Responder = std::function<void(Result<std::string>)>;

struct CommandCall {
  std::string name;
  Json args;  // the argument object as the page sent it
  Responder respond;
};

// Answers whether the call was taken. Not taken: the name matches no
// command, and the caller answers with its own "not found" text.
bool invoke_handler(AppHandle& app, CommandCall call);

// The shell's rejection for a name that matches no command.
std::string command_not_found_text(const std::string& name);

}  // namespace penmoor
