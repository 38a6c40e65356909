/*
 * Tests the note header: a leading HTML comment "<!--penmoor:" holding JSON, closed by the first
 * "-->". The parse cases pin which JSON forms are accepted: an object with a string title and an
 * optional integer v that defaults to 1, or a two-element [v, title] array. They also pin which
 * forms are rejected, and they check that whenever there is no header, note_body returns the whole
 * text. Further tests fix the 8192-byte window in which the header must end. Others pin the exact
 * bytes that build_note_text writes and check that its output round-trips through
 * parse_note_header and note_body. The file tests run read_header_title and
 * text_with_existing_header over real files in a temporary folder.
 */
#include "note_meta/note_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace penmoor {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Wraps the JSON in the header marker, then adds a newline and the body "<p>x</p>".
std::string with_json(const std::string& json) { return "<!--penmoor:" + json + "-->\n<p>x</p>"; }

TEST(ParseNoteHeader, AcceptedAndRejectedForms) {
  struct Case {
    std::string text;
    bool has_header;
    uint32_t v;
    std::string title;
  };
  // From these cases: v must be an integer from 0 to 4294967295, and 1.0 is refused. The title
  // must be a string, and a repeated title or v rejects the header. Whitespace around the JSON,
  // including U+3000 and U+00A0, is allowed. The marker must start at byte zero and is
  // case-sensitive.
  const std::vector<Case> cases = {
      {with_json(R"({"v":1,"title":"Plan"})"), true, 1, "Plan"},
      {with_json(R"({"title":"Plan"})"), true, 1, "Plan"},
      {with_json(R"({"v":7,"title":"Plan","extra":{"a":[1,2]}})"), true, 7, "Plan"},
      {with_json(R"({"v":0,"title":""})"), true, 0, ""},
      {with_json(R"({"v":4294967295,"title":"max"})"), true, 4294967295u, "max"},
      {with_json(R"(  {"title":"spaced"}  )"), true, 1, "spaced"},
      {with_json("\xE3\x80\x80{\"title\":\"ideographic space\"}\xC2\xA0"), true, 1,
       "ideographic space"},
      {with_json(R"([3,"arr"])"), true, 3, "arr"},
      {with_json(R"({"title":"a\u003eb"})"), true, 1, "a>b"},
      // Repeated keys other than title and v are skipped like any other key.
      {with_json(R"({"title":"t","x":1,"x":2})"), true, 1, "t"},
      {with_json(R"({"title":"t","x":{"title":1,"title":2}})"), true, 1, "t"},
      {with_json(R"({"v":-1,"title":"t"})"), false, 0, ""},
      {with_json(R"({"v":4294967296,"title":"t"})"), false, 0, ""},
      {with_json(R"({"v":1.5,"title":"t"})"), false, 0, ""},
      {with_json(R"({"v":1.0,"title":"t"})"), false, 0, ""},
      {with_json(R"({"v":null,"title":"t"})"), false, 0, ""},
      {with_json(R"({"v":"1","title":"t"})"), false, 0, ""},
      {with_json(R"({"v":1})"), false, 0, ""},
      {with_json(R"({"title":null})"), false, 0, ""},
      {with_json(R"({"title":"a","title":"b"})"), false, 0, ""},
      {with_json(R"({"v":1,"v":1,"title":"a"})"), false, 0, ""},
      {with_json(R"({"Title":"a"})"), false, 0, ""},
      {with_json(R"([])"), false, 0, ""},
      {with_json(R"([1])"), false, 0, ""},
      {with_json(R"([1,"a",2])"), false, 0, ""},
      {with_json(R"(["a",1])"), false, 0, ""},
      {with_json(R"({"title":"a"} x)"), false, 0, ""},
      {with_json("{\"title\":\"raw\ttab\"}"), false, 0, ""},
      {with_json("{\"title\":\"bad\xff\"}"), false, 0, ""},
      {with_json("not json"), false, 0, ""},
      {"<!--penmoor:-->", false, 0, ""},
      {"<!--penmoor:{}>", false, 0, ""},
      {"<!--penmoor:{\"title\":\"no end\"}", false, 0, ""},
      {"\xEF\xBB\xBF" + with_json(R"({"title":"bom"})"), false, 0, ""},
      {" " + with_json(R"({"title":"space"})"), false, 0, ""},
      {"\n" + with_json(R"({"title":"blank line"})"), false, 0, ""},
      {"<!--PENMOOR:{\"title\":\"case\"}-->", false, 0, ""},
      // Only the first "-->" counts, even when it cuts the JSON short.
      {"<!--penmoor:{\"title\":\"a-->b\"}-->", false, 0, ""},
      {"", false, 0, ""},
      {"<!--penmoor:{}", false, 0, ""},
  };
  for (const auto& c : cases) {
    auto h = parse_note_header(c.text);
    // ASSERT stops at the first case whose accept or reject outcome is wrong, and the streamed
    // text names that case.
    ASSERT_EQ(h.has_value(), c.has_header) << c.text;
    if (!h) {
      // This is the rule for every rejected form: the body is the full input, header attempt
      // included.
      EXPECT_EQ(note_body(c.text), c.text) << "without a header the whole text is the body";
      continue;
    }
    EXPECT_EQ(h->v, c.v) << c.text;
    EXPECT_EQ(h->title, c.title) << c.text;
  }
}

