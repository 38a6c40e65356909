#include "shell/answer_store.h"

#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "common/json.h"

namespace penmoor::shell {

namespace {

constexpr char kFrameEnd = '\xFF';

// 128 random bits as hex. getrandom() blocks only before the kernel's pool
// is first seeded, long before a window opens; should it fail all the
// same, a counter keeps tokens distinct (a token only names an answer the
// page asked for).
std::string new_token() {
  static std::atomic<uint64_t> fallback{0};
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < sizeof bytes) {
    const uint64_t c = fallback.fetch_add(1) + 1;
    std::memset(bytes, 0, sizeof bytes);
    std::memcpy(bytes, &c, sizeof c);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * sizeof bytes);
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

}  // namespace

namespace {

// Cuts the body into pieces at frame ends: about equal ones, no more than
// `pieces`, none (but the only one) smaller than `piece_bytes`.
void cut_pieces(FramedAnswer& a, std::size_t pieces, std::size_t piece_bytes) {
  const std::size_t total = a.body.size();
  std::size_t n =
      std::max<std::size_t>(1, std::min(pieces, total / std::max<std::size_t>(1, piece_bytes)));
  const std::size_t target = total / n + 1;
  std::size_t from = 0;
  while (a.piece_ends.size() + 1 < n) {
    std::size_t end = a.body.find(kFrameEnd, from + target - 1);
    if (end == std::string::npos || end + 1 >= total) break;
    a.piece_ends.push_back(end + 1);
    from = end + 1;
  }
  a.piece_ends.push_back(total);
}

}  // namespace

namespace {

// Appends `in` with every character past ASCII written as a \u escape (a
// surrogate pair past U+FFFF). Outside strings JSON holds only ASCII, so
// the escapes all fall inside strings and the text parses to the same
// value, while the page decodes pure ASCII several times faster and keeps
// it in half the memory. False on a byte that is not UTF-8.
bool append_ascii(std::string& out, std::string_view in) {
  static const char kHex[] = "0123456789abcdef";
  auto escape = [&out](uint32_t unit) {
    char u[6] = {'\\',
                 'u',
                 kHex[(unit >> 12) & 0xF],
                 kHex[(unit >> 8) & 0xF],
                 kHex[(unit >> 4) & 0xF],
                 kHex[unit & 0xF]};
    out.append(u, sizeof u);
  };
  std::size_t run = 0;  // start of the ASCII not yet copied
  std::size_t i = 0;
  while (i < in.size()) {
    if (static_cast<unsigned char>(in[i]) < 0x80) {
      ++i;
      continue;
    }
    out.append(in.data() + run, i - run);
    uint32_t cp = 0;
    const std::size_t len = utf8_sequence_at(in, i, cp);
    if (len == 0) return false;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      escape(0xD800 + (cp >> 10));
      escape(0xDC00 + (cp & 0x3FF));
    } else {
      escape(cp);
    }
    i += len;
    run = i;
  }
  out.append(in.data() + run, in.size() - run);
  return true;
}

// One frame: the text (in brackets for an array's part), then its end.
bool append_frame(std::string& out, std::string_view text, bool bracket) {
  if (bracket) out.push_back('[');
  if (!append_ascii(out, text)) return false;
  if (bracket) out.push_back(']');
  out.push_back(kFrameEnd);
  return true;
}

}  // namespace

