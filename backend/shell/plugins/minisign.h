// Verification of minisign signatures (Ed25519) with libsodium.
//
// Public-key file: an "untrusted comment:" line, then base64 of
//   "Ed" | key id (8 bytes) | Ed25519 public key (32 bytes).
// Signature file: an "untrusted comment:" line; base64 of
//   algorithm (2 bytes) | key id (8 bytes) | signature (64 bytes);
// a "trusted comment: TEXT" line; base64 of the global signature (64 bytes)
// over signature | TEXT. Algorithm "ED" signs the BLAKE2b-512 hash of the
// data, "Ed" (legacy) the data itself. A file verifies only when the key ids
// agree and both signatures hold.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace penmoor::shell {

struct MinisignPublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

// Standard base64 (with padding); whitespace is not allowed.
std::optional<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

// The text of a public-key file (the comment line may be left out).
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);

// The configured form: base64 of the public-key file's text.
Result<MinisignPublicKey> decode_update_public_key(std::string_view base64_file);

// Checks `data` against the signature file's text.
Status minisign_verify(std::string_view data, std::string_view signature_file_text,
                       const MinisignPublicKey& key);

// The same for the bytes of `file`, which is read piece by piece (the
// legacy form, which signs the data itself, maps it) so that a large file
// is never held in memory. A file that cannot be read fails with
// "cannot read {file}: {OS error}".
Status minisign_verify_file(const std::filesystem::path& file, std::string_view signature_file_text,
                            const MinisignPublicKey& key);

}  // namespace penmoor::shell
