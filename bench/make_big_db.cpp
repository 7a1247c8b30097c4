// Makes, once, a durable store's file of years of records for the big-file
// benchmarks of `make bench`: N closed sessions over the five years before
// today in 20 companies and 200 assignments (10 a company) of 20 tasks
// each, and an invoice per assignment and 30 days of its span.
//
//   make_big_db --sessions 1000000 --out build/bench/big-1000000.db
//
// The schema is the store's own: the file is created with
// OpenSqliteRepository and Migrate, then closed and filled with plain SQL in
// large transactions (no fsync, no journal) for speed. A file already there
// whose schema is the store's current one and that holds the asked-for
// counts is kept; any other is made anew, under a temporary name until it
// is complete.
//
// Assignment 1 (company 1) is the largest: 1 % of the sessions (10,000 of a
// million), spread over all five years. The others share the rest evenly,
// each over a span of one to three years. Sessions go in in start order
// across assignments, as they would have been recorded, each on its
// assignment's tasks in turn, 15 to 120 whole minutes long.
//
// Prints one JSON object: the file, whether it was made now, the seconds it
// took, its size, and the company, assignment and session count of the
// largest assignment.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "clock.h"
#include "repository/sqlite.h"
#include "repository/sqlite_schema.h"

namespace {

constexpr int kCompanies = 20;
constexpr int kAssignments = 200;
constexpr int kTasksPerAssignment = 20;
constexpr int64_t kDay = 24 * 3600;
constexpr int64_t kYears = 5;
constexpr int64_t kSpanDays = kYears * 365 + 1;
constexpr int64_t kNanos = 1'000'000'000;

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: make_big_db --sessions N --out FILE\n");
  std::exit(2);
}

[[noreturn]] void die(const std::string& what, sqlite3* db = nullptr) {
  std::fprintf(stderr, "make_big_db: %s%s%s\n", what.c_str(), db ? ": " : "", db ? sqlite3_errmsg(db) : "");
  std::exit(1);
}

void exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) die(sql, db);
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) die(sql, db);
  return stmt;
}

void runOnce(sqlite3* db, sqlite3_stmt* stmt) {
  if (sqlite3_step(stmt) != SQLITE_DONE) die(sqlite3_sql(stmt), db);
  sqlite3_reset(stmt);
}

int64_t countOf(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  int64_t n = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    n = sqlite3_column_int64(stmt, 0);
  }
  sqlite3_finalize(stmt);
  return n;
}

// Every table, index and trigger of the file, as SQL.
std::string schemaText(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  std::string text;
  if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL ORDER BY type, name", -1, &stmt,
                         nullptr) != SQLITE_OK) {
    return "";
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    text += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    text += ";\n";
  }
  sqlite3_finalize(stmt);
  return text;
}

void removeFile(const std::string& file) {
  for (const char* suffix : {"", "-wal", "-shm", ".lock"}) std::filesystem::remove(file + suffix);
}

// Opens (creating it) and migrates the store's file, then closes it.
void createWithTheStore(const std::string& file) {
  auto opened = brindlow::repository::OpenSqliteRepository(file, brindlow::systemClock());
  if (!opened.ok()) die(opened.error().text());
  if (brindlow::Error err = opened.value()->Migrate()) die(err.text());
}

// The schema that the store gives a new file.
std::string currentSchema(const std::string& scratch) {
  removeFile(scratch);
  createWithTheStore(scratch);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(scratch.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) die(scratch, db);
  std::string text = schemaText(db);
  sqlite3_close(db);
  removeFile(scratch);
  return text;
}

// A file made by this tool with the store's current schema and these counts.
bool usable(const std::string& file, int64_t sessions, const std::string& schema) {
  if (!std::filesystem::exists(file)) return false;
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            countOf(db, "PRAGMA user_version") == brindlow::repository::sqlite::latestSchemaVersion() &&
            schemaText(db) == schema &&
            countOf(db, "SELECT count(*) FROM companies") == kCompanies &&
            countOf(db, "SELECT count(*) FROM assignments") == kAssignments &&
            countOf(db, "SELECT count(*) FROM tasks") == kAssignments * kTasksPerAssignment &&
            countOf(db, "SELECT count(*) FROM work_sessions") == sessions;
  sqlite3_close(db);
  return ok;
}

// A small deterministic generator, so every build makes the same file.
struct Random {
  uint64_t state;
  uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  int64_t below(int64_t n) { return static_cast<int64_t>(next() % static_cast<uint64_t>(n)); }
};

