#include "repository/sqlite_schema.h"

#include <fmt/format.h>

#include <iterator>

namespace brindlow::repository::sqlite {
namespace {

// Version 1, the first schema.
//
// Times are UTC instants in integer nanoseconds since the Unix epoch (the
// resolution of Time, so a typed time reads back exactly); an open
// session's end_ns is NULL. Identifiers are AUTOINCREMENT, so one that was
// deleted is never handed out again. The foreign keys carry the store's
// delete rules, so they hold for any writer of the file: a company with
// assignments, an assignment with tasks and a task with sessions cannot go
// (NO ACTION: checked at the end of the statement, which then fails with
// SQLITE_CONSTRAINT_FOREIGNKEY; RESTRICT would fail it as a trigger does),
// an assignment takes its sessions with it (CASCADE), and an invoice has no
// key at all because it outlives its assignment; a trigger checks its
// assignment at insertion instead.
//
// hourly_rate and total_amount have no declared type: a column declared
// REAL stores -0.0 as the integer 0 and gives back 0.0, and the caller's
// value must come back as it went in. SQLite stores a NaN as NULL, which
// reads back as NaN.
//
// No collation is named in the schema: the case-folded orders use the
// `fold` collation in their queries only, so the file stays readable and
// writable by tools that do not have it.
constexpr const char kVersion1[] = R"sql(
CREATE TABLE companies (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  address TEXT NOT NULL,
  contact_email TEXT NOT NULL,
  contact_phone TEXT NOT NULL,
  hourly_rate,
  created_at_ns INTEGER NOT NULL
);
CREATE TABLE assignments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id INTEGER NOT NULL REFERENCES companies (id) ON DELETE NO ACTION,
  name TEXT NOT NULL,
  description TEXT NOT NULL,
  hourly_rate,
  status TEXT NOT NULL,
  created_at_ns INTEGER NOT NULL
);
CREATE INDEX assignments_by_company ON assignments (company_id, created_at_ns);
CREATE TABLE tasks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  assignment_id INTEGER NOT NULL REFERENCES assignments (id) ON DELETE NO ACTION,
  number INTEGER NOT NULL CHECK (number >= 1),
  name TEXT NOT NULL,
  UNIQUE (assignment_id, number)
);
CREATE TABLE work_sessions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  assignment_id INTEGER NOT NULL REFERENCES assignments (id) ON DELETE CASCADE,
  task_id INTEGER NOT NULL REFERENCES tasks (id) ON DELETE NO ACTION,
  task_description TEXT NOT NULL,
  start_ns INTEGER NOT NULL,
  end_ns INTEGER,
  duration_minutes REAL NOT NULL,
  CHECK (end_ns IS NOT NULL OR duration_minutes = 0)
);
CREATE INDEX work_sessions_by_assignment ON work_sessions (assignment_id, start_ns);
CREATE INDEX work_sessions_by_task ON work_sessions (task_id);
CREATE TABLE invoices (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  assignment_id INTEGER NOT NULL,
  invoice_number TEXT NOT NULL UNIQUE,
  total_amount,
  generated_at_ns INTEGER NOT NULL
);
CREATE TRIGGER invoices_name_an_assignment BEFORE INSERT ON invoices
WHEN NOT EXISTS (SELECT 1 FROM assignments WHERE id = NEW.assignment_id)
BEGIN
  SELECT RAISE(ABORT, 'invoice names a missing assignment');
END;
)sql";

// Version 2: running totals, so that the main screen costs the size of
// what it shows, not of the assignment's years of sessions.
//
// Every task and assignment keeps the minutes of its closed sessions in
// closed_minutes, kept by the triggers below in the same transaction as the
// change: a session recorded closed, or stopped, adds its minutes; any
// other change of a session's task, assignment, end or length, and its
// removal (also by the cascade of its assignment), sums the totals it
// counted in afresh, so they never drift from a plain sum (the rule of the
// memory store's totals). "UPDATE OF" keeps a task's rename, which rewrites
// its sessions' descriptions, from summing anything.
//
// The indexes now hold the end and the length, so those sums read index
// entries alone: through an index of the id only, each session cost a seek
// into the table, on a page of its own, since sessions are recorded among
// those of every other assignment. The assignment's index orders equal
// starts by id, so the newest-first list still reads it in order.
constexpr const char kVersion2[] = R"sql(
ALTER TABLE tasks ADD COLUMN closed_minutes REAL NOT NULL DEFAULT 0;
ALTER TABLE assignments ADD COLUMN closed_minutes REAL NOT NULL DEFAULT 0;
DROP INDEX work_sessions_by_assignment;
CREATE INDEX work_sessions_by_assignment
  ON work_sessions (assignment_id, start_ns, id, end_ns, duration_minutes);
