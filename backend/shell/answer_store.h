// Large answers to the page take another road than the script-message
// reply. Handing the web view a reply of many megabytes costs the main loop
// time in proportion to its size (a 40 MB tree stops it for over a second),
// so an answer of kStreamMinBytes or more is kept here under a random token
// instead: the reply carries only the token, and the page's bridge fetches
// the answer from the asset scheme, which hands it to the web view in small
// pieces between the main loop's other work.
//
// The fetched body is a sequence of frames, each a JSON text in ASCII (any
// other character written as a \u escape) followed by the byte 0xFF. A
// top-level array is cut into several frames, each an array of consecutive
// elements, so the page can parse the first parts while the rest still
// arrives and joins them into the one array it was sent; any other answer
// is one frame.
//
// An answer in another form than JSON (the page's tree columns, see
// db/tree_columns.h) is kept the same way as bytes, not framed: its pieces
// are cut anywhere, and the reader joins their bytes in order.
//
// The frames are served in a few pieces, each a run of whole frames, that
// the page fetches at once: the web view takes each piece in small reads
// on the main loop, and several pieces in flight keep it busy.
//
// Any thread may put; the asset scheme takes on the main thread. Each piece
// can be fetched once; the answer is forgotten when all its pieces were.
// The store holds at most kMaxKept answers (the oldest goes first) and a
// new page load forgets them all, so a page that never fetches its answers
// cannot make it grow.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace penmoor::shell {

// The frames of one answer, whether they are the parts of an array, and
// where each piece ends (the last ends with the body).
struct FramedAnswer {
  std::string body;
  bool parts = false;
  std::vector<std::size_t> piece_ends;
};

// Frames a JSON text as described above, array parts of about `part_bytes`
// each, cut into at most `pieces` pieces of about `piece_bytes` or more. A
// text that is not UTF-8 cannot be framed: none.
std::unique_ptr<FramedAnswer> frame_answer(std::string_view json, std::size_t part_bytes,
                                           std::size_t pieces, std::size_t piece_bytes);

// Bytes kept as they are, cut into at most `pieces` pieces of about
// `piece_bytes` or more (one when there are fewer bytes).
std::unique_ptr<FramedAnswer> bytes_answer(std::string bytes, std::size_t pieces,
                                           std::size_t piece_bytes);

// One piece of a kept answer: a range of the shared body.
struct AnswerPiece {
  std::shared_ptr<const std::string> body;
  std::size_t offset = 0;
  std::size_t size = 0;
};

class AnswerStore {
 public:
  static constexpr std::size_t kStreamMinBytes = 256 * 1024;
  static constexpr std::size_t kPartBytes = 256 * 1024;
  static constexpr std::size_t kMaxPieces = 8;
  static constexpr std::size_t kPieceBytes = 1024 * 1024;
  static constexpr std::size_t kMaxKept = 64;
  // The asset-scheme path of a piece: this prefix, the token, "/", the
  // piece's number from 0.
  static constexpr std::string_view kPathPrefix = "/__penmoor__/answer/";

  // Keeps the framed answer and answers its token (32 hex digits).
  std::string put(std::unique_ptr<FramedAnswer> answer);
  // Takes the piece named by the rest of a path after kPathPrefix
  // ("{token}/{n}"); none when there is no such piece, or it was taken.
  std::optional<AnswerPiece> take(std::string_view token_and_piece);
  void clear();
  std::size_t size() const;

 private:
  struct Kept {
    std::string token;
    std::shared_ptr<const std::string> body;
    std::vector<std::size_t> ends;
    std::vector<bool> taken;
    std::size_t left = 0;
  };
  mutable std::mutex mu_;
  std::deque<Kept> kept_;
};

}  // namespace penmoor::shell