std::unique_ptr<FramedAnswer> frame_answer(std::string_view json, std::size_t part_bytes,
                                           std::size_t pieces, std::size_t piece_bytes) {
  auto out = std::make_unique<FramedAnswer>();
  out->body.reserve(json.size() + json.size() / 16 + 16);
  // Only an array whose elements sit between its outer brackets is cut;
  // the cuts fall on the commas between its elements, found by following
  // strings (and their escapes) and nesting.
  const bool array = json.size() >= 2 && json.front() == '[' && json.back() == ']';
  if (!array || json.size() <= part_bytes) {
    if (!append_frame(out->body, json, false)) return nullptr;
    out->piece_ends.push_back(out->body.size());
    return out;
  }
  out->parts = true;
  const std::size_t last = json.size() - 1;  // the closing bracket
  std::size_t start = 1;                     // the first element of the part
  int depth = 0;
  for (std::size_t i = 1; i < last; ++i) {
    const char c = json[i];
    if (c == '"') {
      // Most of the text is inside strings: jump to the next quote that
      // no odd run of backslashes escapes.
      std::size_t q = i;
      while (true) {
        const void* hit = std::memchr(json.data() + q + 1, '"', last - q - 1);
        if (hit == nullptr) {
          q = last;
          break;
        }
        q = static_cast<std::size_t>(static_cast<const char*>(hit) - json.data());
        std::size_t slashes = 0;
        while (json[q - 1 - slashes] == '\\') ++slashes;
        if (slashes % 2 == 0) break;
      }
      i = q;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 0 && i - start >= part_bytes) {
      if (!append_frame(out->body, json.substr(start, i - start), true)) return nullptr;
      start = i + 1;
    }
  }
  if (!append_frame(out->body, json.substr(start, last - start), true)) return nullptr;
  cut_pieces(*out, pieces, piece_bytes);
  return out;
}

std::unique_ptr<FramedAnswer> bytes_answer(std::string bytes, std::size_t pieces,
                                           std::size_t piece_bytes) {
  auto out = std::make_unique<FramedAnswer>();
  out->body = std::move(bytes);
  const std::size_t total = out->body.size();
  const std::size_t n =
      std::max<std::size_t>(1, std::min(pieces, total / std::max<std::size_t>(1, piece_bytes)));
  for (std::size_t k = 1; k < n; ++k) out->piece_ends.push_back(total / n * k);
  out->piece_ends.push_back(total);
  return out;
}

std::string AnswerStore::put(std::unique_ptr<FramedAnswer> answer) {
  Kept k;
  k.token = new_token();
  k.ends = std::move(answer->piece_ends);
  if (k.ends.empty()) k.ends.push_back(answer->body.size());
  k.taken.assign(k.ends.size(), false);
  k.left = k.ends.size();
  k.body = std::make_shared<const std::string>(std::move(answer->body));
  std::string token = k.token;
  std::deque<Kept> dropped;
  std::lock_guard lock(mu_);
  if (kept_.size() >= kMaxKept) {
    dropped.push_back(std::move(kept_.front()));
    kept_.pop_front();
  }
  kept_.push_back(std::move(k));
  return token;
}

std::optional<AnswerPiece> AnswerStore::take(std::string_view token_and_piece) {
  const std::size_t slash = token_and_piece.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view token = token_and_piece.substr(0, slash);
  const std::string_view number = token_and_piece.substr(slash + 1);
  std::size_t piece = 0;
  if (number.empty() || number.size() > 4) return std::nullopt;
  for (char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
    piece = piece * 10 + static_cast<std::size_t>(c - '0');
  }
  std::shared_ptr<const std::string> release;  // freed after the lock
  std::lock_guard lock(mu_);
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->token != token) continue;
    if (piece >= it->ends.size() || it->taken[piece]) return std::nullopt;
    it->taken[piece] = true;
    AnswerPiece out;
    out.body = it->body;
    out.offset = piece == 0 ? 0 : it->ends[piece - 1];
    out.size = it->ends[piece] - out.offset;
    if (--it->left == 0) {
      release = std::move(it->body);
      kept_.erase(it);
    }
    return out;
  }
  return std::nullopt;
}

void AnswerStore::clear() {
  std::deque<Kept> dropped;
  std::lock_guard lock(mu_);
  dropped.swap(kept_);
}

std::size_t AnswerStore::size() const {
  std::lock_guard lock(mu_);
  return kept_.size();
}

}  // namespace penmoor::shell
