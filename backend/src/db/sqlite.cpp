/*
 * Wraps SQLite's C calls in owning Connection, Statement and Transaction objects and turns each
 * failing result code into an ErrorText through sqlite_error. A Statement reads its error messages
 * through the connection's raw handle, so the Connection must outlive every Statement prepared on
 * it. Busy and locked codes get the Busy kind, a disk out of space becomes the system's error with
 * the database path, and anything else keeps SQLite's message and primary code.
 */
#include "db/sqlite.h"

#include <cerrno>
#include <optional>

namespace penmoor::db {

namespace {

// Out of space or inodes, SQLite says "disk I/O error", "unable to open
// database file" or "database or disk is full"; the system's own text and
// the database's path tell the user what is wrong.
std::optional<int> disk_full_errno(sqlite3* h, int primary) {
  // With no handle, as when open could not allocate one, os is 0 and only SQLITE_FULL still counts
  // as a full disk.
  const int os = h ? sqlite3_system_errno(h) : 0;
  if (os == ENOSPC || os == EDQUOT) {
    if (primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) return os;
  }
  // SQLite keeps no error number for a write that ran out of space.
  if (primary == SQLITE_FULL) return ENOSPC;
  return std::nullopt;
}

// SQLite's message, with the kind that tells a lock held elsewhere; a full
// disk as the system's error with the database's path.
ErrorText sqlite_error(sqlite3* h, int rc, std::string message) {
  // Masks off the extended part: SQLITE_IOERR_WRITE (778) gives SQLITE_IOERR (10), the code the
  // tests below and the ErrorText keep.
  const int primary = rc & 0xFF;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
    return make_error(std::move(message), ErrorKind::Busy);
  if (std::optional<int> os = disk_full_errno(h, primary)) {
    const char* file = h ? sqlite3_db_filename(h, "main") : nullptr;
    return disk_full_error(*os, file ? file : "");
  }
  return make_error(std::move(message), ErrorKind::Other, primary);
}

}  // namespace

ErrorText disk_full_error(int os_errno, std::string_view file) {
  std::string text = os_error_text(os_errno);
  if (!file.empty()) text += ": " + std::string(file);
  return make_error(std::move(text), ErrorKind::Os, os_errno);
}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    // With sqlite3_close_v2, a Statement still holding this handle does not block the close;
    // SQLite finishes closing once the last statement is finalized.
    if (h_) sqlite3_close_v2(h_);
    h_ = o.h_;
    o.h_ = nullptr;
  }
  return *this;
}

Connection::~Connection() {
  if (h_) sqlite3_close_v2(h_);
}

Result<Connection> Connection::open(const std::string& path, int flags) {
  sqlite3* h = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &h, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle carrying the message, which is closed below;
    // without one only the code's generic text is left.
    std::string msg = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
    ErrorText e = sqlite_error(h, rc, msg);
    if (h) sqlite3_close_v2(h);
    return e;
  }
  sqlite3_extended_result_codes(h, 0);
  return Connection(h);
}

std::string Connection::errmsg() const { return h_ ? sqlite3_errmsg(h_) : "database is closed"; }

Status Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a NUL-terminated string, which a string_view does not promise.
  std::string s(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(h_, s.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    return sqlite_error(h_, rc, msg);
  }
  return ok_status();
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* s = nullptr;
  // The explicit length lets a view without a terminator be compiled; only the first statement is
  // compiled, and empty or comment-only text succeeds with a null statement.
  int rc = sqlite3_prepare_v2(h_, sql.data(), static_cast<int>(sql.size()), &s, nullptr);
  if (rc != SQLITE_OK) {
    if (s) sqlite3_finalize(s);
    return sqlite_error(h_, rc, errmsg());
  }
  return Statement(h_, s);
}

Status Connection::close() {
  if (!h_) return ok_status();
  // sqlite3_close fails, for instance while statements are unfinalized; the error is taken first,
  // then close_v2 releases the handle anyway, so the connection ends closed either way.
  int rc = sqlite3_close(h_);
  if (rc != SQLITE_OK) {
    ErrorText e = sqlite_error(h_, rc, errmsg());
    sqlite3_close_v2(h_);
    h_ = nullptr;
    return e;
  }
  h_ = nullptr;
  return ok_status();
}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    if (s_) sqlite3_finalize(s_);
    db_ = o.db_;
    s_ = o.s_;
    o.s_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  if (s_) sqlite3_finalize(s_);
}