DROP INDEX work_sessions_by_task;
CREATE INDEX work_sessions_by_task ON work_sessions (task_id, end_ns, duration_minutes);
UPDATE tasks SET closed_minutes = (SELECT total(duration_minutes) FROM work_sessions
  WHERE task_id = tasks.id AND end_ns IS NOT NULL);
UPDATE assignments SET closed_minutes = (SELECT total(duration_minutes) FROM work_sessions
  WHERE assignment_id = assignments.id AND end_ns IS NOT NULL);

CREATE TRIGGER work_sessions_add_closed AFTER INSERT ON work_sessions
WHEN NEW.end_ns IS NOT NULL
BEGIN
  UPDATE tasks SET closed_minutes = closed_minutes + NEW.duration_minutes WHERE id = NEW.task_id;
  UPDATE assignments SET closed_minutes = closed_minutes + NEW.duration_minutes
    WHERE id = NEW.assignment_id;
END;

CREATE TRIGGER work_sessions_add_stopped
AFTER UPDATE OF task_id, assignment_id, end_ns, duration_minutes ON work_sessions
WHEN OLD.end_ns IS NULL AND NEW.end_ns IS NOT NULL
  AND OLD.task_id = NEW.task_id AND OLD.assignment_id = NEW.assignment_id
BEGIN
  UPDATE tasks SET closed_minutes = closed_minutes + NEW.duration_minutes WHERE id = NEW.task_id;
  UPDATE assignments SET closed_minutes = closed_minutes + NEW.duration_minutes
    WHERE id = NEW.assignment_id;
END;

CREATE TRIGGER work_sessions_sum_changed
AFTER UPDATE OF task_id, assignment_id, end_ns, duration_minutes ON work_sessions
WHEN NOT (OLD.end_ns IS NULL AND NEW.end_ns IS NOT NULL
  AND OLD.task_id = NEW.task_id AND OLD.assignment_id = NEW.assignment_id)
BEGIN
  UPDATE tasks SET closed_minutes = (SELECT total(duration_minutes) FROM work_sessions
    WHERE task_id = tasks.id AND end_ns IS NOT NULL) WHERE id IN (OLD.task_id, NEW.task_id);
  UPDATE assignments SET closed_minutes = (SELECT total(duration_minutes) FROM work_sessions
    WHERE assignment_id = assignments.id AND end_ns IS NOT NULL)
    WHERE id IN (OLD.assignment_id, NEW.assignment_id);
END;

CREATE TRIGGER work_sessions_sum_removed AFTER DELETE ON work_sessions
BEGIN
  UPDATE tasks SET closed_minutes = (SELECT total(duration_minutes) FROM work_sessions
    WHERE task_id = tasks.id AND end_ns IS NOT NULL) WHERE id = OLD.task_id;
  UPDATE assignments SET closed_minutes = (SELECT total(duration_minutes) FROM work_sessions
    WHERE assignment_id = assignments.id AND end_ns IS NOT NULL) WHERE id = OLD.assignment_id;
END;
)sql";

