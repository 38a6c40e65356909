// Semantic versions (MAJOR.MINOR.PATCH, optional pre-release and build
// parts) and their precedence, for the configured version and the updater's
// "strictly newer" test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penmoor {

struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre;  // dot-separated identifiers after '-'
  std::string build;             // after '+'; ignored by precedence

  std::string text() const;
};

// Strict: no leading 'v', no leading zeros in numbers, no empty identifiers.
std::optional<SemVer> parse_semver(std::string_view text);

// Negative, zero or positive as a is older than, as old as or newer than b.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace penmoor