Status Statement::check(int rc) {
  if (rc == SQLITE_OK) return ok_status();
  return sqlite_error(db_, rc, sqlite3_errmsg(db_));
}

Status Statement::bind(int index, int64_t v) { return check(sqlite3_bind_int64(s_, index, v)); }

Status Statement::bind(int index, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end right after the call.
  return check(sqlite3_bind_text64(s_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind(int index, const std::optional<std::string>& v) {
  return v ? bind(index, std::string_view(*v)) : bind_null(index);
}

Status Statement::bind(int index, const std::optional<int64_t>& v) {
  return v ? bind(index, *v) : bind_null(index);
}

Status Statement::bind_null(int index) { return check(sqlite3_bind_null(s_, index)); }

Result<bool> Statement::step() {
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The message is read before the reset, and the reset lets the statement be stepped or bound
  // again after the failure.
  std::string msg = sqlite3_errmsg(db_);
  ErrorText e = sqlite_error(db_, rc, msg);
  sqlite3_reset(s_);
  return e;
}

Status Statement::run() {
  while (true) {
    TRY_ASSIGN(bool row, step());
    if (!row) return ok_status();
  }
}

Status Statement::reset() {
  // Reset's result, which repeats the last step's error, is ignored; clearing the bindings makes a
  // reused statement send NULL for any parameter not bound again.
  sqlite3_reset(s_);
  sqlite3_clear_bindings(s_);
  return ok_status();
}

std::string Statement::column_text(int col) const {
  // The text is fetched before its byte count, and the count keeps embedded NUL bytes; a NULL
  // value reads as an empty string.
  const unsigned char* t = sqlite3_column_text(s_, col);
  int n = sqlite3_column_bytes(s_, col);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(n)) : std::string();
}

std::optional<std::string> Statement::column_opt_text(int col) const {
  if (column_is_null(col)) return std::nullopt;
  return column_text(col);
}

std::optional<int64_t> Statement::column_opt_int64(int col) const {
  if (column_is_null(col)) return std::nullopt;
  return column_int64(col);
}

namespace {

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

ErrorText invalid_column_type(sqlite3_stmt* s, int col) {
  const char* name = sqlite3_column_name(s, col);
  return make_error(std::string("Invalid column type ") +
                    storage_class_name(sqlite3_column_type(s, col)) +
                    " at index: " + std::to_string(col) + ", name: " + (name ? name : ""));
}

}  // namespace

Result<int64_t> Statement::get_int64(int col) const {
  // No conversion is made: an integer stored as text, a REAL such as 3.0, or a NULL fails.
  if (sqlite3_column_type(s_, col) != SQLITE_INTEGER) return invalid_column_type(s_, col);
  return column_int64(col);
}

Result<std::string> Statement::get_text(int col) const {
  if (sqlite3_column_type(s_, col) != SQLITE_TEXT) return invalid_column_type(s_, col);
  return column_text(col);
}

Result<std::optional<int64_t>> Statement::get_opt_int64(int col) const {
  if (column_is_null(col)) return std::optional<int64_t>();
  TRY_ASSIGN(int64_t v, get_int64(col));
  return std::optional<int64_t>(v);
}

Result<std::optional<std::string>> Statement::get_opt_text(int col) const {
  if (column_is_null(col)) return std::optional<std::string>();
  TRY_ASSIGN(std::string v, get_text(col));
  return std::optional<std::string>(std::move(v));
}

Result<Transaction> Transaction::begin(Connection& c, TxMode mode) {
  // IMMEDIATE takes the write lock at BEGIN, so another writer shows up here as a Busy error
  // rather than at the first write.
  TRY(c.exec(mode == TxMode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
  return Transaction(c);
}

Status Transaction::commit() {
  if (done_) return make_error("transaction already finished");
  auto st = c_->exec("COMMIT");
  if (!st.ok()) {
    rollback();
    return st;
  }
  done_ = true;
  return ok_status();
}

void Transaction::rollback() {
  if (done_) return;
  // Marked done first, so the destructor never tries again; a failed ROLLBACK is ignored.
  done_ = true;
  // Only an open transaction is rolled back (a failed COMMIT may already
  // have ended it).
  if (!c_->autocommit()) (void)c_->exec("ROLLBACK");
}

}  // namespace penmoor::db
