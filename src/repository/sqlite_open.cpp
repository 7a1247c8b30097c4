// OpenSqliteRepository: the checks that make an unusable file fail at
// start with one clear line, before anything is written to it.
#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "repository/case_fold.h"
#include "repository/sqlite.h"
#include "repository/sqlite_connection.h"
#include "repository/sqlite_schema.h"

namespace brindlow::repository {
namespace {

using sqlite::Connection;

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The `fold` collation: the memory store's case-insensitive order, the
// simple lower-case mapping compared byte by byte. The fold maps each code
// point on its own and ASCII to ASCII, so a common ASCII prefix is folded
// in place; only the rest from the first other byte is folded into keys.
// (Every main screen sorts the companies: most names are ASCII.)
int compareFolded(void*, int sizeA, const void* a, int sizeB, const void* b) {
  std::string_view textA(static_cast<const char*>(a), static_cast<size_t>(sizeA));
  std::string_view textB(static_cast<const char*>(b), static_cast<size_t>(sizeB));
  size_t i = 0;
  for (; i < textA.size() && i < textB.size(); ++i) {
    const char ca = textA[i];
    const char cb = textB[i];
    if ((ca & 0x80) != 0 || (cb & 0x80) != 0) break;
    const char la = asciiLower(ca);
    const char lb = asciiLower(cb);
    if (la != lb) return la < lb ? -1 : 1;
  }
  textA.remove_prefix(i);
  textB.remove_prefix(i);
  if (textA.empty() || textB.empty()) return textA.empty() ? (textB.empty() ? 0 : -1) : 1;
  try {
    const int order = foldCase(textA).compare(foldCase(textB));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
  } catch (...) {
    // Out of memory: no exception may cross SQLite's C frames. The order
    // of this one sort is then the bytes'.
    const int order = textA.compare(textB);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
  }
}

// The cause of a failed SQLite call, in the terms of the one-line error.
std::string causeOf(int code, const std::string& message, int systemErrno) {
  const std::string system = systemErrno != 0 ? fmt::format(" ({})", std::strerror(systemErrno)) : "";
  switch (code & 0xff) {
    case SQLITE_NOTADB:
      return "not an SQLite database";
    case SQLITE_CORRUPT:
      return fmt::format("the file is corrupt ({})", message);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "database is locked (another program is using it)";
    case SQLITE_CANTOPEN:
      return "cannot open or create the file" + system;
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return "cannot write to the file" + system;
    case SQLITE_IOERR:
      return "cannot read or write the file" + system;
    case SQLITE_FULL:
      return "cannot write to the file (disk full)";
    default:
      return message;
  }
}

std::string causeOf(const Connection& db, int code, const std::string& message) {
  return causeOf(code, message, sqlite3_system_errno(db.handle()));
}

// Runs a statement that returns at most one row and gives its first column
// as text, or the cause of the failure.
struct Answer {
  std::string text;
  std::string failure;  // empty on success
};
Answer ask(Connection& db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db.handle(), sql, -1, &stmt, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  Answer answer;
  if (rc == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    answer.text = text ? text : "";
  } else if (rc != SQLITE_DONE) {
    answer.failure = causeOf(db, sqlite3_extended_errcode(db.handle()), db.lastMessage());
  }
  sqlite3_finalize(stmt);
  return answer;
}

// The first problem quick_check reports, on one line, or "" for none.
std::string firstProblem(std::string report) {
  if (report == "ok") return "";
  for (char& c : report) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return report;
}

// What every connection of the store needs before its first statement.
int prepareConnection(Connection& db, const SqliteOptions& options) {
  sqlite3_busy_timeout(db.handle(), static_cast<int>(options.busyTimeout.count()));
  return sqlite3_create_collation_v2(db.handle(), "fold", SQLITE_UTF8, nullptr, compareFolded, nullptr);
}

// A connection for the store's reads, to a file that the writer's
// connection has already checked; null when it cannot be had.
std::unique_ptr<Connection> openReader(const std::string& path, const SqliteOptions& options) {
  std::unique_ptr<Connection> db = Connection::open(path, /*create=*/false);
  if (db->openCode() != SQLITE_OK || prepareConnection(*db, options) != SQLITE_OK) return nullptr;
  if (db->exec("PRAGMA query_only = ON")) return nullptr;
  return db;
}

}  // namespace

Result<std::unique_ptr<SqliteRepository>> OpenSqliteRepository(const std::string& path,
                                                               const Clock& clock,
                                                               const SqliteOptions& options) {
  const auto refuse = [&](const std::string& cause) {
    return Error::New(fmt::format("Cannot open the database {}: {}", path, cause));
  };
  // SQLite takes an empty name for a temporary database that vanishes at
  // the close: never what a configuration meant.
  if (path.empty()) return Error::New("Cannot open the database: no file name given");

  const std::filesystem::path file(path);
  if (file.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return refuse(fmt::format("cannot create its folder {}: {}", file.parent_path().string(), ec.message()));
  }

  std::unique_ptr<Connection> db = Connection::open(path, /*create=*/true);
  if (db->openCode() != SQLITE_OK) return refuse(causeOf(*db, db->openCode(), db->openMessage()));
  // SQLite falls back to reading only when the system refuses writing.
  if (sqlite3_db_readonly(db->handle(), "main") == 1) return refuse("cannot write to the file (read-only)");
  if (const int rc = prepareConnection(*db, options); rc != SQLITE_OK) return refuse(causeOf(*db, rc, db->lastMessage()));

  // The first read of the file: it finds a file that is not a database, a
  // damaged header and a lock held by another program.
  if (Answer a = ask(*db, "SELECT count(*) FROM sqlite_schema"); !a.failure.empty()) return refuse(a.failure);
  if (auto refusal = sqlite::schemaRefusal(*db, sqlite::latestSchemaVersion())) return refuse(*refusal);
  Answer check = ask(*db, "PRAGMA quick_check(1)");
  if (!check.failure.empty()) return refuse(check.failure);
  if (std::string problem = firstProblem(check.text); !problem.empty()) {
    return refuse(fmt::format("the file is corrupt (quick_check: {})", problem));
  }

  // Only now is anything written: the journal mode is kept in the file.
  Answer journal = ask(*db, "PRAGMA journal_mode = WAL");
  if (!journal.failure.empty()) return refuse(journal.failure);
  if (journal.text != "wal") return refuse(fmt::format("cannot use a write-ahead log (journal mode {})", journal.text));
  if (auto failure = db->exec("PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON")) return refuse(*failure);
  if (ask(*db, "PRAGMA foreign_keys").text != "1") return refuse("this SQLite has no foreign keys");
  // With a write-ahead log, another program's write transaction lets every
  // read above through and fails each save later: take the write lock once.
  if (auto failure = db->exec("BEGIN IMMEDIATE")) {
    return refuse(causeOf(*db, sqlite3_extended_errcode(db->handle()), *failure));
  }
  (void)db->exec("ROLLBACK");
  if (options.maxPageCount > 0) {
    const std::string limit = fmt::format("PRAGMA max_page_count = {}", options.maxPageCount);
    if (Answer a = ask(*db, limit.c_str()); !a.failure.empty()) return refuse(a.failure);
  }
  auto readers = [path, options] { return openReader(path, options); };
  return std::make_unique<SqliteRepository>(std::move(db), std::move(readers), clock);
}

}  // namespace brindlow::repository
