/*
 * Resolves a requested order name to a position in ORDER_OPTIONS, stores it in the process-wide
 * CurrentOrder, and builds the listing's ORDER BY text from a position; readers copy the position
 * under the shared lock, then index the constant table outside it.
 */
#include "db/sort_order.h"

namespace penmoor {

namespace {

// Only A to Z are folded, so "modified" matches "Modified", while a length difference fails before
// any byte is compared.
bool equals_ascii_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

CurrentOrder& CURRENT_ORDER() {
  static CurrentOrder current;
  return current;
}

Status set_order_impl(const std::string& order) {
  for (std::size_t i = 0; i < ORDER_OPTIONS.size(); ++i) {
    if (equals_ascii_ignore_case(ORDER_OPTIONS[i].name, order)) {
      CURRENT_ORDER().set(i);
      return ok_status();
    }
  }
  return make_error("Unknown order option: " + order);
}

std::string current_order_clause() {
  // The list never changes, so the clause is copied after the lock is gone.
  return std::string(ORDER_OPTIONS[CURRENT_ORDER().get()].clause);
}

std::string listing_order_by() { return listing_order_by(CURRENT_ORDER().get()); }

std::string listing_order_by(std::size_t position) {
  return "ORDER BY " + std::string(ORDER_OPTIONS[position].clause) +
         " COALESCE(display_title, title) COLLATE NOCASE ASC";
}

}  // namespace penmoor
