// The floor for a timer start+stop cycle on the durable store: plain SQLite,
// one connection and one thread, committing the two single-row transactions
// of a cycle as the store does, with its statements and pragmas, and nothing
// else (no HTTP, no reads for a page, no lock). The file gets the store's
// own schema and the timer benchmark's records: 20 companies, one
// assignment, 40 tasks and 2,000 closed sessions.
//
//   sqlite_commit_baseline --db build/bench/commit-baseline.db [--seconds 5]
//
// A cycle: BEGIN IMMEDIATE; INSERT of an open session RETURNING id; COMMIT;
// then BEGIN IMMEDIATE; SELECT of its times; UPDATE of its end and length;
// COMMIT. WAL, synchronous=FULL, foreign_keys=ON: every COMMIT waits for
// its fsync, so on the same disk as the program's file this is the machine's
// durable-commit limit for that work. The file is made anew on every run.
//
// Prints one JSON object: cycles per second, the median and 99th percentile
// cycle in ms, the number of cycles.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "repository/sqlite_schema.h"

namespace {

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: sqlite_commit_baseline --db FILE [--seconds S]\n");
  std::exit(2);
}

[[noreturn]] void die(sqlite3* db, const char* what) {
  std::fprintf(stderr, "sqlite_commit_baseline: %s: %s\n", what, db ? sqlite3_errmsg(db) : "");
  std::exit(1);
}

void exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite_commit_baseline: %s: %s\n", sql, message ? message : "");
    std::exit(1);
  }
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) die(db, sql);
  return stmt;
}

// Steps to the end; the first column of the first row when there is one.
int64_t run(sqlite3* db, sqlite3_stmt* stmt) {
  int64_t first = 0;
  int rc;
  bool seen = false;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (!seen) first = sqlite3_column_int64(stmt, 0);
    seen = true;
  }
  if (rc != SQLITE_DONE) die(db, sqlite3_sql(stmt));
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  return first;
}

int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

constexpr int64_t kNanosPerMinute = 60'000'000'000;
constexpr int kTasks = 40;
constexpr int kSessions = 2000;

