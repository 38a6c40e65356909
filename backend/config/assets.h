// The page's files, compiled into the program by the build (the embed_assets
// generator writes the table): each file's bytes compressed with Brotli,
// decompressed when served. Entries are sorted by path so a lookup is a
// binary search; the compressed bytes live in the program's read-only data,
// and files with the same content share one blob.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace penmoor {

struct Asset {
  std::string_view path;  // served path, e.g. "/index.html"
  std::string_view mime;  // Content-Type sent with it
  std::span<const unsigned char> compressed;
  std::size_t size = 0;  // bytes after decompression
};

class AssetTable {
 public:
  AssetTable() = default;
  // `sorted` must be ordered by path (the generator guarantees it).
  explicit AssetTable(std::span<const Asset> sorted) : entries_(sorted) {}

  // The entry served at `path`, or nullptr (the scheme handler answers 404).
  const Asset* find(std::string_view path) const;
  std::span<const Asset> entries() const { return entries_; }

 private:
  std::span<const Asset> entries_;
};

// The file's original bytes. Fails only for a blob the build did not make
// (corrupt or of another size than recorded).
Result<std::string> decompress_asset(const Asset& asset);

// The table generated from the built page.
std::span<const Asset> generated_assets();

}  // namespace penmoor
