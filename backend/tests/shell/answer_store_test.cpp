/*
 * Checks how an answer is cut for delivery and then held until it is fetched. frame_answer turns
 * JSON text into a body of ASCII frames, each ended by a 0xFF byte. When parts is set it cuts
 * arrays into several array frames, and it records piece_ends at frame ends. bytes_answer records
 * piece_ends over raw bytes and adds no frames. AnswerStore::put keeps an answer under a
 * 32-character token, and take hands out each piece once by "token/index". The store drops an
 * answer after its last piece is taken, and drops the oldest answers beyond kMaxKept.
 */
#include "shell/answer_store.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/json.h"

namespace penmoor::shell {
namespace {

// The frames of a framed body, as JSON values, and where they end.
std::vector<Json> frames_of(const std::string& body, std::vector<std::size_t>* ends = nullptr) {
  // ends is optional; when given, it gets the offset just past each 0xFF, the same positions
  // piece_ends must land on.
  std::vector<Json> out;
  std::size_t start = 0;
  while (start < body.size()) {
    // Splitting on 0xFF is sound only because the rest of the body is ASCII, as the test below
    // checks; a body missing its final 0xFF leaves npos and is reported as an unterminated frame.
    std::size_t end = body.find('\xFF', start);
    EXPECT_NE(end, std::string::npos) << "a frame without its end";
    if (end == std::string::npos) break;
    auto v = parse_json(std::string_view(body).substr(start, end - start));
    EXPECT_TRUE(v.ok()) << body.substr(start, end - start);
    out.push_back(v.ok() ? v.value() : Json());
    if (ends) ends->push_back(end + 1);
    start = end + 1;
  }
  return out;
}

TEST(FrameAnswer, TheFramesJoinIntoTheValueThatWasSent) {
  const std::vector<std::string> texts = {
      R"([])",
      R"([1])",
      R"([1,2,3,4,5,6,7,8,9,10,11,12])",
      R"([{"id":1,"path":"/v/a, b [c] {d}","t":"say \"hi\", ok"},{"id":2,"path":"/v/\\","t":"x\\\""}])",
      R"([[1,[2,3]],{"a":[4,{"b":"],"}]},"\u00e9\u6771,\ud83d\ude00",null,true,false,-1.5e3])",
      R"([ 1 , "two" , [ 3 ] ])",
      R"({"a":[1,2,3],"b":"[,]"})",
      R"("a long string, with [brackets] and, commas")",
      R"(12345)",
  };
  for (const std::string& text : texts) {
    const Json whole = parse_json(text).value();
    // Each text is framed at part sizes from 1 to 1 << 20 and with 1, 3 and 8 pieces, so cut and
    // uncut outcomes are both exercised.
    for (std::size_t part : {1u, 7u, 64u, 1u << 20}) {
      for (std::size_t pieces : {1u, 3u, 8u}) {
        SCOPED_TRACE(text + " part " + std::to_string(part) + " pieces " + std::to_string(pieces));
        auto framed = frame_answer(text, part, pieces, 16);
        ASSERT_TRUE(framed);
        std::vector<std::size_t> ends;
        std::vector<Json> frames = frames_of(framed->body, &ends);
        // Every byte but the terminator must be below 0x80, so no frame can contain a 0xFF and the
        // split in frames_of cannot go wrong.
        for (char ch : framed->body)
          ASSERT_TRUE(static_cast<unsigned char>(ch) < 0x80 || ch == '\xFF') << "not ASCII";
        ASSERT_FALSE(frames.empty());
        // With parts set, every frame is an array and their items in order rebuild the value;
        // without it, the body is exactly one frame equal to the whole value.
        if (framed->parts) {
          Json joined = Json::array();
          for (const Json& f : frames) {
            ASSERT_TRUE(f.is_array());
            for (const Json& item : f) joined.push_back(item);
          }
          EXPECT_EQ(joined, whole);
        } else {
          ASSERT_EQ(frames.size(), 1u);
          EXPECT_EQ(frames[0], whole);
        }
        // Pieces end where frames end, the last with the body, no more of
        // them than asked for.
        ASSERT_FALSE(framed->piece_ends.empty());
        EXPECT_LE(framed->piece_ends.size(), pieces);
        EXPECT_EQ(framed->piece_ends.back(), framed->body.size());
        const std::set<std::size_t> frame_ends(ends.begin(), ends.end());
        // A piece end that is not a frame end would split one frame across two takes.
        for (std::size_t e : framed->piece_ends) EXPECT_TRUE(frame_ends.count(e)) << e;
      }
    }
  }
}

