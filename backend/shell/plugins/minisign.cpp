/*
 * Verifies minisign signatures with libsodium. The key and the signature file are decoded from
 * nested base64 lines, and the key ids are compared. Then the data, or its BLAKE2b-512 hash for
 * the "ED" form, is checked against the signature, and the signature with the trusted comment
 * against the global signature. Every entry point first makes sure libsodium is initialised, and
 * minisign_verify_file streams or maps a file rather than taking it into memory.
 */
#include "plugins/minisign.h"

#include <errno.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace penmoor::shell {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr size_t kSigLen = crypto_sign_BYTES;  // 64

bool ensure_sodium() {
  // A function-local static: sodium_init runs once, even with concurrent first calls, and its
  // outcome is kept.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Splits on '\n' and drops one trailing '\r', so "a\r\nb\n" gives ["a", "b"]: a final newline adds
// no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
  if (!ensure_sodium()) return std::nullopt;
  // Three output bytes per four input characters, plus slack, bounds the decoded length.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  // With no ignored characters the decoder stops at whitespace or any stray byte, and requiring it
  // to reach the end rejects such text instead of taking a prefix.
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(len);
  return out;
}

std::string base64_encode(std::string_view data) {
  if (!ensure_sodium()) return {};
  std::string out(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes(data), data.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // sodium_base64_ENCODED_LEN counts the NUL that sodium_bin2base64 writes.
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
  std::string_view key_line;
  // The key is on the first non-empty line that is not an untrusted comment, so a bare key line
  // also works.
  for (auto line : lines_of(file_text)) {
    if (line.empty() || starts_with(line, kUntrusted)) continue;
    key_line = line;
    break;
  }
  auto raw = base64_decode(key_line);
  // 42 bytes: the "Ed" tag, the 8-byte key id and the 32-byte key.
  if (!raw || raw->size() != 2 + 8 + 32 || raw->substr(0, 2) != "Ed")
    return make_error("the update public key is not a minisign public key");
  MinisignPublicKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

Result<MinisignPublicKey> decode_update_public_key(std::string_view base64_file) {
  if (base64_file.empty()) return make_error("no update public key is configured");
  // The configured value wraps the whole key file in base64 again, so its key line is decoded
  // twice.
  auto text = base64_decode(base64_file);
  if (!text) return make_error("the update public key is not valid base64");
  return parse_minisign_public_key(*text);
}

namespace {

struct Signature {
  std::string alg;  // "ED" (prehashed) or "Ed" (legacy)
  std::string signature;
  std::string trusted_comment;
  std::string global;
};

Result<Signature> parse_signature(std::string_view signature_file_text,
                                  const MinisignPublicKey& key) {
  auto lines = lines_of(signature_file_text);
  // Needs four lines in order: untrusted comment, signature, trusted comment, global signature;
  // any further lines are ignored.
  if (lines.size() < 4 || !starts_with(lines[0], kUntrusted) || !starts_with(lines[2], kTrusted))
    return make_error("the update signature is not a minisign signature");
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // 74 bytes for the signature (2-byte algorithm, 8-byte key id, 64-byte signature) and 64 for the
  // global one.
  if (!sig || sig->size() != 2 + 8 + kSigLen || !global || global->size() != kSigLen)
    return make_error("the update signature is not a minisign signature");
  std::string_view key_id = std::string_view(*sig).substr(2, 8);
  // Compared before the algorithm, so a signature from another key reports the key, whatever its
  // algorithm.
  if (key_id != std::string_view(reinterpret_cast<const char*>(key.key_id.data()), 8))
    return make_error("the update was signed with another key");
  // The trusted comment keeps the text after "trusted comment: ", exactly as it was signed.
  Signature out{sig->substr(0, 2), sig->substr(10), std::string(lines[2].substr(kTrusted.size())),
                std::move(*global)};
  if (out.alg != "ED" && out.alg != "Ed")
    return make_error("the update signature uses an unknown algorithm");
  return out;
}

// `message`: the data's BLAKE2b-512 hash for "ED", the data itself for "Ed".
Status check_signature(const Signature& sig, std::string_view message,
                       const MinisignPublicKey& key) {
  if (crypto_sign_verify_detached(bytes(sig.signature), bytes(message), message.size(),
                                  key.key.data()) != 0)
    return make_error("the update's signature does not verify");
  // The trusted comment is signed too, so it cannot be swapped.
  std::string signed_comment = sig.signature + sig.trusted_comment;
  // The global signature covers the 64 raw signature bytes followed by the comment text.
  if (crypto_sign_verify_detached(bytes(sig.global), bytes(signed_comment), signed_comment.size(),
                                  key.key.data()) != 0)
    return make_error("the update signature's trusted comment does not verify");
  return ok_status();
}

std::string blake2b_512(std::string_view data) {
  unsigned char hash[crypto_generichash_BYTES_MAX];  // 64: BLAKE2b-512
  crypto_generichash(hash, sizeof hash, bytes(data), data.size(), nullptr, 0);
  return std::string(reinterpret_cast<const char*>(hash), sizeof hash);
}

}  // namespace

Status minisign_verify(std::string_view data, std::string_view signature_file_text,
                       const MinisignPublicKey& key) {
  if (!ensure_sodium()) return make_error("the signature library could not be initialised");
  TRY_ASSIGN(Signature sig, parse_signature(signature_file_text, key));
  // For "ED" the whole data is hashed first; for "Ed" the data itself is the message.
  return check_signature(sig, sig.alg == "ED" ? blake2b_512(data) : std::string(data), key);
}

Status minisign_verify_file(const std::filesystem::path& file, std::string_view signature_file_text,
                            const MinisignPublicKey& key) {
  if (!ensure_sodium()) return make_error("the signature library could not be initialised");
  TRY_ASSIGN(Signature sig, parse_signature(signature_file_text, key));
  auto cannot_read = [&file](int err) {
    return make_error("cannot read " + file.native() + ": " + os_error_text(err));
  };
  // O_NOFOLLOW makes a symbolic link at the path fail to open rather than be followed.
  int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return cannot_read(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    return cannot_read(err);
  }
  Status answer = ok_status();
  if (sig.alg == "ED") {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    // Reads 1 MiB at a time and feeds each piece to the hash, retrying reads that a signal
    // interrupts.
    std::vector<unsigned char> buf(1 << 20);
    for (;;) {
      ssize_t n = read(fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        answer = cannot_read(errno);
        break;
      }
      if (n == 0) break;
      crypto_generichash_update(&state, buf.data(), static_cast<unsigned long long>(n));
    }
    // A read error leaves answer failed and the partial hash unused.
    if (answer.ok()) {
      unsigned char hash[crypto_generichash_BYTES_MAX];
      crypto_generichash_final(&state, hash, sizeof hash);
      answer = check_signature(
          sig, std::string_view(reinterpret_cast<const char*>(hash), sizeof hash), key);
    }
  } else if (st.st_size == 0) {
    // An empty file is checked here as an empty message, since mmap refuses a zero length.
    answer = check_signature(sig, std::string_view(), key);
  } else {
    // The legacy form signs the data itself: it is mapped, not read into
    // memory, however large.
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      answer = cannot_read(errno);
    } else {
      answer = check_signature(sig, std::string_view(static_cast<const char*>(map), size), key);
      munmap(map, size);
    }
  }
  // Every branch falls through to here, so the descriptor is closed once, whatever the outcome.
  close(fd);
  return answer;
}

}  // namespace penmoor::shell