// Version 3: issued invoices are kept as issued, and the time they bill
// is locked.
//
// An invoice keeps its date, its client, its period and its lines as
// printed, its totals, its download's file name and the PDF's bytes, so
// that it reads back the same whatever changes later. Money is exact:
// quantities, prices and the VAT percentage as integer ten-thousandths,
// amounts as the decimal text of whole øre (a product of two typed figures
// can exceed 64 bits). An invoice recorded before this version has no
// lines and no PDF (pdf NULL); its total is its recorded total_amount to
// the øre, and its date the day it was recorded.
//
// A credit note is an invoice whose credit_note_for names the invoice it
// cancels, which then names it in cancelled_by. It needs no live
// assignment: an assignment whose invoice billed no time may be gone.
//
// A session billed by an invoice has a row in billed_sessions, keyed by
// the session, until the invoice is cancelled: the key refuses a second
// invoice of it. The marks live in a table of their own, not in the
// sessions' rows, because an assignment's sessions lie scattered over the
// file among every other assignment's: marking 10,000 of them in place
// rewrote (and logged, and synced) a page each. The triggers refuse any
// change of a billed session's time or task, and its removal (also by its
// assignment's cascade), for any writer of the file; the store checks
// first, to name the invoice.
constexpr const char kVersion3[] = R"sql(
ALTER TABLE invoices ADD COLUMN invoice_date_ns INTEGER NOT NULL DEFAULT 0;
UPDATE invoices SET invoice_date_ns = generated_at_ns;
ALTER TABLE invoices ADD COLUMN client_name TEXT NOT NULL DEFAULT '';
ALTER TABLE invoices ADD COLUMN client_address TEXT NOT NULL DEFAULT '';
ALTER TABLE invoices ADD COLUMN client_email TEXT NOT NULL DEFAULT '';
ALTER TABLE invoices ADD COLUMN client_phone TEXT NOT NULL DEFAULT '';
ALTER TABLE invoices ADD COLUMN period TEXT NOT NULL DEFAULT '';
ALTER TABLE invoices ADD COLUMN mvg_percent_e4 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE invoices ADD COLUMN subtotal_ore TEXT NOT NULL DEFAULT '0';
ALTER TABLE invoices ADD COLUMN vat_ore TEXT NOT NULL DEFAULT '0';
ALTER TABLE invoices ADD COLUMN total_ore TEXT NOT NULL DEFAULT '0';
UPDATE invoices SET total_ore = coalesce(CAST(CAST(round(total_amount * 100) AS INTEGER) AS TEXT), '0');
ALTER TABLE invoices ADD COLUMN file_name TEXT NOT NULL DEFAULT '';
ALTER TABLE invoices ADD COLUMN pdf BLOB;
ALTER TABLE invoices ADD COLUMN credit_note_for INTEGER REFERENCES invoices (id);
ALTER TABLE invoices ADD COLUMN cancelled_by INTEGER REFERENCES invoices (id);
CREATE INDEX invoices_by_date ON invoices (invoice_date_ns, id);
CREATE INDEX invoices_by_assignment ON invoices (assignment_id, invoice_date_ns, id);

CREATE TABLE invoice_lines (
  invoice_id INTEGER NOT NULL REFERENCES invoices (id),
  position INTEGER NOT NULL,
  description TEXT NOT NULL,
  quantity_e4 INTEGER NOT NULL,
  unit TEXT NOT NULL,
  price_e4 INTEGER NOT NULL,
  amount_ore TEXT NOT NULL,
  PRIMARY KEY (invoice_id, position)
) WITHOUT ROWID;

CREATE TABLE billed_sessions (
  session_id INTEGER PRIMARY KEY,
  invoice_id INTEGER NOT NULL REFERENCES invoices (id),
  assignment_id INTEGER NOT NULL
);
CREATE INDEX billed_sessions_by_invoice ON billed_sessions (invoice_id);
CREATE INDEX billed_sessions_by_assignment ON billed_sessions (assignment_id);

DROP TRIGGER invoices_name_an_assignment;
CREATE TRIGGER invoices_name_an_assignment BEFORE INSERT ON invoices
WHEN NEW.credit_note_for IS NULL AND NOT EXISTS (SELECT 1 FROM assignments WHERE id = NEW.assignment_id)
BEGIN
  SELECT RAISE(ABORT, 'invoice names a missing assignment');
END;

CREATE TRIGGER work_sessions_billed_stay BEFORE DELETE ON work_sessions
WHEN EXISTS (SELECT 1 FROM billed_sessions WHERE session_id = OLD.id)
BEGIN
  SELECT RAISE(ABORT, 'the session is on an invoice');
END;

CREATE TRIGGER work_sessions_billed_unchanged
BEFORE UPDATE OF assignment_id, task_id, start_ns, end_ns, duration_minutes ON work_sessions
WHEN EXISTS (SELECT 1 FROM billed_sessions WHERE session_id = OLD.id)
BEGIN
  SELECT RAISE(ABORT, 'the session is on an invoice');
END;
)sql";

// Version 4: a note per session, the user's own words about the work.
constexpr const char kVersion4[] = R"sql(
ALTER TABLE work_sessions ADD COLUMN note TEXT NOT NULL DEFAULT '';
)sql";

// Version 5: login sessions, kept under the hash of their token (never
// the token itself, so a copy of the file opens no session), with the times
// that decide their expiry.
constexpr const char kVersion5[] = R"sql(
CREATE TABLE login_sessions (
  token_hash TEXT PRIMARY KEY,
  created_ns INTEGER NOT NULL,
  last_seen_ns INTEGER NOT NULL
) WITHOUT ROWID;
)sql";

