// Failures are values: every fallible operation returns its value or an
// ErrorText, the text that a command hands to the page unchanged, with a
// kind beside it for the code that must tell failures apart: that code asks
// the kind, never the text. No exception crosses an operation.
#pragma once

#include <cerrno>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

// The C runtime of Windows has no quota error; a number no call answers.
#if defined(_WIN32) && !defined(EDQUOT)
#define EDQUOT 10069
#endif

namespace penmoor {

enum class ErrorKind {
  Other,
  Os,      // a system call's failure; `code` holds its errno value
  NoRows,  // a single-row lookup found no row
  Busy,    // the index was locked by another connection past the wait
};

struct ErrorText {
  std::string text;
  ErrorKind kind = ErrorKind::Other;
  int code = 0;
};

inline ErrorText make_error(std::string text, ErrorKind kind = ErrorKind::Other, int code = 0) {
  return ErrorText{std::move(text), kind, code};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}      // NOLINT
  Result(ErrorText err) : v_(std::in_place_index<1>, std::move(err)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const ErrorText& error() const& { return std::get<1>(v_); }
  ErrorText&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, ErrorText> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(ErrorText err) : err_(std::move(err)), ok_(false) {}  // NOLINT

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const ErrorText& error() const& { return err_; }
  ErrorText&& error() && { return std::move(err_); }

 private:
  ErrorText err_;
  bool ok_ = true;
};

using Status = Result<void>;

inline Status ok_status() { return Status{}; }

// The message of an error number (an errno value on every platform).
std::string os_error_message(int errnum);

// File-system error text: the system's message, then " (os error N)".
inline std::string os_error_text(int errnum) {
  return os_error_message(errnum) + " (os error " + std::to_string(errnum) + ")";
}
inline ErrorText os_error(int errnum) {
  return make_error(os_error_text(errnum), ErrorKind::Os, errnum);
}
inline ErrorText os_error(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error(ec.value());
  return make_error(ec.message());
}
inline ErrorText last_os_error() { return os_error(errno); }

inline bool is_os_error(const ErrorText& e, int errnum) {
  return e.kind == ErrorKind::Os && e.code == errnum;
}
// A missing file or folder.
inline bool is_not_found(const ErrorText& e) { return is_os_error(e, ENOENT); }

}  // namespace penmoor

#define PENMOOR_CAT2(a, b) a##b
#define PENMOOR_CAT(a, b) PENMOOR_CAT2(a, b)

// TRY(expr): returns the error of a failed Result/Status from the enclosing
// function. TRY_ASSIGN(decl, expr): binds the value of a successful Result.
#define TRY(expr)                                                       \
  do {                                                                  \
    auto&& penmoor_try_r_ = (expr);                                     \
    if (!penmoor_try_r_.ok()) return std::move(penmoor_try_r_).error(); \
  } while (0)

#define TRY_ASSIGN_IMPL(tmp, decl, expr)        \
  auto tmp = (expr);                            \
  if (!tmp.ok()) return std::move(tmp).error(); \
  decl = std::move(tmp).value()

#define TRY_ASSIGN(decl, expr) TRY_ASSIGN_IMPL(PENMOOR_CAT(penmoor_try_v_, __LINE__), decl, expr)
