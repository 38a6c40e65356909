// The five orders in which the tree can be listed and the process-wide
// current one. The option chooses only the leading ORDER BY terms; the
// display title (NOCASE) always breaks ties. Not persisted: every run
// starts "Alphabetical" until the page sends its stored choice.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "common/result.h"

namespace penmoor {

struct OrderOption {
  std::string_view name;    // as the page selects it
  std::string_view clause;  // empty, or terms each followed by a comma
};

// Built at compile time, read-only.
inline constexpr std::array<OrderOption, 5> ORDER_OPTIONS = {{
    {"Alphabetical", ""},
    {"Created", "created_at DESC,"},
    {"Modified", "modified_at DESC,"},
    {"Color", "accent_color COLLATE NOCASE ASC,"},
    {"Manual", "sort_index IS NULL, sort_index ASC,"},
}};

// A position in ORDER_OPTIONS behind a reader/writer lock, held only while
// the position is copied.
class CurrentOrder {
 public:
  std::size_t get() const {
    std::shared_lock lock(mu_);
    return pos_;
  }
  void set(std::size_t pos) {
    std::unique_lock lock(mu_);
    pos_ = pos;
  }

 private:
  mutable std::shared_mutex mu_;
  std::size_t pos_ = 0;
};

// The process-wide current option, created on first use (thread-safe).
CurrentOrder& CURRENT_ORDER();

// The first option whose name equals `order` ignoring ASCII case (same byte
// length, other bytes exact) becomes current; otherwise "Unknown order
// option: {}" with the argument as received, and the order stays.
Status set_order_impl(const std::string& order);

// The current option's clause, copied.
std::string current_order_clause();

// "ORDER BY {clause} COALESCE(display_title, title) COLLATE NOCASE ASC" for
// the current option, or the one at `position` in ORDER_OPTIONS (two spaces
// after ORDER BY for "Alphabetical").
std::string listing_order_by();
std::string listing_order_by(std::size_t position);

}  // namespace penmoor
