// What the page posts and what a second instance sends.
#include "shell/ipc_message.h"

#include <gtest/gtest.h>

namespace penmoor::shell {
namespace {

TEST(PageCall, WellFormedCallsParse) {
  auto c = parse_page_call(R"({"cmd":"read_tree","args":{"root":"/x","n":1}})");
  ASSERT_TRUE(c.ok()) << c.error().text;
  EXPECT_EQ(c->cmd, "read_tree");
  EXPECT_EQ(c->args, Json::parse(R"({"root":"/x","n":1})"));

  auto no_args = parse_page_call(R"({"cmd":"get_base_dir_path"})");
  ASSERT_TRUE(no_args.ok());
  EXPECT_TRUE(no_args->args.is_object());
  EXPECT_TRUE(no_args->args.empty());
}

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

TEST(PageCall, LargeArgumentsAreCarried) {
  const std::string big(10 * 1024 * 1024, 'x');
  auto c = parse_page_call(to_json_text(Json{{"cmd", "save_file"}, {"args", {{"content", big}}}}));
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->args["content"].get<std::string>().size(), big.size());
}

TEST(InstanceMessage, OnlyAnArrayOfStringsIsAccepted) {
  auto ok = parse_instance_message(R"(["/usr/bin/penmoor","penmoor://open?x=1"])");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, (std::vector<std::string>{"/usr/bin/penmoor", "penmoor://open?x=1"}));
  auto empty = parse_instance_message("[]");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  for (const char* m : {"", "garbage", "{}", R"({"args":["a"]})", R"(["a",1])", R"(["a",null])",
                        R"([["a"]])", "\"a\"", "[\"a\"", "null"})
    EXPECT_FALSE(parse_instance_message(m).has_value()) << m;
}

TEST(InstanceMessage, RoundTripsArgumentsWithAnyCharacters) {
  const std::vector<std::string> args = {
      "/bin/p", "", "a \"quoted\" \\ arg", "line\nbreak", "penmoor://x?y=1&z=%20", "ünï"};
  auto back = parse_instance_message(instance_message(args));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, args);
}

}  // namespace
}  // namespace penmoor::shell