// The timer benchmark's records, in one transaction.
void seed(sqlite3* db) {
  exec(db, "BEGIN");
  for (const auto& step : brindlow::repository::sqlite::schemaSteps()) exec(db, step.sql);
  const std::string version =
      "PRAGMA user_version = " + std::to_string(brindlow::repository::sqlite::latestSchemaVersion());
  exec(db, version.c_str());
  const int64_t now = nowNanos();
  sqlite3_stmt* company = prepare(db,
      "INSERT INTO companies (name, address, contact_email, contact_phone, hourly_rate, created_at_ns)"
      " VALUES (?1, 'Vegurin 1', 'a@b.example', '+298 100000', 600.0, ?2)");
  for (int c = 1; c <= 20; ++c) {
    const std::string name = "Kunda " + std::to_string(c) + " Sp/f";
    sqlite3_bind_text(company, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(company, 2, now);
    run(db, company);
  }
  sqlite3_finalize(company);
  exec(db, "INSERT INTO assignments (company_id, name, description, hourly_rate, status, created_at_ns)"
           " VALUES (1, 'Nýggj heimasíða', 'Greining', 0, 'active', 0)");
  sqlite3_stmt* task = prepare(db, "INSERT INTO tasks (assignment_id, number, name) VALUES (1, ?1, ?2)");
  for (int t = 1; t <= kTasks; ++t) {
    const std::string name = "Uppgáva " + std::to_string(t) + ": greining og menning";
    sqlite3_bind_int(task, 1, t);
    sqlite3_bind_text(task, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    run(db, task);
  }
  sqlite3_finalize(task);
  sqlite3_stmt* session = prepare(db,
      "INSERT INTO work_sessions (assignment_id, task_id, task_description, start_ns, end_ns,"
      " duration_minutes) VALUES (1, ?1, ?2, ?3, ?4, 45.0)");
  for (int i = 0; i < kSessions; ++i) {
    const int t = i % kTasks + 1;
    const std::string description = std::to_string(t) + " - Uppgáva " + std::to_string(t) + ": greining og menning";
    const int64_t start = now - (int64_t{1} + i / 8) * 24 * 60 * kNanosPerMinute + (i % 8) * 60 * kNanosPerMinute;
    sqlite3_bind_int(session, 1, t);
    sqlite3_bind_text(session, 2, description.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(session, 3, start);
    sqlite3_bind_int64(session, 4, start + 45 * kNanosPerMinute);
    run(db, session);
  }
  sqlite3_finalize(session);
  exec(db, "COMMIT");
}

}  // namespace

int main(int argc, char** argv) {
  const char* file = nullptr;
  double seconds = 5;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 >= argc) usage();
    const char* name = argv[i];
    const char* value = argv[++i];
    if (!std::strcmp(name, "--db")) file = value;
    else if (!std::strcmp(name, "--seconds")) seconds = std::atof(value);
    else usage();
  }
  if (!file || seconds <= 0) usage();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(std::string(file) + suffix);

  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    die(db, file);
  }
  // The store's pragmas (OpenSqliteRepository).
  exec(db, "PRAGMA journal_mode = WAL");
  exec(db, "PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON");
  seed(db);

  // The store's statements (SqliteRepository::InsertWorkSession and
  // StopWorkSession), each prepared once as the store keeps them.
  sqlite3_stmt* begin = prepare(db, "BEGIN IMMEDIATE");
  sqlite3_stmt* commit = prepare(db, "COMMIT");
  sqlite3_stmt* insert = prepare(db,
      "INSERT INTO work_sessions (assignment_id, task_id, task_description, start_ns, end_ns,"
      " duration_minutes) VALUES (?1, ?2, ?3, ?4, ?5, ?6) RETURNING id");
  // The one-timer check after the insert: no other session open.
  sqlite3_stmt* otherOpen = prepare(db,
      "SELECT task_description FROM work_sessions WHERE end_ns IS NULL AND id <> ?1"
      " ORDER BY start_ns, id LIMIT 1");
  sqlite3_stmt* times = prepare(db, "SELECT start_ns, end_ns FROM work_sessions WHERE id = ?1");
  sqlite3_stmt* stop = prepare(db, "UPDATE work_sessions SET end_ns = ?2, duration_minutes = ?3 WHERE id = ?1");

  using Clock = std::chrono::steady_clock;
  std::vector<double> ms;
  const auto from = Clock::now();
  int task = 0;
  while (std::chrono::duration<double>(Clock::now() - from).count() < seconds) {
    const auto t0 = Clock::now();
    task = task % kTasks + 1;
    const std::string description = std::to_string(task) + " - Uppgáva " + std::to_string(task) + ": greining og menning";
    run(db, begin);
    sqlite3_bind_int64(insert, 1, 1);
    sqlite3_bind_int64(insert, 2, task);
    sqlite3_bind_text(insert, 3, description.c_str(), static_cast<int>(description.size()), SQLITE_TRANSIENT);
    const int64_t start = nowNanos();
    sqlite3_bind_int64(insert, 4, start);
    sqlite3_bind_null(insert, 5);
    sqlite3_bind_double(insert, 6, 0.0);
    const int64_t id = run(db, insert);
    sqlite3_bind_int64(otherOpen, 1, id);
    run(db, otherOpen);
    run(db, commit);

    run(db, begin);
    sqlite3_bind_int64(times, 1, id);
    run(db, times);
    const int64_t end = nowNanos();
    sqlite3_bind_int64(stop, 1, id);
    sqlite3_bind_int64(stop, 2, end);
    sqlite3_bind_double(stop, 3, static_cast<double>(end - start) / static_cast<double>(kNanosPerMinute));
    run(db, stop);
    if (sqlite3_changes(db) != 1) die(db, "the stop changed no row");
    run(db, commit);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - from).count();
  for (sqlite3_stmt* s : {begin, commit, insert, otherOpen, times, stop}) sqlite3_finalize(s);
  sqlite3_close(db);

  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  std::printf("{\"cycles_per_s\": %.1f, \"median_ms\": %.4f, \"p99_ms\": %.4f, \"cycles\": %zu}\n",
              static_cast<double>(ms.size()) / elapsed, sorted[sorted.size() / 2],
              sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)], ms.size());
  return 0;
}
