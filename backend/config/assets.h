// The page's files, compiled into the program by the build (the embed_assets
// generator writes the table). Entries are sorted by path so a lookup is a
// binary search; the bytes live in the program's read-only data.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace penmoor {

struct Asset {
  std::string_view path;  // served path, e.g. "/index.html"
  std::string_view mime;  // Content-Type sent with it
  std::span<const unsigned char> bytes;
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

// The table generated from the built page.
std::span<const Asset> generated_assets();

}  // namespace penmoor