TEST(FrameAnswer, OnlyLargeArraysAreCutFramesAreAsciiAndNoUtf8IsRefused) {
  // With 64 the text stays one uncut frame; with 3 it becomes "[1,2]" and "[3]", each frame closed
  // by 0xFF.
  auto small = frame_answer("[1,2,3]", 64, 8, 16);
  ASSERT_TRUE(small);
  EXPECT_FALSE(small->parts);
  EXPECT_EQ(small->body, std::string("[1,2,3]\xFF"));
  auto cut = frame_answer("[1,2,3]", 3, 1, 16);
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->parts);
  EXPECT_EQ(cut->body, std::string("[1,2]\xFF[3]\xFF"));
  auto escaped = frame_answer("[\"\xC3\xA9\xE6\x9D\xB1\xF0\x9F\x98\x80\"]", 64, 1, 16);
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->body, std::string("[\"\\u00e9\\u6771\\ud83d\\ude00\"]\xFF"));
  // Input that is not valid UTF-8 makes frame_answer return nothing instead of a body.
  EXPECT_FALSE(frame_answer("[\"\xFF\"]", 1, 1, 16));
  EXPECT_FALSE(frame_answer("\"\xC3\"", 1, 1, 16));
}

TEST(BytesAnswer, PiecesJoinIntoTheBytesAtMostSoManyAndNoneTooSmall) {
  struct Case {
    std::size_t size, pieces, piece_bytes, want;
  };
  // Worked cases: 0 or 15 bytes under a 16-byte minimum stay one piece; 40 bytes give 2 pieces of
  // at least 16; 1000 bytes stop at the 8-piece cap; with a 1-byte minimum, 7 bytes become 7
  // pieces.
  const Case cases[] = {{0, 8, 16, 1},    {15, 8, 16, 1},  {40, 8, 16, 2},
                        {1000, 8, 16, 8}, {1000, 3, 1, 3}, {7, 8, 1, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes");
    std::string bytes;
    // Byte values cycle through 0 to 255, so the body holds NUL and 0xFF bytes and must come back
    // unchanged and unframed.
    for (std::size_t i = 0; i < c.size; ++i) bytes.push_back(static_cast<char>(i % 256));
    auto kept = bytes_answer(bytes, c.pieces, c.piece_bytes);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->body, bytes);
    EXPECT_FALSE(kept->parts);
    ASSERT_EQ(kept->piece_ends.size(), c.want);
    EXPECT_EQ(kept->piece_ends.back(), c.size);
    std::size_t from = 0;
    for (std::size_t end : kept->piece_ends) {
      EXPECT_GE(end, from);
      // The minimum is only checked when the bytes were cut; a lone piece may be shorter, as with
      // 0 or 15 bytes.
      if (c.want > 1) {
        EXPECT_GE(end - from, c.piece_bytes);
      }
      from = end;
    }
  }
}

TEST(AnswerStore, EachPieceIsTakenOnceAndTheAnswerGoesWithItsLastPiece) {
  AnswerStore store;
  // These arguments yield exactly three pieces for the eight items, which the order of takes below
  // depends on.
  auto framed = frame_answer("[1,2,3,4,5,6,7,8]", 1, 3, 1);
  ASSERT_TRUE(framed);
  const std::size_t pieces = framed->piece_ends.size();
  ASSERT_EQ(pieces, 3u);
  const std::string body = framed->body;
  const std::string token = store.put(std::move(framed));
  EXPECT_EQ(token.size(), 32u);
  // take needs "token/index": a bare token, an index past the last piece, a non-number or an
  // unknown token all give nothing.
  EXPECT_FALSE(store.take(token));  // no piece named
  EXPECT_FALSE(store.take(token + "/3"));
  EXPECT_FALSE(store.take(token + "/x"));
  EXPECT_FALSE(store.take("0123/0"));
  // Taken in any order, the pieces in their order are the body.
  std::vector<std::string> bytes(pieces);
  // Taking 2 and then 0 leaves the answer held; taking 1 finishes it and empties the store.
  for (std::size_t i : {2u, 0u, 1u}) {
    auto piece = store.take(token + "/" + std::to_string(i));
    ASSERT_TRUE(piece) << i;
    EXPECT_FALSE(store.take(token + "/" + std::to_string(i))) << "taken twice";
    // A taken piece names a range of the shared body by offset and size rather than holding its
    // own bytes.
    bytes[i] = piece->body->substr(piece->offset, piece->size);
    if (i != 1) {
      EXPECT_EQ(store.size(), 1u);
    }
  }
  EXPECT_EQ(bytes[0] + bytes[1] + bytes[2], body);
  EXPECT_EQ(store.size(), 0u);
}

TEST(AnswerStore, KeepsABoundedNumberAndForgetsOnClear) {
  AnswerStore store;
  std::vector<std::string> tokens;
  // Three puts beyond kMaxKept force three evictions.
  for (std::size_t i = 0; i < AnswerStore::kMaxKept + 3; ++i)
    tokens.push_back(store.put(frame_answer("\"x\"", 1, 1, 1)));
  EXPECT_EQ(store.size(), AnswerStore::kMaxKept);
  // Eviction goes oldest first, so the first token is gone while the newest still answers.
  EXPECT_FALSE(store.take(tokens[0] + "/0"));  // the oldest went first
  EXPECT_TRUE(store.take(tokens.back() + "/0"));
  EXPECT_NE(tokens[1], tokens[2]);
  store.clear();
  EXPECT_EQ(store.size(), 0u);
  // After clear, even a token that survived eviction no longer answers.
  EXPECT_FALSE(store.take(tokens[5] + "/0"));
}

}  // namespace
}  // namespace penmoor::shell