// Version 6: the open sessions in an index of their own. One timer runs in
// the whole program, so every main screen asks for it and every start
// checks for it; the partial index holds none or one entry (a file from
// before the rule may hold a few), so both are a lookup, not a scan of the
// years of closed sessions.
constexpr const char kVersion6[] = R"sql(
CREATE INDEX work_sessions_open ON work_sessions (start_ns) WHERE end_ns IS NULL;
)sql";

// Version 7: sessions by start across every assignment, for the week and
// month reports and their exports: a range of starts is a range of the
// index, not a scan of the years of sessions. The id breaks ties so equal
// starts come out in one order.
constexpr const char kVersion7[] = R"sql(
CREATE INDEX work_sessions_by_start ON work_sessions (start_ns, id);
)sql";

// Version 8: what the settings page saved, kept across restarts (one row,
// the JSON object of the configuration keys it sets).
constexpr const char kVersion8[] = R"sql(
CREATE TABLE saved_settings (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  json TEXT NOT NULL
);
)sql";

// Version 9: the index of starts holds each session's end and assignment
// too, so the week chart's thousands of sessions before the shown week (their
// times alone) are read from the index, without a seek into the table each.
constexpr const char kVersion9[] = R"sql(
DROP INDEX work_sessions_by_start;
CREATE INDEX work_sessions_by_start ON work_sessions (start_ns, id, end_ns, assignment_id);
)sql";

// Version 10: each assignment's closed minutes per hour of start (UTC hours
// since the epoch, rounded down), so that a day's total on the main
// screen reads at most some 25 rows and the partial hours at its ends,
// not every session of the day: the timer adds sessions to one day by the
// hundred. Kept by triggers in the same transaction as the change, as the
// totals of version 2 are: a session recorded closed, or stopped in place,
// adds its minutes to its hour; any other change of its assignment, start,
// end or length, and its removal, sums the hours it counted in afresh
// from the assignment's index. An hour without closed sessions has no row.
// ((x + 1) / h - 1 rounds a negative x down without leaving 64 bits.)
#define HOUR_OF(x) "(CASE WHEN " x " >= 0 THEN " x " / 3600000000000 ELSE (" x " + 1) / 3600000000000 - 1 END)"
#define RESUM_HOUR(a, s)                                                                                 \
  "DELETE FROM closed_minutes_by_hour WHERE assignment_id = " a " AND hour = " HOUR_OF(s) ";"          \
  " INSERT INTO closed_minutes_by_hour (assignment_id, hour, minutes)"                                  \
  " SELECT " a ", " HOUR_OF(s) ", total(duration_minutes) FROM work_sessions"                          \
  " WHERE assignment_id = " a " AND start_ns >= " HOUR_OF(s) " * 3600000000000"                         \
  " AND start_ns < (" HOUR_OF(s) " + 1) * 3600000000000 AND end_ns IS NOT NULL HAVING count(*) > 0;"
#define ADD_TO_HOUR                                                                                      \
  "INSERT INTO closed_minutes_by_hour (assignment_id, hour, minutes)"                                   \
  " VALUES (NEW.assignment_id, " HOUR_OF("NEW.start_ns") ", NEW.duration_minutes)"                     \
  " ON CONFLICT (assignment_id, hour) DO UPDATE SET minutes = minutes + excluded.minutes;"
