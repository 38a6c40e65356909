#include "config/assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace penmoor {

const Asset* AssetTable::find(std::string_view path) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const Asset& a, std::string_view p) { return a.path < p; });
  if (it == entries_.end() || it->path != path) return nullptr;
  return &*it;
}

Result<std::string> decompress_asset(const Asset& asset) {
  // The recorded size is exact, so one call into a buffer of that size
  // decodes the whole blob; a blob that needs more is not ours.
  std::string out(asset.size, '\0');
  size_t decoded = out.size();
  const BrotliDecoderResult r =
      BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded,
                              reinterpret_cast<uint8_t*>(out.data()));
  if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size)
    return make_error("embedded asset " + std::string(asset.path) + " is corrupt");
  return out;
}

}  // namespace penmoor
