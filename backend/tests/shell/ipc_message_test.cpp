// What the page posts and what a second instance sends.
#include "shell/ipc_message.h"

#include <gtest/gtest.h>

#include <utility>

namespace penmoor::shell {
namespace {

// A missing "args" becomes an empty object and a missing "form" becomes an empty string.
TEST(PageCall, WellFormedCallsParse) {
  auto c = parse_page_call(R"({"cmd":"read_tree","args":{"root":"/x","n":1}})");
  ASSERT_TRUE(c.ok()) << c.error().text;
  EXPECT_EQ(c->cmd, "read_tree");
  EXPECT_EQ(c->args, Json::parse(R"({"root":"/x","n":1})"));

  auto no_args = parse_page_call(R"({"cmd":"get_base_dir_path"})");
  ASSERT_TRUE(no_args.ok());
  EXPECT_TRUE(no_args->args.is_object());
  EXPECT_TRUE(no_args->args.empty());
  EXPECT_EQ(no_args->form, "");
}

// "form" is taken only when it is a string. A number, null or absence gives "", and "form" never
// ends up inside args.
TEST(PageCall, AFormBesideTheArgumentsIsReadOnlyAsAString) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"cmd":"read_tree","args":{"root":"/x"},"form":"tree-columns"})", "tree-columns"},
      {R"({"cmd":"read_tree","args":{},"form":"other"})", "other"},
      {R"({"cmd":"read_tree","args":{},"form":1})", ""},
      {R"({"cmd":"read_tree","args":{},"form":null})", ""},
      {R"({"cmd":"read_tree","args":{}})", ""},
  };
  for (const auto& [message, form] : cases) {
    SCOPED_TRACE(message);
    auto c = parse_page_call(message);
    ASSERT_TRUE(c.ok()) << c.error().text;
    EXPECT_EQ(c->form, form);
    EXPECT_FALSE(c->args.contains("form"));
  }
}

// Anything other than an object with a string "cmd" and an object or absent "args" is refused,
// including truncated JSON. Each refusal carries some error text.
TEST(PageCall, AnythingElseIsRejectedWithText) {
  const char* bad[] = {
      "",
      "not json",
      "42",
      "null",
      "[\"cmd\"]",
      "\"read_tree\"",
      "{}",
      R"({"cmd":7})",
      R"({"cmd":null,"args":{}})",
      R"({"args":{}})",
      R"({"cmd":"x","args":[]})",
      R"({"cmd":"x","args":"a"})",
      R"({"cmd":"x","args":null})",
      R"({"cmd":"x")",
  };
  for (const char* m : bad) {
    auto c = parse_page_call(m);
    EXPECT_FALSE(c.ok()) << m;
    if (!c.ok()) {
      EXPECT_FALSE(c.error().text.empty()) << m;
    }
  }
}

// `levels` arrays and objects, one inside the other, as the value of "args"'s key.
std::string nested_call(const std::string& cmd, std::size_t levels, bool objects) {
  std::string open, close;
  for (std::size_t i = 0; i < levels; ++i) {
    open += objects && i % 2 ? "{\"k\":" : "[";
    close += objects && (levels - 1 - i) % 2 ? "}" : "]";
  }
  return R"({"cmd":")" + cmd + R"(","args":{"deep":)" + open + "0" + close + "}}";
}

TEST(PageCall, RefusalsSayWhatIsWrongWithTheText) {
  const std::string depth_text =
      "invalid call: the message nests arrays and objects deeper than 512 levels";
  struct Case {
    std::string message;
    std::string text;  // empty: the call parses
  };
  // 510 levels plus 2 reach exactly 512 and parse. 511 plus 2 make 513 and are refused.
  const Case cases[] = {
      // The call object and "args" are two levels of the 512.
      {nested_call("plugin:app|version", 510, false), ""},
      {nested_call("plugin:app|version", 510, true), ""},
      {nested_call("plugin:app|version", 511, false), depth_text},
      {nested_call("plugin:store|set", 55'000, false), depth_text},
      {nested_call("plugin:event|emit", 55'000, true), depth_text},
      {nested_call("read_tree", 100'000, false), depth_text},
      // Brackets inside strings are text.
      {R"({"cmd":"x","args":{"s":")" + std::string(100'000, '[') + R"("}})", ""},
      {R"({"cmd":"x","args":{"s":"\ud83d\udcdd \\ud800 \u00e9"}})", ""},
      {R"({"cmd":"x","args":{"s":"a\ud800"}})",
       "invalid call: a string holds the lone UTF-16 surrogate U+D800, which is no character; "
       "texts must be valid Unicode"},
      {R"({"cmd":"x","args":{"s":"\uDFFFb"}})",
       "invalid call: a string holds the lone UTF-16 surrogate U+DFFF, which is no character; "
       "texts must be valid Unicode"},
      {R"({"cmd":"x","args":{"\ud83d\ud83d":1}})",
       "invalid call: a string holds the lone UTF-16 surrogate U+D83D, which is no character; "
       "texts must be valid Unicode"},
      {R"({"cmd":"\udc00","args":{}})",
       "invalid call: a string holds the lone UTF-16 surrogate U+DC00, which is no character; "
       "texts must be valid Unicode"},
  };
  for (const auto& c : cases) {
    // Only the first 60 characters go into the trace, because some messages are hundreds of
    // kilobytes long.
    SCOPED_TRACE(c.message.substr(0, 60));
    auto call = parse_page_call(c.message);
    if (c.text.empty()) {
      EXPECT_TRUE(call.ok()) << call.error().text;
      if (call.ok()) {
        // What passes can be copied and written without running out of stack.
        Json copy = call->args;
        EXPECT_FALSE(to_json_text(copy).empty());
      }
    } else {
      ASSERT_FALSE(call.ok());
      EXPECT_EQ(call.error().text, c.text);
    }
  }
}

// A 10 MiB text survives `to_json_text` and parsing with its length intact.
TEST(PageCall, LargeArgumentsAreCarried) {
  const std::string big(10 * 1024 * 1024, 'x');
  auto c = parse_page_call(to_json_text(Json{{"cmd", "save_file"}, {"args", {{"content", big}}}}));
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->args["content"].get<std::string>().size(), big.size());
}

// This parser reports refusal as nullopt, with no text. An empty array is accepted as zero
// arguments.
TEST(InstanceMessage, OnlyAnArrayOfStringsIsAccepted) {
  auto ok = parse_instance_message(R"(["/usr/bin/penmoor","penmoor://open?x=1"])");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, (std::vector<std::string>{"/usr/bin/penmoor", "penmoor://open?x=1"}));
  auto empty = parse_instance_message("[]");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  // Refused: objects, arrays holding a non-string or a nested array, a bare string, null and
  // truncated input.
  for (const char* m : {"", "garbage", "{}", R"({"args":["a"]})", R"(["a",1])", R"(["a",null])",
                        R"([["a"]])", "\"a\"", "[\"a\"", "null"})
    EXPECT_FALSE(parse_instance_message(m).has_value()) << m;
}

// Quotes, backslashes, newlines, an empty argument and UTF-8 all survive `instance_message`
// followed by parsing.
TEST(InstanceMessage, RoundTripsArgumentsWithAnyCharacters) {
  const std::vector<std::string> args = {
      "/bin/p", "", "a \"quoted\" \\ arg", "line\nbreak", "penmoor://x?y=1&z=%20", "ünï"};
  auto back = parse_instance_message(instance_message(args));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, args);
}

}  // namespace
}  // namespace penmoor::shell
