// A small RAII layer over SQLite's C API for the durable store: one
// connection, its statements prepared once and reused, and every failure
// returned as a code and a message instead of thrown.
//
//   Query q = db.query(kCompanyByID);  // prepared on first use, then reused
//   q.bind(1, id);
//   if (!q.next()) return q.failed() ? readError(q) : ErrNotFound;
//
// The C API rather than SQLiteCpp: SQLiteCpp reports every failure by
// throwing, while this program's errors are values; and the store needs
// calls it does not wrap (collations, extended result codes, per-statement
// messages), so the wrapper would be bypassed half the time anyway.
//
// Not safe for concurrent use: the owner serialises every call.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace brindlow::repository::sqlite {

// One use of a prepared statement: binds, steps and reads columns, and
// resets the statement (bindings cleared) when it goes out of scope, so an
// idle statement holds no read lock. Binding and stepping failures are
// kept: after the first one, next() returns false and failed() is true.
class Query {
 public:
  Query() = default;
  Query(sqlite3_stmt* stmt, int code, std::string message);
  Query(Query&& other) noexcept;
  Query& operator=(Query&&) = delete;
  Query(const Query&) = delete;
  ~Query();

  // Parameters count from 1, as in SQLite.
  Query& bind(int index, int64_t value);
  Query& bind(int index, double value);
  Query& bind(int index, std::string_view text);
  Query& bind(int index, std::optional<int64_t> value);  // nullopt binds NULL
  Query& bindBlob(int index, std::string_view bytes);

  // Steps once: true when a row is ready to read, false when the statement
  // is done or failed (see failed()).
  bool next();
  // Steps to the end, for statements that return no rows.
  bool run();

  bool failed() const { return code_ != SQLITE_OK && code_ != SQLITE_ROW && code_ != SQLITE_DONE; }
  // The extended result code of the failure (SQLITE_OK when none).
  int errorCode() const { return failed() ? code_ : SQLITE_OK; }
  const std::string& errorMessage() const { return message_; }

  // Columns of the current row, counting from 0.
  bool isNull(int column) const;
  int64_t int64At(int column) const;
  // SQLite stores a bound NaN as NULL; NULL reads back as NaN.
  double realAt(int column) const;
  std::string textAt(int column) const;
  // The same text in place of `out`'s, reusing its room: for rows read by
  // the thousand.
  void textInto(int column, std::string& out) const;
  // The text without a copy: valid until the next step or column read.
  std::string_view textViewAt(int column) const;
  std::string blobAt(int column) const;  // NULL reads as empty bytes
  std::optional<int64_t> optionalInt64At(int column) const;

 private:
  void fail(int code);

  sqlite3_stmt* stmt_ = nullptr;
  int code_ = SQLITE_OK;
  std::string message_;
};

class Connection {
 public:
  // Opens (or creates, with `create`) the file. Never null: check
  // openCode() / openMessage() for the outcome.
  static std::unique_ptr<Connection> open(const std::string& path, bool create);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  int openCode() const { return openCode_; }
  const std::string& openMessage() const { return openMessage_; }
  sqlite3* handle() const { return db_; }
  const std::string& path() const { return path_; }

  // The statement of `sql`, prepared the first time and kept: `sql` must be
  // a string with static storage, whose address is the cache key. One Query
  // of a statement at a time: a second would reset the first.
  Query query(const char* sql);
  // Runs statements that return no rows, separated by semicolons, without
  // keeping them (schema steps, pragmas at opening). The message on failure.
  std::optional<std::string> exec(const char* sql);
  // Rows changed by the last INSERT, UPDATE or DELETE, not counting those
  // changed by foreign key actions or triggers.
  int64_t changes() const;
  bool inTransaction() const;
  // The connection's last error message.
  std::string lastMessage() const;

 private:
  Connection() = default;

  sqlite3* db_ = nullptr;
  std::string path_;
  int openCode_ = SQLITE_OK;
  std::string openMessage_;
  struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  std::unordered_map<const char*, std::unique_ptr<sqlite3_stmt, Finalize>> statements_;
};

// The message for an SQLite result code ("database or disk is full").
std::string describeCode(int code);

}  // namespace brindlow::repository::sqlite
