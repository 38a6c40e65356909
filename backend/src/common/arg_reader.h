// Reads the typed arguments of one call (a back-end command or a plugin
// command) from the JSON object the page sent, without coercion: a missing
// key, null, a number for a string, digits for an integer or a fraction are
// all refused. Every refusal reads
//   invalid args `KEY` for command `NAME`: MESSAGE
// where MESSAGE is "missing required key KEY" or "invalid type: VALUE,
// expected WHAT" (VALUE is a scalar's JSON text, "a sequence" or "a map", so
// a large argument is never copied into the text).
//
// The reader refers to the name and the object it was given; both must
// outlive it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace penmoor {

class ArgReader {
 public:
  ArgReader(std::string_view command, const Json& args) : command_(command), args_(args) {}

  Result<std::string> str(const char* key) const;
  // A string that the file system will see: a NUL would cut it short, so
  // the disk work would land on another path than the one the index
  // records. Refused with the system's EINVAL text.
  Result<std::string> path(const char* key) const;
  // A signed 64-bit integer; a larger unsigned one is refused.
  Result<int64_t> integer(const char* key) const;
  Result<bool> boolean(const char* key) const;
  Result<std::vector<int64_t>> int_array(const char* key) const;
  // The value as sent, null included.
  Result<const Json*> any(const char* key) const;
  bool has(const char* key) const;

  // A refusal of the key in this reader's framing, for checks the typed
  // reads above do not cover.
  ErrorText fail(const char* key, const std::string& message) const;

 private:
  ErrorText mistyped(const char* key, const Json& v, const char* expected) const;

  std::string_view command_;
  const Json& args_;
};

}  // namespace penmoor