TEST(ParseNoteHeader, WindowEndsAtByte8192) {
  // "<!--penmoor:" (12) + {"title":" (10) + title + "} (2) + --> (3).
  auto header_ending_at = [](size_t end) {
    // The fixed parts add up to 12 + 10 + 2 + 3 = 27 bytes, so the title is end - 27 bytes long
    // and the "-->" ends exactly at byte end.
    return "<!--penmoor:{\"title\":\"" + std::string(end - 27, 't') + "\"}-->";
  };
  std::string at_limit = header_ending_at(8192) + "\n<p>body</p>";
  ASSERT_EQ(at_limit.find("-->") + 3, 8192u);
  auto h = parse_note_header(at_limit);
  ASSERT_TRUE(h.has_value());
  // 8192 - 27 = 8165 title bytes.
  EXPECT_EQ(h->title.size(), 8165u);
  EXPECT_EQ(note_body(at_limit), "<p>body</p>");
  // The window is also the text's own length.
  EXPECT_TRUE(parse_note_header(header_ending_at(8192)).has_value());

  std::string past_limit = header_ending_at(8193) + "\n<p>body</p>";
  // One byte longer puts the closing "-->" past byte 8192, so there is no header and the body is
  // the whole text.
  EXPECT_FALSE(parse_note_header(past_limit).has_value());
  EXPECT_EQ(note_body(past_limit), past_limit);
}

TEST(NoteBody, LineBreaksAfterTheHeader) {
  const std::string h = R"(<!--penmoor:{"v":1,"title":"t"}-->)";
  // Only one line break after the header is dropped, either "\n" or "\r\n"; a lone "\r" stays in
  // the body.
  const std::pair<std::string, std::string> cases[] = {
      {h + "\n<p>a</p>", "<p>a</p>"},
      {h + "\r\n<p>a</p>", "<p>a</p>"},
      {h + "\r\n\r\n<p>a</p>", "\r\n<p>a</p>"},
      {h + "\n\n<p>a</p>", "\n<p>a</p>"},
      {h + "\r<p>a</p>", "\r<p>a</p>"},
      {h + "<p>a</p>", "<p>a</p>"},
      {h, ""},
      {h + "\n", ""},
      {"<p>no header</p>", "<p>no header</p>"},
      {"", ""},
  };
  for (const auto& [text, body] : cases) EXPECT_EQ(note_body(text), body) << text;

  // A slice of the argument, not a copy.
  std::string text = h + "\n<p>a</p>";
  std::string_view body = note_body(text);
  // The view points h.size() + 1 bytes into text, so it is valid only while text lives and is
  // unchanged.
  EXPECT_EQ(body.data(), text.data() + h.size() + 1);
}

TEST(BuildNoteText, ExactBytesAndRoundTrip) {
  EXPECT_EQ(build_note_text("a>b", "<p>x</p>"),
            "<!--penmoor:{\"v\":1,\"title\":\"a\\u003eb\"}-->\n<p>x</p>");
  EXPECT_EQ(build_note_text("Plan", ""), "<!--penmoor:{\"v\":1,\"title\":\"Plan\"}-->\n");
  EXPECT_EQ(note_body(build_note_text("Plan", "")), "");
  EXPECT_EQ(build_note_text("q\"\\/\b\t\n\f\r\x01\x1f\x7f<&\xC3\xA9\xF0\x9F\x93\x9D", ""),
            "<!--penmoor:{\"v\":1,\"title\":\"q\\\"\\\\/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f<&"
            "\xC3\xA9\xF0\x9F\x93\x9D\"}-->\n");

  const std::string titles[] = {
      "-->",
      "a-->b-->",
      "\"quoted\"",
      "back\\slash",
      "tab\tnew\nline\r",
      "\x01\x02\x1f",
      ">>>",
      "<!--x-->",
      "",
      "emoji \xF0\x9F\x8C\xB1",
      "  spaced  ",
      std::string(1000, '>'),
  };
  for (const auto& title : titles) {
    std::string text = build_note_text(title, "<p>body --> </p>");
    std::string first_line = text.substr(0, text.find('\n'));
    // Because every '>' in the title is escaped, the first "-->" on the first line is the closing
    // marker at its very end.
    EXPECT_EQ(first_line.find("-->"), first_line.size() - 3) << "exactly one --> in " << title;
    auto h = parse_note_header(text);
    ASSERT_TRUE(h.has_value()) << title;
    EXPECT_EQ(h->title, title);
    EXPECT_EQ(h->v, 1u);
    EXPECT_EQ(note_body(text), "<p>body --> </p>");
  }
  // Invalid UTF-8 is replaced, never thrown.
  EXPECT_EQ(parse_note_header(build_note_text("bad\xff", ""))->title, "bad\xEF\xBF\xBD");
}

