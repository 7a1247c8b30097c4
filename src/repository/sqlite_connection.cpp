/*
 * Wraps SQLite's C interface in a Connection, which owns the database handle and its prepared
 * statements, and a Query, which borrows one statement for a single use. A caller gets a Query
 * from Connection::query, binds its parameters, then steps it with next or run and reads the
 * columns of the current row. Errors are not thrown: the first one stays in the Query and turns
 * later binds and steps into no-ops, so a chain of calls needs one check at its end. A Query must
 * be gone before its Connection is.
 */
#include "repository/sqlite_connection.h"

#include <limits>
#include <utility>

namespace brindlow::repository::sqlite {

Query::Query(sqlite3_stmt* stmt, int code, std::string message)
    : stmt_(stmt), code_(code), message_(std::move(message)) {}

// The emptied source skips its destructor's reset, which would otherwise rewind the statement
// under its new owner.
Query::Query(Query&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      code_(other.code_),
      message_(std::move(other.message_)) {}

// Resets rather than finalises, since the connection keeps the statement for reuse. The reset also
// ends the statement's hold on its read transaction, and clearing matters because a reset alone
// leaves the old bindings in place.
Query::~Query() {
  if (stmt_ == nullptr) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

// The message is copied now because the next call on the connection may replace it. Without a
// statement there is no connection to ask, so the code's general text serves.
void Query::fail(int code) {
  if (failed()) return;  // keep the first failure
  code_ = code;
  message_ = stmt_ ? sqlite3_errmsg(sqlite3_db_handle(stmt_)) : describeCode(code);
}

Query& Query::bind(int index, int64_t value) {
  if (failed()) return *this;
  if (int rc = sqlite3_bind_int64(stmt_, index, value); rc != SQLITE_OK) fail(rc);
  return *this;
}

Query& Query::bind(int index, double value) {
  if (failed()) return *this;
  if (int rc = sqlite3_bind_double(stmt_, index, value); rc != SQLITE_OK) fail(rc);
  return *this;
}

Query& Query::bind(int index, std::string_view text) {
  if (failed()) return *this;
  // SQLITE_TRANSIENT: SQLite copies the text, so the caller's buffer may go.
  // A data() of an empty view may be null, which would bind NULL: never pass it.
  static const char kEmpty[] = "";
  const char* data = text.empty() ? kEmpty : text.data();
  // SQLite takes the length as an int; a larger size could turn negative in the cast, which SQLite
  // reads as "up to the first NUL".
  if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    fail(SQLITE_TOOBIG);
    return *this;
  }
  int rc = sqlite3_bind_text(stmt_, index, data, static_cast<int>(text.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) fail(rc);
  return *this;
}

Query& Query::bindBlob(int index, std::string_view bytes) {
  if (failed()) return *this;
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    fail(SQLITE_TOOBIG);
    return *this;
  }
  // A zero-length blob, not NULL, for empty bytes.
  int rc = bytes.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                         : sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()),
                                             SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) fail(rc);
  return *this;
}

Query& Query::bind(int index, std::optional<int64_t> value) {
  if (value) return bind(index, *value);
  if (failed()) return *this;
  if (int rc = sqlite3_bind_null(stmt_, index); rc != SQLITE_OK) fail(rc);
  return *this;
}

bool Query::next() {
  // Stepping a finished statement again would make SQLite restart it, running a write twice, so
  // the end is remembered.
  if (failed() || code_ == SQLITE_DONE) return false;
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
    code_ = rc;
    return rc == SQLITE_ROW;
  }
  fail(rc);
  return false;
}

bool Query::run() {
  while (next()) {
  }
  return !failed();
}

bool Query::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

int64_t Query::int64At(int column) const { return sqlite3_column_int64(stmt_, column); }

double Query::realAt(int column) const {
  // SQLite would read NULL as 0.0; NaN keeps it apart from a real zero.
  if (isNull(column)) return std::numeric_limits<double>::quiet_NaN();
  return sqlite3_column_double(stmt_, column);
}

std::string Query::blobAt(int column) const {
  // Blob first, then its length: the order SQLite asks for.
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  return bytes ? std::string(bytes, static_cast<size_t>(size)) : std::string();
}

std::string Query::textAt(int column) const {
  // Text first, then its length: the order SQLite asks for.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  return text ? std::string(text, static_cast<size_t>(size)) : std::string();
}

// Reuses the capacity of `out`, which saves allocations when many rows are read into one string.
void Query::textInto(int column, std::string& out) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  if (text) {
    out.assign(text, static_cast<size_t>(size));
  } else {
    out.clear();
  }
}

// The view points into SQLite's own memory: it holds only until the next step, the end of the
// Query or a type conversion of the same column.
std::string_view Query::textViewAt(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  return text ? std::string_view(text, static_cast<size_t>(size)) : std::string_view();
}

std::optional<int64_t> Query::optionalInt64At(int column) const {
  if (isNull(column)) return std::nullopt;
  return int64At(column);
}

// Never returns null: a failed open still gives a Connection, so callers must check openCode
// before using it.
std::unique_ptr<Connection> Connection::open(const std::string& path, bool create) {
  std::unique_ptr<Connection> c(new Connection());
  c->path_ = path;
  // One connection used by one thread at a time (the store's mutex), so
  // SQLite's own per-connection mutex is not needed.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  if (create) flags |= SQLITE_OPEN_CREATE;
  c->openCode_ = sqlite3_open_v2(path.c_str(), &c->db_, flags, nullptr);
  if (c->openCode_ != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails; it carries the detailed message,
    // and the destructor still has to close it.
    c->openMessage_ = c->db_ ? sqlite3_errmsg(c->db_) : describeCode(c->openCode_);
    return c;
  }
  sqlite3_extended_result_codes(c->db_, 1);
  return c;
}

Connection::~Connection() {
  // sqlite3_close refuses with SQLITE_BUSY while statements remain, which would leak the handle.
  statements_.clear();  // every statement finalised before the close
  if (db_) sqlite3_close(db_);
}

// Prepares each statement once and lends it out again later. Two live Querys for the same sql
// would share one cursor and its bindings, so the first must be gone before the second is asked
// for. A failed prepare is not kept, so the next call tries again.
Query Connection::query(const char* sql) {
  auto found = statements_.find(sql);
  if (found == statements_.end()) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
      std::string message = sqlite3_errmsg(db_);
      sqlite3_finalize(stmt);
      return Query(nullptr, rc, std::move(message));
    }
    found = statements_.emplace(sql, std::unique_ptr<sqlite3_stmt, Finalize>(stmt)).first;
  }
  return Query(found->second.get(), SQLITE_OK, std::string());
}

// Runs one or more statements separated by semicolons, discarding rows and stopping at the first
// error. Returns nothing on success, else the cause.
std::optional<std::string> Connection::exec(const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return std::nullopt;
  std::string text = message ? message : describeCode(rc);
  sqlite3_free(message);
  return text;
}

int64_t Connection::changes() const { return sqlite3_changes64(db_); }

// SQLite turns autocommit off from BEGIN to COMMIT or ROLLBACK. Some errors, such as a full disk,
// can roll back on their own, so this asks SQLite for the actual state.
bool Connection::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::string Connection::lastMessage() const { return sqlite3_errmsg(db_); }

std::string describeCode(int code) { return sqlite3_errstr(code); }

}  // namespace brindlow::repository::sqlite
