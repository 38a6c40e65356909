/*
 * Drives the command dispatcher the way the page does. A CommandCall carries a name, JSON
 * arguments, a callback and an optional answer form, and invoke_handler reports whether the name
 * is taken. The answer comes through the callback, either before invoke_handler returns or from a
 * task started through FakeApp::spawn. The tests cover which names are taken, which forms are
 * answered, how arguments are refused, and how paths spelled with NUL, '.', '..' or a folder link
 * are stored. They also cover the shared JSON helpers: compact output, strict duplicate keys, the
 * depth limit and lossy UTF-8 repair.
 */
#include "main/dispatcher.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "dispatch_support.h"
#include "index_fixture.h"
#include "test_support.h"

namespace penmoor {
namespace {

using testing::call;
using testing::call_raw;
using testing::FakeApp;
using testing::read_all;
namespace fs = std::filesystem;

class DispatcherTest : public testing::DataHomeTest {};

// The full command set. Both the acceptance test and the answer-form test walk it, so a name added
// to the dispatcher must also be added here.
const char* const kAllCommands[] = {
    "read_tree",        "read_directory", "reconcile_tree",     "read_file",
    "save_file",        "create_note",    "create_directory",   "get_title",
    "set_title",        "get_parent",     "rename_folder",      "move_node",
    "reorder_children", "set_accent",     "get_accent",         "set_order",
    "delete_file",      "delete_folder",  "ensure_notes_db",    "get_base_dir_path",
    "exit_app",         "list_trash",     "restore_trash_item", "delete_trash_item",
    "purge_trash",      "list_snapshots", "restore_snapshot",
};

TEST_F(DispatcherTest, TakesExactlyTheTwentySevenNames) {
  FakeApp app;
  for (const char* name : kAllCommands) {
    // Only acceptance is checked. The callback ignores the answer, and the empty arguments may
    // make a command fail, which is still an answer.
    CommandCall c{name, Json::object(), [](Result<std::string>) {}};
    EXPECT_TRUE(invoke_handler(app, std::move(c))) << name;
  }
  // Waits for any tasks the first loop spawned, so the refusal checks run with none still working.
  app.join();
  // Each near miss differs from a real name by case, a trailing space, a missing underscore, a
  // missing last letter, an extra suffix or a plugin-style prefix. The empty name is refused too.
  const char* const near_misses[] = {"Read_tree",           "read_tree ", "readtree",
                                     "READ_TREE",           "exit_ap",    "",
                                     "restore_trash_items", "plugin:x"};
  for (const char* name : near_misses) {
    // A refused name must never reach its callback, so any answer fails the test.
    CommandCall c{name, Json::object(), [](Result<std::string>) { ADD_FAILURE(); }};
    EXPECT_FALSE(invoke_handler(app, std::move(c))) << name;
  }
}

// Only read_tree has the page's tree columns; asked for them, it answers
// their bytes, and fails as its JSON form fails.
TEST_F(DispatcherTest, OnlyReadTreeAnswersInTheTreeColumns) {
  for (const char* name : kAllCommands) {
    const std::string n = name;
    // answer_form turns the requested form into the one actually used. Every command except
    // read_tree falls back to JSON.
    EXPECT_EQ(answer_form(n, AnswerForm::TreeColumns),
              n == "read_tree" ? AnswerForm::TreeColumns : AnswerForm::Json)
        << n;
    EXPECT_EQ(answer_form(n, AnswerForm::Json), AnswerForm::Json) << n;
  }
  EXPECT_EQ(answer_form("plugin:x|y", AnswerForm::TreeColumns), AnswerForm::Json);

  FakeApp app;
  const std::string base = call(app, "get_base_dir_path").value().get<std::string>();
  // One note under the base makes the tree exactly one row.
  ASSERT_TRUE(call(app, "create_note", {{"parent", base}, {"title", "n"}}).ok());
  auto columns = call_raw(app, "read_tree", {{"root", base}}, AnswerForm::TreeColumns);
  ASSERT_TRUE(columns.ok()) << columns.error().text;
  EXPECT_EQ(columns->substr(0, 4), "PMTC");
  // Byte 8 starts the header's row count, which reads 1 for one row on a little-endian host.
  EXPECT_EQ(static_cast<unsigned char>((*columns)[8]), 1u);  // one row
  auto json = call_raw(app, "read_tree", {{"root", base}});
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(json->front(), '[');
  // A root of the wrong type and a missing root must fail with the same text in both forms.
  for (Json bad : {Json{{"root", 5}}, Json::object()}) {
    auto a = call_raw(app, "read_tree", bad, AnswerForm::TreeColumns);
    auto b = call_raw(app, "read_tree", bad);
    ASSERT_FALSE(a.ok());
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(a.error().text, b.error().text);
  }
}

// The lookup is one exact comparison per name, whatever the length: the
// shortest and longest names are found, and names shorter or longer than
// any command (prefixes, extensions, a NUL inside) are refused unanswered.
TEST_F(DispatcherTest, NamesOfAnyLengthAreMatchedExactly) {
  FakeApp app;
  // 309 bytes that end in a real command name, longer than every command.
  const std::string long_name = std::string(300, 'r') + "read_tree";
  // Among these are prefixes of exit_app and names with an embedded NUL, which count their full
  // length. Matching compares every byte, so neither can match.
  const std::string refused[] = {"x",
                                 "exit",
                                 "set_ord",
                                 std::string("exit_app\0", 9),
                                 std::string("exit\0app", 8),
                                 "restore_trash_item_",
                                 "restore_trash_item_cmd",
                                 "reconcile_tree_and_more_than_that",
                                 long_name};
  for (const auto& name : refused) {
    CommandCall c{name, Json::object(), [](Result<std::string>) { ADD_FAILURE(); }};
    EXPECT_FALSE(invoke_handler(app, std::move(c))) << name.size();
    // For a refused name, call_raw answers the not-found text without waiting on the callback.
    EXPECT_EQ(call_raw(app, name, Json::object()).error().text, command_not_found_text(name));
  }
  // The shortest (8 bytes) and the longest (18 bytes) names answer.
  auto exit_answer = call_raw(app, "exit_app", Json::object());
  ASSERT_TRUE(exit_answer.ok()) << exit_answer.error().text;
  // exit_app answers JSON null as its result.
  EXPECT_EQ(exit_answer.value(), "null");
  auto restore = call_raw(app, "restore_trash_item", Json{{"id", "nope"}});
  ASSERT_FALSE(restore.ok());
  // The made-up id fails for a reason other than not-found, which shows the longest name was
  // taken.
  EXPECT_NE(restore.error().text, command_not_found_text("restore_trash_item"));
  app.join();
}

TEST_F(DispatcherTest, InlineCommandsAnswerBeforeReturning) {
  FakeApp app;
  // set_order needs the order key. The others take the same arguments, since extra keys are
  // ignored.
  for (const char* name : {"get_base_dir_path", "set_order", "ensure_notes_db", "exit_app"}) {
    bool answered = false;
    CommandCall c{name, Json{{"order", "Alphabetical"}},
                  [&answered](Result<std::string>) { answered = true; }};
    ASSERT_TRUE(invoke_handler(app, std::move(c)));
    // answered is read right after invoke_handler returns, so it can only be true if the callback
    // ran inside that call.
    EXPECT_TRUE(answered) << name;
  }
  EXPECT_EQ(app.spawned.load(), 0);
  // exit_app recorded exit code 0 exactly once.
  EXPECT_EQ(app.exit_codes(), std::vector<int>{0});
}

TEST_F(DispatcherTest, GetBaseDirPathAnswersTheDataFolder) {
  auto r = call("get_base_dir_path");
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(r.value(), Json(data_dir().string()));
}

// Each case sends a missing key, a value of the wrong JSON type, an integer past i64, or a
// non-object in place of the argument object. new_parent in snake case leaves newParent missing.
TEST_F(DispatcherTest, ArgumentsAreNotCoerced) {
  struct Case {
    const char* name;
    Json args;
    const char* key;
  };
  const Case cases[] = {
      {"read_tree", Json::object(), "root"},
      {"read_tree", Json{{"root", nullptr}}, "root"},
      {"read_tree", Json{{"root", 5}}, "root"},
      {"save_file", Json{{"path", "/a.penm"}}, "content"},
      {"restore_snapshot", Json{{"path", "/a"}, {"tsMillis", "123"}}, "tsMillis"},
      {"restore_snapshot", Json{{"path", "/a"}, {"tsMillis", 1.5}}, "tsMillis"},
      {"restore_snapshot", Json{{"path", "/a"}, {"tsMillis", 18446744073709551615ull}}, "tsMillis"},
      {"move_node", Json{{"path", "/a"}, {"new_parent", "/b"}}, "newParent"},
      {"reorder_children", Json{{"parent", "/a"}, {"orderedIds", Json::array({1, "2"})}},
       "orderedIds"},
      {"reorder_children", Json{{"parent", "/a"}, {"orderedIds", 1}}, "orderedIds"},
      {"purge_trash", Json{{"all", 1}}, "all"},
      {"set_order", Json{{"order", Json::array()}}, "order"},
      {"read_file", Json::array({"x"}), "path"},
  };
  for (const auto& c : cases) {
    auto r = call(c.name, c.args);
    ASSERT_FALSE(r.ok()) << c.name << " " << c.args.dump();
    // The refusal must name the key and then the command, each in backticks.
    EXPECT_NE(r.error().text.find(std::string("`") + c.key + "`"), std::string::npos)
        << r.error().text;
    EXPECT_NE(r.error().text.find(std::string("`") + c.name + "`"), std::string::npos)
        << r.error().text;
  }
  // A rejected call never reached the data folder.
  EXPECT_FALSE(fs::exists(data_dir()));
}

// Adds the seeded index: a data folder, rows written straight into penmoornotes, and rows() to
// read them back.
class DispatcherPathTest : public testing::IndexTest {};

TEST_F(DispatcherPathTest, APathHoldingNulIsRefusedByEveryCommand) {
  add_note("A.penm", "<p>a</p>", "coral", std::nullopt, 3);
  add_folder("F");
  add_folder("F2");
  const auto before = rows();
  // The text before the NUL names a real item: acting on it would act on
  // another path than the one sent.
  auto cut = [&](const std::string& rel, const std::string& tail = "x") {
    // Appends a NUL and a tail to the normalised path of a real item.
    return p(rel) + std::string(1, '\0') + tail;
  };
  struct Case {
    const char* name;
    Json args;
  };
  const Case cases[] = {
      {"read_tree", {{"root", cut("")}}},
      {"read_directory", {{"dir", cut("F")}}},
      {"reconcile_tree", {{"root", cut("")}}},
      {"read_file", {{"path", cut("A.penm", "x.penm")}}},
      {"save_file", {{"path", cut("A.penm", "x.penm")}, {"content", "<p>new</p>"}}},
      {"create_note", {{"parent", cut("F")}, {"title", "t"}}},
      {"create_directory", {{"path", cut("F", "/sub")}}},
      {"get_title", {{"path", cut("A.penm", "x.penm")}}},
      {"set_title", {{"path", cut("A.penm", "x.penm")}, {"newTitle", "B"}}},
      {"get_parent", {{"path", cut("A.penm")}}},
      {"move_node", {{"path", cut("A.penm")}, {"newParent", p("F")}}},
      {"move_node", {{"path", p("A.penm")}, {"newParent", cut("F")}}},
      {"rename_folder", {{"path", cut("F")}, {"newName", "G"}}},
      {"reorder_children", {{"parent", cut("")}, {"orderedIds", Json::array()}}},
      {"set_accent", {{"path", cut("F")}, {"accentColor", "amber"}}},
      {"get_accent", {{"path", cut("A.penm")}}},
      {"delete_file", {{"path", cut("A.penm")}}},
      {"delete_folder", {{"path", cut("F2")}}},
      {"list_snapshots", {{"path", cut("A.penm")}}},
      {"restore_snapshot", {{"path", cut("A.penm")}, {"tsMillis", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args.dump());
    // Every command gives this same text, whether the NUL is in the main path or in a second path
    // such as newParent.
    EXPECT_EQ(error_of(c.name, c.args), "Invalid argument (os error 22)");
  }
  // Disk checks: the note keeps its body, both folders stay, and no rename, move or trash folder
  // appears.
  EXPECT_EQ(read_all(base_ / "A.penm"), "<p>a</p>");
  EXPECT_TRUE(fs::is_directory(base_ / "F"));
  EXPECT_TRUE(fs::is_directory(base_ / "F2"));
  EXPECT_FALSE(fs::exists(base_ / "G"));
  EXPECT_FALSE(fs::exists(base_ / "F/A.penm"));
  EXPECT_FALSE(fs::exists(base_ / ".trash"));
  // Index checks: the same number of rows at the same paths, each keeping its colour and sort
  // index.
  const auto after = rows();
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [path, row] : before) {
    ASSERT_TRUE(after.count(path)) << path;
    EXPECT_EQ(after.at(path).accent_color, row.accent_color) << path;
    EXPECT_EQ(after.at(path).sort_index, row.sort_index) << path;
  }
}

// The back end's commands and the plugins share one reader, so a refusal
// reads the same from either: the key, the command, then the reader's
// message with the value sent (a container only by its kind).
TEST_F(DispatcherPathTest, EveryPathArgumentIsWrittenInOneSpelling) {
#ifdef _WIN32
  GTEST_SKIP() << "needs folder symbolic links, which Windows makes only with a privilege";
#endif
  // Each case works in a folder of its own: F1 with a coloured note, an
  // empty F2, and L1, a link to F1.
  struct Case {
    const char* name;
    // Arguments; "@" stands for the case's folder.
    std::vector<std::pair<const char*, std::string>> paths;
    Json other;
    std::string row_after;  // a row the call leaves or makes
    std::string row_gone;   // a row the call must not leave
    std::string answer;     // the answered path, when the answer is one
  };
  const Case cases[] = {
      {"move_node",
       {{"path", "@/F1/./Note.penm"}, {"newParent", "@/F2"}},
       {},
       "F2/Note.penm",
       "F1/Note.penm",
       "F2/Note.penm"},
      {"move_node",
       {{"path", "@/F2/../F1/Note.penm"}, {"newParent", "@/F2"}},
       {},
       "F2/Note.penm",
       "F1/Note.penm",
       "F2/Note.penm"},
      {"move_node",
       {{"path", "@/L1/Note.penm"}, {"newParent", "@/F2"}},
       {},
       "F2/Note.penm",
       "F1/Note.penm",
       "F2/Note.penm"},
      {"rename_folder", {{"path", "@/F2/../F1"}}, {{"newName", "G"}}, "G/Note.penm", "F1", "G"},
      {"rename_folder", {{"path", "@/./F1/"}}, {{"newName", "G"}}, "G/Note.penm", "F1", "G"},
      {"set_title",
       {{"path", "@/F2/../F1/Note.penm"}},
       {{"newTitle", "Plan"}},
       "F1/Plan.penm",
       "F1/Note.penm",
       ""},
      {"set_title",
       {{"path", "@/L1/Note.penm"}},
       {{"newTitle", "Plan"}},
       "F1/Plan.penm",
       "F1/Note.penm",
       ""},
      {"save_file",
       {{"path", "@/F1/./Note.penm"}},
       {{"content", "<p>new</p>"}},
       "F1/Note.penm",
       "",
       ""},
      {"save_file",
       {{"path", "@/L1/New.penm"}},
       {{"content", "<p>new</p>"}},
       "F1/New.penm",
       "",
       ""},
      {"delete_file", {{"path", "@/F2/../F1/Note.penm"}}, {}, "F1", "F1/Note.penm", ""},
      {"delete_file", {{"path", "@/L1/Note.penm"}}, {}, "F1", "F1/Note.penm", ""},
      {"delete_folder", {{"path", "@/F2/../F1"}}, {}, "F2", "F1/Note.penm", ""},
      {"create_note", {{"parent", "@/L1"}}, {{"title", "Idea"}}, "F1/Idea.penm", "", ""},
      {"create_note", {{"parent", "@/F2/../F1"}}, {{"title", "Idea"}}, "F1/Idea.penm", "", ""},
      {"create_directory", {{"path", "@/F2/../F1/Sub"}}, {}, "F1/Sub", "", ""},
      {"create_directory", {{"path", "@/L1/Sub"}}, {}, "F1/Sub", "", ""},
      {"set_accent",
       {{"path", "@/L1/Note.penm"}},
       {{"accentColor", "amber"}},
       "F1/Note.penm",
       "",
       ""},
      {"get_parent", {{"path", "@/F2/../F1/Note.penm"}}, {}, "F1/Note.penm", "", "F1"},
      {"read_directory", {{"dir", "@/L1"}}, {}, "F1/Note.penm", "", ""},
      {"reconcile_tree", {{"root", "@/F2/../F1"}}, {}, "F1/Note.penm", "", ""},
      {"reconcile_tree", {{"root", "@/L1/."}}, {}, "F1/Note.penm", "", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own folder cN, so earlier cases' moves and deletes cannot affect later
    // ones.
    const std::string dir = "c" + std::to_string(n++);
    add_folder(dir);
    add_folder(dir + "/F1");
    add_note(dir + "/F1/Note.penm", "<p>x</p>", "coral");
    add_folder(dir + "/F2");
    // L1 is a directory link to F1, so a path through L1 names the same files as F1.
    fs::create_directory_symlink(base_ / dir / "F1", base_ / dir / "L1");
    // Cases with no extra arguments leave other null, so they start from an empty object.
    Json args = c.other.is_null() ? Json::object() : c.other;
    // The leading '@' is dropped and the case folder's normalised path put in front, so
    // '@/F1/./Note.penm' becomes p("c0") followed by '/F1/./Note.penm'.
    for (const auto& [key, value] : c.paths) args[key] = p(dir) + value.substr(1);
    SCOPED_TRACE(std::string(c.name) + " " + args.dump());
    Json answer = answer_of(c.name, args);
    if (!c.answer.empty()) {
      // Commands that answer a path must answer it normalised, with no '.', '..' or link in it.
      EXPECT_EQ(answer, p(dir + "/" + c.answer));
    }
    const auto after = rows();
    EXPECT_TRUE(after.count(p(dir + "/" + c.row_after))) << c.row_after;
    if (!c.row_gone.empty()) {
      EXPECT_FALSE(after.count(p(dir + "/" + c.row_gone)));
    }
    // Every stored path is free of '/./', '/../' and the link, and its parent column equals
    // parent_of of the path. Both must hold for every row after every case.
    for (const auto& [path, row] : after) {
      EXPECT_EQ(path.find("/./"), std::string::npos) << path;
      EXPECT_EQ(path.find("/../"), std::string::npos) << path;
      EXPECT_EQ(path.find("/L1"), std::string::npos) << path;
      ASSERT_TRUE(row.parent.has_value()) << path;
      EXPECT_EQ(*row.parent, *parent_of(path)) << path;
    }
  }
  // The colour stays with the note it was given to, whatever the spelling.
  EXPECT_EQ(rows()[p("c0/F2/Note.penm")].accent_color, "coral");
  EXPECT_EQ(rows()[p("c3/G/Note.penm")].accent_color, "coral");
  EXPECT_EQ(rows()[p("c16/F1/Note.penm")].accent_color, "amber");
}

TEST_F(DispatcherTest, RefusedArgumentsReadAsThePluginsRead) {
  struct Case {
    const char* name;
    Json args;
    const char* text;
  };
  // The text has the form: invalid args `key` for command `name`: message. Scalars are quoted by
  // value, and containers are named only by kind, such as a map or a sequence.
  const Case cases[] = {
      {"read_tree", Json::object(),
       "invalid args `root` for command `read_tree`: missing required key root"},
      {"read_tree", Json{{"root", nullptr}},
       "invalid args `root` for command `read_tree`: invalid type: null, expected a string"},
      {"purge_trash", Json{{"all", "yes"}},
       "invalid args `all` for command `purge_trash`: invalid type: \"yes\", expected a boolean"},
      {"restore_snapshot", Json{{"path", "/a"}, {"tsMillis", 1.5}},
       "invalid args `tsMillis` for command `restore_snapshot`: invalid type: 1.5, expected an "
       "integer (i64)"},
      {"reorder_children", Json{{"parent", "/a"}, {"orderedIds", Json{{"a", 1}}}},
       "invalid args `orderedIds` for command `reorder_children`: invalid type: a map, expected a "
       "sequence of integers"},
      {"set_order", Json{{"order", Json::array({1, 2})}},
       "invalid args `order` for command `set_order`: invalid type: a sequence, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = call(c.name, c.args);
    ASSERT_FALSE(r.ok()) << c.args.dump();
    EXPECT_EQ(r.error().text, c.text);
  }
}

TEST_F(DispatcherTest, ExtraKeysAreIgnored) {
  // Unknown keys are skipped, even a null root, because get_base_dir_path reads no arguments.
  auto r = call("get_base_dir_path", Json{{"unused", 1}, {"root", nullptr}});
  ASSERT_TRUE(r.ok()) << r.error().text;
}

TEST_F(DispatcherTest, HugeArgumentIsHandled) {
  // A 10 MiB order name. The test only requires a non-empty text answer when the call fails.
  std::string big(10 * 1024 * 1024, 'x');
  auto r = call("set_order", Json{{"order", big}});
  // Whatever the body says, the call is answered with text, not a crash.
  if (!r.ok()) {
    EXPECT_FALSE(r.error().text.empty());
  }
}

TEST_F(DispatcherTest, TwoTaskCommandsAtOnceBothAnswer) {
  FakeApp app;
  std::promise<Result<std::string>> a, b;
  auto fa = a.get_future(), fb = b.get_future();
  // Both commands are task commands: each spawns a thread, so spawned reaches 2 before either
  // answer need have arrived.
  ASSERT_TRUE(
      invoke_handler(app, CommandCall{"read_tree", Json{{"root", "/x"}},
                                      [&a](Result<std::string> r) { a.set_value(std::move(r)); }}));
  ASSERT_TRUE(
      invoke_handler(app, CommandCall{"list_trash", Json::object(),
                                      [&b](Result<std::string> r) { b.set_value(std::move(r)); }}));
  EXPECT_EQ(app.spawned.load(), 2);
  // Each answer must arrive within 20 seconds, whether it succeeded or failed. /x need not exist.
  ASSERT_EQ(fa.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ASSERT_EQ(fb.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // The callbacks hold references to a and b, which are destroyed before app. Joining here keeps
  // them alive until both threads end.
  app.join();
}

TEST_F(DispatcherTest, ResultsAreCompactJson) {
  // The FakeApp temporary lives until the end of the full expression, which covers the whole call.
  auto r = call_raw(*std::make_unique<FakeApp>(), "get_base_dir_path", Json::object());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), to_json_text(Json(data_dir().string())));
}

TEST(CompactJson, EscapesOnlyWhatItMust) {
  // Only the quote, the backslash and control bytes are escaped, with short forms where JSON has
  // them. '/', '<', '>' and valid multibyte text pass unchanged.
  EXPECT_EQ(to_json_text(Json("a\"b\\c\x01\x1f\b\t\n\f\r/<>\xC3\xA9")),
            "\"a\\\"b\\\\c\\u0001\\u001f\\b\\t\\n\\f\\r/<>\xC3\xA9\"");
  // Invalid UTF-8 is replaced, never thrown.
  EXPECT_EQ(to_json_text(Json("a\xff")), "\"a\xEF\xBF\xBD\"");
}

TEST(StrictJson, DuplicateKeysAreRejected) {
  // A key repeated in a nested object is fine. A key repeated within one object is refused at any
  // depth, and so is truncated text.
  EXPECT_TRUE(parse_json_strict(R"({"a":1,"b":{"a":2}})").ok());
  EXPECT_FALSE(parse_json_strict(R"({"a":1,"a":2})").ok());
  EXPECT_FALSE(parse_json_strict(R"({"x":{"k":1,"k":1}})").ok());
  EXPECT_FALSE(parse_json_strict(R"({"a":)").ok());
}

// `levels` arrays, or objects and arrays in turn, one inside the other.
std::string nested_json(std::size_t levels, bool objects) {
  std::string open, close;
  for (std::size_t i = 0; i < levels; ++i) {
    open += objects && i % 2 ? "{\"k\":" : "[";
    // The closer at index i matches the opener at index levels-1-i. For 3 levels with objects this
    // gives [{"k":[0]}].
    close += objects && (levels - 1 - i) % 2 ? "}" : "]";
  }
  return open + "0" + close;
}

TEST(JsonDepth, EveryReaderRefusesTextNestedPastTheOneLimit) {
  const std::string deep = "JSON nests deeper than 512 levels";
  struct Case {
    std::string text;
    bool refused;
  };
  // Exactly the limit is read and one level more is refused. The 70,000-level cases must be
  // refused without the reader running out of stack.
  const Case cases[] = {
      {nested_json(kMaxJsonDepth, false), false},
      {nested_json(kMaxJsonDepth, true), false},
      {nested_json(kMaxJsonDepth + 1, false), true},
      {nested_json(kMaxJsonDepth + 1, true), true},
      {nested_json(70'000, false), true},
      {nested_json(70'000, true), true},
      // Brackets inside strings are text.
      {"[\"" + std::string(70'000, '[') + "\"]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40) + " (" + std::to_string(c.text.size()) + " bytes)");
    for (bool strict : {false, true}) {
      // too_deep starts as the opposite of the expected answer, so the check passes only if
      // parse_json writes the flag.
      bool too_deep = !c.refused;
      auto parsed = strict ? parse_json_strict(c.text) : parse_json(c.text, &too_deep);
      EXPECT_EQ(parsed.ok(), !c.refused);
      if (!strict) {
        EXPECT_EQ(too_deep, c.refused);
      }
      if (!parsed.ok()) {
        EXPECT_EQ(parsed.error().text, deep);
      }
    }
  }
  // Malformed text is told apart from deep text.
  bool too_deep = true;
  auto bad = parse_json("[1,", &too_deep);
  ASSERT_FALSE(bad.ok());
  EXPECT_FALSE(too_deep);
  EXPECT_NE(bad.error().text, deep);
}

TEST(LossyUtf8, ReplacesEachBadSequence) {
  EXPECT_EQ(lossy_utf8("ok"), "ok");
  // A sequence cut short becomes one replacement character.
  EXPECT_EQ(lossy_utf8("a\xC3"), "a\xEF\xBF\xBD");
  // An encoded surrogate is replaced byte by byte, giving three replacement characters.
  EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(lossy_utf8("\xE2\x82\xAC"), "\xE2\x82\xAC");
  // A truncated four-byte sequence still yields valid UTF-8 after repair.
  EXPECT_TRUE(is_valid_utf8(lossy_utf8("\xF0\x9F\x98")));
}

}  // namespace
}  // namespace penmoor