class HeaderFileTest : public ::testing::Test {
 protected:
  // Writes the bytes to a new file in the test's temporary folder and returns its path.
  fs::path file(const std::string& name, const std::string& bytes) {
    fs::path p = tmp_.path() / name;
    testing::write_all(p, bytes);
    return p;
  }
  TempDir tmp_;
};

TEST_F(HeaderFileTest, ReadHeaderTitle) {
  // On failure it yields the sentinel "<error>" so that the remaining EXPECTs still run and
  // report.
  auto title_of = [&](const fs::path& p) {
    auto r = read_header_title(p);
    EXPECT_TRUE(r.ok()) << r.error().text;
    return r.ok() ? *r : std::optional<std::string>("<error>");
  };
  EXPECT_EQ(title_of(file("a.penm", build_note_text("Hello", "<p>x</p>"))), "Hello");
  EXPECT_EQ(title_of(file("b.penm", "<p>plain</p>")), std::nullopt);
  EXPECT_EQ(title_of(file("empty.penm", "")), std::nullopt);

  // A character cut by the 8192-byte window does not hide the header.
  std::string cut = build_note_text("Cut", "");
  // The padding makes the text 8191 bytes long, so the two-byte é begins at byte 8191 and the
  // 8192-byte window splits it.
  cut += std::string(8191 - cut.size(), 'x') + "\xC3\xA9 and more";
  EXPECT_EQ(title_of(file("cut.penm", cut)), "Cut");

  // Invalid bytes in the title become U+FFFD; in the body they do not matter.
  EXPECT_EQ(title_of(file("bad.penm", "<!--penmoor:{\"title\":\"x\xff\"}-->\n\xfe\xfe<p></p>")),
            "x\xEF\xBF\xBD");

  // A 100 KiB title cannot end within the window: no header, no failure.
  EXPECT_EQ(title_of(file("huge.penm", build_note_text(std::string(100 * 1024, 'T'), "<p/>"))),
            std::nullopt);

  auto missing = read_header_title(tmp_.path() / "missing.penm");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(is_not_found(missing.error()));
  // A missing file is an error, and its text carries the OS message with errno 2.
  EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");
}

TEST_F(HeaderFileTest, TextWithExistingHeader) {
  auto with = [&](const fs::path& p, const std::string& body) {
    auto r = text_with_existing_header(p, body);
    EXPECT_TRUE(r.ok()) << r.error().text;
    return r.ok() ? *r : "<error>";
  };
  // The old header's v of 7 and its extra key are not kept; only the title is carried into a fresh
  // header from build_note_text.
  fs::path old = file("old.penm", R"(<!--penmoor:{"v":7,"title":"Kept","x":true}-->)"
                                  "\n<p>old</p>");
  EXPECT_EQ(with(old, "<p>new</p>"), build_note_text("Kept", "<p>new</p>"));
  // With no file, or no valid header, the new body is returned as it is.
  EXPECT_EQ(with(tmp_.path() / "unsaved.penm", "<p>new</p>"), "<p>new</p>");
  EXPECT_EQ(with(file("plain.penm", "<p>old</p>"), "<p>new</p>"), "<p>new</p>");
  EXPECT_EQ(with(file("odd.penm", "<!--penmoor:{broken}-->\n<p>old</p>"), "<p>new</p>"),
            "<p>new</p>");

  fs::create_directories(tmp_.path() / "dir.penm");
  auto dir = text_with_existing_header(tmp_.path() / "dir.penm", "<p>new</p>");
  ASSERT_FALSE(dir.ok());
  // A directory is not treated like a missing file: the read error is passed on, with errno 21.
  EXPECT_EQ(dir.error().text, "Is a directory (os error 21)");
}

}  // namespace
}  // namespace penmoor