constexpr const char kVersion10[] =
    "CREATE TABLE closed_minutes_by_hour ("
    " assignment_id INTEGER NOT NULL, hour INTEGER NOT NULL, minutes REAL NOT NULL,"
    " PRIMARY KEY (assignment_id, hour)) WITHOUT ROWID;"
    " INSERT INTO closed_minutes_by_hour (assignment_id, hour, minutes)"
    " SELECT assignment_id, " HOUR_OF("start_ns") ", total(duration_minutes) FROM work_sessions"
    " WHERE end_ns IS NOT NULL GROUP BY 1, 2;"
    " CREATE TRIGGER hours_add_closed AFTER INSERT ON work_sessions WHEN NEW.end_ns IS NOT NULL"
    " BEGIN " ADD_TO_HOUR " END;"
    " CREATE TRIGGER hours_add_stopped"
    " AFTER UPDATE OF assignment_id, start_ns, end_ns, duration_minutes ON work_sessions"
    " WHEN OLD.end_ns IS NULL AND NEW.end_ns IS NOT NULL"
    " AND OLD.assignment_id = NEW.assignment_id AND OLD.start_ns = NEW.start_ns"
    " BEGIN " ADD_TO_HOUR " END;"
    " CREATE TRIGGER hours_sum_changed"
    " AFTER UPDATE OF assignment_id, start_ns, end_ns, duration_minutes ON work_sessions"
    " WHEN NOT (OLD.end_ns IS NULL AND NEW.end_ns IS NOT NULL"
    " AND OLD.assignment_id = NEW.assignment_id AND OLD.start_ns = NEW.start_ns)"
    " BEGIN " RESUM_HOUR("OLD.assignment_id", "OLD.start_ns") " " RESUM_HOUR("NEW.assignment_id", "NEW.start_ns")
    " END;"
    " CREATE TRIGGER hours_sum_removed AFTER DELETE ON work_sessions"
    " BEGIN " RESUM_HOUR("OLD.assignment_id", "OLD.start_ns") " END;";
#undef ADD_TO_HOUR
#undef RESUM_HOUR
#undef HOUR_OF

constexpr SchemaStep kSteps[] = {
    {1, kVersion1},
    {2, kVersion2},
    {3, kVersion3},
    {4, kVersion4},
    {5, kVersion5},
    {6, kVersion6},
    {7, kVersion7},
    {8, kVersion8},
    {9, kVersion9},
    {10, kVersion10},
};

}  // namespace

std::span<const SchemaStep> schemaSteps() { return kSteps; }

int latestSchemaVersion() { return std::rbegin(kSteps)->version; }

VersionRead readSchemaVersion(Connection& db) {
  // Not cached: the pragma runs at opening and migration only.
  sqlite3_stmt* stmt = nullptr;
  VersionRead read;
  int rc = sqlite3_prepare_v2(db.handle(), "PRAGMA user_version", -1, &stmt, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    read.version = sqlite3_column_int(stmt, 0);
  } else {
    read.failure = db.lastMessage();
  }
  sqlite3_finalize(stmt);
  return read;
}

namespace {

// True when the file holds any table, index, view or trigger.
bool holdsSchema(Connection& db, std::string& failure) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db.handle(), "SELECT count(*) FROM sqlite_schema", -1, &stmt, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  const bool holds = rc == SQLITE_ROW && sqlite3_column_int(stmt, 0) > 0;
  if (rc != SQLITE_ROW) failure = db.lastMessage();
  sqlite3_finalize(stmt);
  return holds;
}

Error migrationError(const Connection& db, int version, const std::string& cause) {
  return Error::New(fmt::format("Could not upgrade the database {} to schema version {}: {}",
                                db.path(), version, cause));
}

}  // namespace

std::optional<std::string> schemaRefusal(Connection& db, int known) {
  const VersionRead read = readSchemaVersion(db);
  if (!read.failure.empty()) return read.failure;
  if (read.version > known) {
    return fmt::format("its schema version {} is newer than this program knows ({})", read.version,
                       known);
  }
  if (read.version > 0) return std::nullopt;
  std::string failure;
  if (holdsSchema(db, failure)) return "it holds tables of another program (schema version 0)";
  if (!failure.empty()) return failure;
  return std::nullopt;
}

Error migrateSchema(Connection& db, std::span<const SchemaStep> steps) {
  const int known = steps.empty() ? 0 : steps.back().version;
  if (auto refusal = schemaRefusal(db, known)) {
    return Error::New(fmt::format("Cannot use the database {}: {}", db.path(), *refusal));
  }
  const int from = readSchemaVersion(db).version;
  for (const SchemaStep& step : steps) {
    if (step.version <= from) continue;
    if (auto failure = db.exec("BEGIN IMMEDIATE")) return migrationError(db, step.version, *failure);
    std::optional<std::string> failure = db.exec(step.sql);
    if (!failure) {
      // The pragma takes no parameters; the number is ours, not the file's.
      const std::string setVersion = fmt::format("PRAGMA user_version = {}", step.version);
      failure = db.exec(setVersion.c_str());
    }
    if (!failure) failure = db.exec("COMMIT");
    if (failure) {
      if (db.inTransaction()) (void)db.exec("ROLLBACK");
      return migrationError(db, step.version, *failure);
    }
  }
  return Error();
}

}  // namespace brindlow::repository::sqlite
