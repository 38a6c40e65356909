// A thin RAII layer over the system's sqlite3: a connection, a prepared
// statement with positional (?1) and named (:name) parameters, and a
// transaction guard. Errors are SQLite's own message, but for a full disk.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace penmoor::db {

class Statement;

// A database error keeps SQLite's primary result code in its `code`; a
// lock held elsewhere has the kind Busy, and a full disk is the system's
// error ("No space left on device (os error 28): {file}").
ErrorText disk_full_error(int os_errno, std::string_view file);

// SQLite could not open or write one of its files, for a reason it did not
// keep (it may be a full disk).
inline bool is_open_or_io_failure(const ErrorText& e) {
  return e.kind == ErrorKind::Other && (e.code == SQLITE_CANTOPEN || e.code == SQLITE_IOERR);
}

class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* h) : h_(h) {}
  Connection(Connection&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens with the given sqlite3_open_v2 flags.
  static Result<Connection> open(const std::string& path, int flags);

  sqlite3* handle() const { return h_; }
  bool is_open() const { return h_ != nullptr; }

  // Runs one or more statements without results.
  Status exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);

  bool autocommit() const { return h_ && sqlite3_get_autocommit(h_) != 0; }
  int64_t changes() const { return h_ ? sqlite3_changes64(h_) : 0; }
  int64_t last_insert_rowid() const { return h_ ? sqlite3_last_insert_rowid(h_) : 0; }
  std::string errmsg() const;

  // Closes now; a failure is answered as its message.
  Status close();

 private:
  sqlite3* h_ = nullptr;
};

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, sqlite3_stmt* s) : db_(db), s_(s) {}
  Statement(Statement&& o) noexcept : db_(o.db_), s_(o.s_) { o.s_ = nullptr; }
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Positional binding, 1-based.
  Status bind(int index, int64_t v);
  Status bind(int index, std::string_view v);
  Status bind(int index, const char* v) { return bind(index, std::string_view(v)); }
  Status bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
  Status bind(int index, const std::optional<std::string>& v);
  Status bind(int index, const std::optional<int64_t>& v);
  Status bind(int index, bool v) { return bind(index, static_cast<int64_t>(v ? 1 : 0)); }
  Status bind(int index, int v) { return bind(index, static_cast<int64_t>(v)); }
  Status bind_null(int index);

  // Binds `args` to ?1, ?2 ... in order, stopping at the first failure.
  template <class... Args>
  Status bind_all(const Args&... args) {
    Status s;
    [[maybe_unused]] int at = 1;
    (void)(((s = bind(at++, args)).ok() && ...));
    return s;
  }

  // Named binding; the name includes its prefix (":path").
  template <class T>
  Status bind(const char* name, const T& v) {
    int idx = sqlite3_bind_parameter_index(s_, name);
    if (idx == 0) return make_error(std::string("no such parameter: ") + name);
    return bind(idx, v);
  }

  // true: a row is ready; false: done.
  Result<bool> step();
  // Steps to the end, discarding rows.
  Status run();
  Status reset();

  int64_t column_int64(int col) const { return sqlite3_column_int64(s_, col); }
  bool column_is_null(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
  std::string column_text(int col) const;
  std::optional<std::string> column_opt_text(int col) const;
  std::optional<int64_t> column_opt_int64(int col) const;
  int column_count() const { return sqlite3_column_count(s_); }

  // Typed reads that fail on a value of another storage class (a NULL where
  // a value is required included): "Invalid column type T at index: i, name: n".
  Result<int64_t> get_int64(int col) const;
  Result<std::string> get_text(int col) const;
  Result<std::optional<int64_t>> get_opt_int64(int col) const;
  Result<std::optional<std::string>> get_opt_text(int col) const;

  sqlite3_stmt* handle() const { return s_; }

 private:
  Status check(int rc);
  sqlite3* db_ = nullptr;
  sqlite3_stmt* s_ = nullptr;
};

// Prepares `sql` on `c` and binds `args` to ?1, ?2 ... in order.
template <class... Args>
Result<Statement> query(Connection& c, std::string_view sql, const Args&... args) {
  TRY_ASSIGN(Statement st, c.prepare(sql));
  TRY(st.bind_all(args...));
  return st;
}

// Runs a bound statement to its end and answers the rows it changed.
inline Result<int64_t> run_changes(Connection& c, Statement& st) {
  TRY(st.run());
  return c.changes();
}

enum class TxMode { Deferred, Immediate };

// Begins on construction; rolls back on destruction unless committed, and
// only while a transaction is actually open.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& c, TxMode mode);
  Transaction(Transaction&& o) noexcept : c_(o.c_), done_(o.done_) { o.done_ = true; }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction() { rollback(); }

  Status commit();
  void rollback();

 private:
  explicit Transaction(Connection& c) : c_(&c) {}
  Connection* c_;
  bool done_ = false;
};

}  // namespace penmoor::db
