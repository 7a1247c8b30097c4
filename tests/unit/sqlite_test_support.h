// Helpers for the SQLite store's own tests: files read as bytes, a second
// connection that works on a store's file directly, and a text picture of
// everything a store holds.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "repository/repository.h"
#include "repository/sqlite.h"
#include "repository/sqlite_connection.h"
#include "store_fixture.h"

namespace brindlow::repository {

inline std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A connection of its own to a file, as another program would open it.
class OtherConnection {
 public:
  explicit OtherConnection(const std::filesystem::path& path)
      : db_(sqlite::Connection::open(path.string(), /*create=*/true)) {
    EXPECT_EQ(db_->openCode(), SQLITE_OK) << db_->openMessage();
  }
  // Fails the test when the statements fail.
  void exec(const char* sql) {
    if (auto failure = db_->exec(sql)) ADD_FAILURE() << sql << ": " << *failure;
  }
  // The failure message of statements expected to fail, or nothing.
  std::optional<std::string> tryExec(const char* sql) { return db_->exec(sql); }
  // The first column of the first row as an integer.
  int64_t number(const char* sql) {
    sqlite::Query q = db_->query(sql);
    EXPECT_TRUE(q.next()) << sql << ": " << q.errorMessage();
    return q.failed() ? 0 : q.int64At(0);
  }
  std::string text(const char* sql) {
    sqlite::Query q = db_->query(sql);
    EXPECT_TRUE(q.next()) << sql << ": " << q.errorMessage();
    return q.failed() ? "" : q.textAt(0);
  }
  sqlite::Connection& connection() { return *db_; }

 private:
  std::unique_ptr<sqlite::Connection> db_;
};

// Opens and migrates the store in `path`; fails the test and returns null
// when either fails.
inline std::unique_ptr<SqliteRepository> openMigrated(const std::filesystem::path& path, const Clock& clock,
                                                      const SqliteOptions& options = {}) {
  Result<std::unique_ptr<SqliteRepository>> opened = OpenSqliteRepository(path.string(), clock, options);
  EXPECT_TRUE(opened.ok()) << opened.error().text();
  if (!opened.ok()) return nullptr;
  if (Error err = opened.value()->Migrate()) {
    ADD_FAILURE() << err.text();
    return nullptr;
  }
  return std::move(opened).value();
}

// Every record that the interface can show, times as wall-clock
// nanoseconds, with the next invoice number of 5 March 2025 for the
// invoices (which no operation lists). Two stores with equal pictures hold
// the same records, as far as any caller can tell.
std::string picture(Repository& repo);

}  // namespace brindlow::repository
