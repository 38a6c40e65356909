// The command dispatcher: matches one of the 27 command names exactly,
// reads the arguments from the JSON object without coercion, and runs the
// body inline or as a task. Every call is answered exactly once.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"
#include "main/app_handle.h"

namespace penmoor {

// Receives the answer in the call's form, or the rejection text.
using Responder = std::function<void(Result<std::string>)>;

// The form of an answer. Every command answers its result as compact JSON
// text; read_tree can answer the page's tree columns instead (bytes, see
// db/tree_columns.h), for the page's bridge, which asks for them beside the
// command's arguments.
enum class AnswerForm { Json, TreeColumns };

struct CommandCall {
  std::string name;
  Json args;  // the argument object as the page sent it
  Responder respond;
  AnswerForm form = AnswerForm::Json;
};

// The form the named command answers a call asking for `form` in: that
// form when the command has it, else Json.
AnswerForm answer_form(std::string_view name, AnswerForm form);

// Answers whether the call was taken. Not taken: the name matches no
// command, and the caller answers with its own "not found" text.
bool invoke_handler(AppHandle& app, CommandCall call);

// The shell's rejection for a name that matches no command.
std::string command_not_found_text(const std::string& name);

}  // namespace penmoor
