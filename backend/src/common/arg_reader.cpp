/*
 * Implements the typed reads of one call's arguments. Each read first finds the key through any,
 * then checks the JSON type without coercion. Every refusal is framed by fail, which names the key
 * and the command.
 */
#include "common/arg_reader.h"

#include <limits>
#include <optional>

namespace penmoor {

namespace {

std::optional<int64_t> as_i64(const Json& v) {
  // nlohmann counts unsigned values as integers too, so only signed storage is taken here.
  // Unsigned storage is checked below: 9223372036854775808 exceeds the int64 maximum and gives
  // nullopt instead of wrapping negative. Floats fail both branches.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return static_cast<int64_t>(u);
  }
  return std::nullopt;
}

std::string describe(const Json& v) {
  // Containers are named rather than printed, so a large argument never lands in the error text; a
  // scalar shows as its JSON text, a string with its quotes.
  if (v.is_array()) return "a sequence";
  if (v.is_object()) return "a map";
  return to_json_text(v);
}

}  // namespace

Result<const Json*> ArgReader::any(const char* key) const {
  if (args_.is_object()) {
    auto it = args_.find(key);
    if (it != args_.end()) return &*it;
  }
  // A non-object args value, such as null or an array, reads as missing for every key.
  return fail(key, std::string("missing required key ") + key);
}

bool ArgReader::has(const char* key) const {
  return args_.is_object() && args_.find(key) != args_.end();
}

Result<std::string> ArgReader::str(const char* key) const {
  TRY_ASSIGN(const Json* v, any(key));
  if (!v->is_string()) return mistyped(key, *v, "a string");
  return v->get<std::string>();
}

Result<std::string> ArgReader::path(const char* key) const {
  TRY_ASSIGN(std::string p, str(key));
  if (p.find('\0') != std::string::npos) return os_error(EINVAL);
  return p;
}

Result<int64_t> ArgReader::integer(const char* key) const {
  TRY_ASSIGN(const Json* v, any(key));
  auto n = as_i64(*v);
  if (!n) return mistyped(key, *v, "an integer (i64)");
  return *n;
}

Result<bool> ArgReader::boolean(const char* key) const {
  TRY_ASSIGN(const Json* v, any(key));
  if (!v->is_boolean()) return mistyped(key, *v, "a boolean");
  return v->get<bool>();
}

Result<std::vector<int64_t>> ArgReader::int_array(const char* key) const {
  TRY_ASSIGN(const Json* v, any(key));
  if (!v->is_array()) return mistyped(key, *v, "a sequence of integers");
  std::vector<int64_t> out;
  out.reserve(v->size());
  // The first element that is not an i64 refuses the whole array, and the message shows that
  // element rather than the array.
  for (const auto& item : *v) {
    auto n = as_i64(item);
    if (!n) return mistyped(key, item, "an integer (i64)");
    out.push_back(*n);
  }
  return out;
}

ErrorText ArgReader::mistyped(const char* key, const Json& v, const char* expected) const {
  return fail(key, "invalid type: " + describe(v) + ", expected " + expected);
}

ErrorText ArgReader::fail(const char* key, const std::string& message) const {
  return make_error("invalid args `" + std::string(key) + "` for command `" +
                    std::string(command_) + "`: " + message);
}

}  // namespace penmoor
