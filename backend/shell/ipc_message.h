// Parsing of what the page posts and of what a second instance sends. Pure
// functions, so the rules are tested without a window.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace penmoor::shell {

struct PageCall {
  std::string cmd;
  Json args;  // always an object
  // The form the page asks the answer in ("tree-columns"); empty for JSON.
  std::string form;
};

// The page API posts {"cmd": string, "args": object, "form": string}; absent
// args mean {}, an absent form (or one that is no string) the JSON answer.
// Anything else is rejected with the shell's own text, which says what is
// wrong: nesting past kMaxJsonDepth, a lone UTF-16 surrogate in a string,
// malformed JSON or the wrong shape. Commands and plugin calls alike pass
// here, and only here.
Result<PageCall> parse_page_call(std::string_view message);

// A second instance sends its argument list as a JSON array of strings.
// Anything else yields nothing and is ignored by the caller.
std::optional<std::vector<std::string>> parse_instance_message(std::string_view message);

// The message a second instance sends: the inverse of the parser.
std::string instance_message(const std::vector<std::string>& args);

}  // namespace penmoor::shell