struct AssignmentPlan {
  int64_t companyID = 0;
  int64_t firstDay = 0;  // seconds since the epoch, midnight UTC
  int64_t days = 0;
  int64_t sessions = 0;
  std::vector<int64_t> taskIDs;
};

struct SessionRow {
  int64_t start;  // seconds since the epoch
  int32_t assignment;
  int32_t k;  // the session's number within its assignment
};

std::string dateText(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return text;
}

void fill(sqlite3* db, int64_t sessions) {
  const int64_t today = std::time(nullptr) / kDay * kDay;
  const int64_t first = today - kSpanDays * kDay;
  Random random{0x9e3779b97f4a7c15ULL};

  std::vector<AssignmentPlan> plans(kAssignments);
  const int64_t largest = std::max<int64_t>(1, sessions / 100);
  int64_t left = sessions - largest;
  for (int a = 0; a < kAssignments; ++a) {
    AssignmentPlan& p = plans[a];
    p.companyID = a % kCompanies + 1;
    if (a == 0) {
      p.firstDay = first;
      p.days = kSpanDays;
      p.sessions = largest;
    } else {
      p.days = 365 + random.below(2 * 365 + 1);
      p.firstDay = first + random.below(kSpanDays - p.days + 1) * kDay;
      p.sessions = left / (kAssignments - a);
      left -= p.sessions;
    }
  }

  exec(db, "BEGIN");
  sqlite3_stmt* company = prepare(db,
      "INSERT INTO companies (name, address, contact_email, contact_phone, hourly_rate, created_at_ns)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  for (int c = 1; c <= kCompanies; ++c) {
    char name[64], address[64], email[64], phone[32];
    std::snprintf(name, sizeof name, "Kunda %02d Sp/f", c);
    std::snprintf(address, sizeof address, "Vegurin %d, FO-100 Tórshavn", c);
    std::snprintf(email, sizeof email, "bokhald%d@kunda.example", c);
    std::snprintf(phone, sizeof phone, "+298 %d", 100000 + c);
    sqlite3_bind_text(company, 1, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(company, 2, address, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(company, 3, email, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(company, 4, phone, -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(company, 5, 550.0 + 25 * c);
    sqlite3_bind_int64(company, 6, (first - 30 * kDay) * kNanos);
    runOnce(db, company);
  }
  sqlite3_finalize(company);

  sqlite3_stmt* assignment = prepare(db,
      "INSERT INTO assignments (company_id, name, description, hourly_rate, status, created_at_ns)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  sqlite3_stmt* task = prepare(db, "INSERT INTO tasks (assignment_id, number, name) VALUES (?1, ?2, ?3)");
  for (int a = 0; a < kAssignments; ++a) {
    AssignmentPlan& p = plans[a];
    const std::string name = "Verkætlan " + std::to_string(a + 1) + ": nýggj heimasíða og bókhaldsskipan";
    const bool ended = p.firstDay + p.days * kDay < today - 90 * kDay;
    sqlite3_bind_int64(assignment, 1, p.companyID);
    sqlite3_bind_text(assignment, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(assignment, 3, "Greining, skipan og menning av nýggjari heimasíðu", -1, SQLITE_STATIC);
    sqlite3_bind_double(assignment, 4, a % 3 == 0 ? 0.0 : 600.0 + a);
    sqlite3_bind_text(assignment, 5, ended ? "archived" : "active", -1, SQLITE_STATIC);
    sqlite3_bind_int64(assignment, 6, (p.firstDay - kDay) * kNanos);
    runOnce(db, assignment);
    const int64_t assignmentID = sqlite3_last_insert_rowid(db);
    if (assignmentID != a + 1) die("assignments are not numbered from 1");
    for (int t = 1; t <= kTasksPerAssignment; ++t) {
      const std::string taskName = "Uppgáva " + std::to_string(t) + ": greining og menning";
      sqlite3_bind_int64(task, 1, assignmentID);
      sqlite3_bind_int(task, 2, t);
      sqlite3_bind_text(task, 3, taskName.c_str(), -1, SQLITE_TRANSIENT);
      runOnce(db, task);
      p.taskIDs.push_back(sqlite3_last_insert_rowid(db));
    }
  }
  sqlite3_finalize(assignment);
  sqlite3_finalize(task);

  // Every session's start, then all of them in start order.
  std::vector<SessionRow> rows;
  rows.reserve(static_cast<size_t>(sessions));
  for (int a = 0; a < kAssignments; ++a) {
    const AssignmentPlan& p = plans[a];
    const int64_t spanMinutes = p.days * 24 * 60;
    for (int64_t k = 0; k < p.sessions; ++k) {
      const int64_t minute = spanMinutes * k / p.sessions;
      rows.push_back({p.firstDay + minute * 60, static_cast<int32_t>(a), static_cast<int32_t>(k)});
    }
  }
  std::sort(rows.begin(), rows.end(), [](const SessionRow& x, const SessionRow& y) {
    return x.start != y.start ? x.start < y.start : x.assignment < y.assignment;
  });
  sqlite3_stmt* session = prepare(db,
      "INSERT INTO work_sessions (assignment_id, task_id, task_description, start_ns, end_ns,"
      " duration_minutes) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  std::vector<std::string> descriptions;
  for (int t = 1; t <= kTasksPerAssignment; ++t) {
    descriptions.push_back(std::to_string(t) + " - Uppgáva " + std::to_string(t) + ": greining og menning");
  }
  int64_t written = 0;
  for (const SessionRow& r : rows) {
    const AssignmentPlan& p = plans[r.assignment];
    const int t = r.k % kTasksPerAssignment;
    const int64_t minutes = 15 + (int64_t{r.k} * 37) % 106;
    sqlite3_bind_int64(session, 1, r.assignment + 1);
    sqlite3_bind_int64(session, 2, p.taskIDs[t]);
    sqlite3_bind_text(session, 3, descriptions[t].c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(session, 4, r.start * kNanos);
    sqlite3_bind_int64(session, 5, (r.start + minutes * 60) * kNanos);
    sqlite3_bind_double(session, 6, static_cast<double>(minutes));
    runOnce(db, session);
    if (++written % 200000 == 0) {
      exec(db, "COMMIT");
      exec(db, "BEGIN");
    }
  }
  sqlite3_finalize(session);

  // An invoice per assignment for every 30 days of its span, numbered by
  // the day it was made, as NextInvoiceNumber proposes them.
  sqlite3_stmt* invoice = prepare(db,
      "INSERT INTO invoices (assignment_id, invoice_number, total_amount, generated_at_ns)"
      " VALUES (?1, ?2, ?3, ?4)");
  std::map<std::string, int> perDay;
  std::vector<std::pair<int64_t, int>> invoices;  // when, assignment
  for (int a = 0; a < kAssignments; ++a) {
    for (int64_t d = 30; d <= plans[a].days && plans[a].firstDay + d * kDay < today; d += 30) {
      invoices.emplace_back(plans[a].firstDay + d * kDay + 10 * 3600, a);
    }
  }
  std::sort(invoices.begin(), invoices.end());
  for (const auto& [when, a] : invoices) {
    const std::string day = dateText(when);
    const std::string number = day + "_" + std::to_string(++perDay[day]);
    sqlite3_bind_int64(invoice, 1, a + 1);
    sqlite3_bind_text(invoice, 2, number.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(invoice, 3, 12500.0 + a);
    sqlite3_bind_int64(invoice, 4, when * kNanos);
    runOnce(db, invoice);
  }
  sqlite3_finalize(invoice);
  exec(db, "COMMIT");
}

}  // namespace

int main(int argc, char** argv) {
  int64_t sessions = 0;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 >= argc) usage();
    const char* name = argv[i];
    const char* value = argv[++i];
    if (!std::strcmp(name, "--sessions")) sessions = std::atoll(value);
    else if (!std::strcmp(name, "--out")) out = value;
    else usage();
  }
  if (sessions < kAssignments || out.empty()) usage();

  const auto t0 = std::chrono::steady_clock::now();
  const std::string schema = currentSchema(out + ".schema");
  const bool build = !usable(out, sessions, schema);
  if (build) {
    removeFile(out);
    const std::string temp = out + ".building";
    removeFile(temp);
    createWithTheStore(temp);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) die(temp, db);
    // Speed over safety while filling: a build that fails is thrown away.
    exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA foreign_keys = ON;"
             " PRAGMA cache_size = -262144");
    fill(db, sessions);
    // The store's journal mode, kept in the file.
    exec(db, "PRAGMA journal_mode = WAL");
    if (sqlite3_close(db) != SQLITE_OK) die("closing " + temp);
    std::filesystem::rename(temp, out);
    removeFile(temp);
    if (!usable(out, sessions, schema)) die(out + " is not what was asked for after building it");
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("{\"file\": \"%s\", \"built\": %s, \"seconds\": %.2f, \"bytes\": %ju,"
              " \"largest\": {\"company_id\": 1, \"assignment_id\": 1, \"sessions\": %jd}}\n",
              out.c_str(), build ? "true" : "false", seconds,
              static_cast<uintmax_t>(std::filesystem::file_size(out)),
              static_cast<intmax_t>(std::max<int64_t>(1, sessions / 100)));
  return 0;
}
