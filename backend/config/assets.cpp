#include "config/assets.h"

#include <algorithm>

namespace penmoor {

const Asset* AssetTable::find(std::string_view path) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const Asset& a, std::string_view p) { return a.path < p; });
  if (it == entries_.end() || it->path != path) return nullptr;
  return &*it;
}

}  // namespace penmoor
