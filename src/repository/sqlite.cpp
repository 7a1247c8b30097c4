/*
 * Keeps the records of a time-billing application in SQLite. A change takes mu_ and runs on the
 * one writer connection, mostly through writeLocked, which wraps it in a transaction, rolls back
 * on error and moves the generation counters that outdate kept results. A lookup goes through
 * read, which uses the connection ReadTogether has pinned to the thread, else one from the reader
 * pool, else the writer's under mu_. Rows become records by column position, so a SELECT list and
 * its reading function change together. Starts of running timers are held in openStarts_, changed
 * under mu_ after the commit.
 */
#include "repository/sqlite.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "repository/duration.h"
#include "repository/sqlite_connection.h"
#include "repository/sqlite_schema.h"

namespace brindlow::repository {

using sqlite::Query;

namespace {

// Each statement's text has one address, the key under which the
// connection keeps it prepared.

constexpr const char kBegin[] = "BEGIN IMMEDIATE";
constexpr const char kCommit[] = "COMMIT";
constexpr const char kRollback[] = "ROLLBACK";

// RETURNING hands back the new id as a result row of the INSERT itself, so the caller steps once
// for the row and then runs the statement to its end. The id is not among the columns, so SQLite
// assigns it; the import has statements of its own that name it.
constexpr const char kInsertCompany[] =
    "INSERT INTO companies (name, address, contact_email, contact_phone, hourly_rate, created_at_ns)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6) RETURNING id";
// The order is a contract with companyFrom, which reads by index: id is column 0 and created_at_ns
// column 6. kEveryCompany repeats the order by hand, so a new column has to reach all three.
#define COMPANY_COLUMNS "id, name, address, contact_email, contact_phone, hourly_rate, created_at_ns"
// `fold` is not one of SQLite's built-in collations, so the connection has to define it before
// this statement is prepared. The id settles the order of companies whose names compare equal.
constexpr const char kAllCompanies[] =
    "SELECT " COMPANY_COLUMNS " FROM companies ORDER BY name COLLATE fold, id";
constexpr const char kCompanyByID[] = "SELECT " COMPANY_COLUMNS " FROM companies WHERE id = ?1";
#undef COMPANY_COLUMNS
constexpr const char kUpdateCompany[] =
    "UPDATE companies SET name = ?2, address = ?3, contact_email = ?4, contact_phone = ?5,"
    " hourly_rate = ?6 WHERE id = ?1";
constexpr const char kDeleteCompany[] = "DELETE FROM companies WHERE id = ?1";
constexpr const char kCompanyName[] = "SELECT name FROM companies WHERE id = ?1";

// An assignment's CompanyName is its company's current name, joined in on
// every read rather than copied, so a rename cannot miss one.
#define SELECT_ASSIGNMENTS                                                                  \
  "SELECT a.id, a.company_id, c.name, a.name, a.description, a.hourly_rate, a.status,"     \
  " a.created_at_ns FROM assignments a JOIN companies c ON c.id = a.company_id"
constexpr const char kInsertAssignment[] =
    "INSERT INTO assignments (company_id, name, description, hourly_rate, status, created_at_ns)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6) RETURNING id";
constexpr const char kAssignmentByID[] = SELECT_ASSIGNMENTS " WHERE a.id = ?1";
constexpr const char kAssignmentsByCompany[] =
    SELECT_ASSIGNMENTS " WHERE a.company_id = ?1 ORDER BY a.created_at_ns DESC, a.id DESC";
constexpr const char kActiveAssignments[] =
    SELECT_ASSIGNMENTS " WHERE a.status = 'active'"
    " ORDER BY c.name COLLATE fold, a.name COLLATE fold, a.id";
#undef SELECT_ASSIGNMENTS
// An empty ?5 keeps the stored status, so a caller that edits just the name or the rate can leave
// it blank. The company is not among the columns: an assignment stays with the one it was inserted
// under.
constexpr const char kUpdateAssignment[] =
    "UPDATE assignments SET name = ?2, description = ?3, hourly_rate = ?4,"
    " status = CASE WHEN ?5 = '' THEN status ELSE ?5 END WHERE id = ?1";
constexpr const char kDeleteAssignment[] = "DELETE FROM assignments WHERE id = ?1";

// closed_minutes: the minutes of the task's closed sessions, kept by the
// schema's triggers (sqlite_schema.cpp).
#define SELECT_TASKS "SELECT id, assignment_id, number, name, closed_minutes FROM tasks"
constexpr const char kTaskByID[] = SELECT_TASKS " WHERE id = ?1";
constexpr const char kTasksByAssignment[] = SELECT_TASKS " WHERE assignment_id = ?1 ORDER BY number";
#undef SELECT_TASKS
// Reads one kept figure instead of summing sessions. A missing row also tells TotalMinutesForTask
// that there is no such task, where a sum would give zero for that and for a task without time.
constexpr const char kTaskMinutes[] = "SELECT closed_minutes FROM tasks WHERE id = ?1";
// The aggregate gives one row also for an assignment without tasks.
constexpr const char kInsertTask[] =
    "INSERT INTO tasks (assignment_id, number, name)"
    " SELECT ?1, coalesce(max(number), 0) + 1, ?2 FROM tasks WHERE assignment_id = ?1"
    " RETURNING id, number";
constexpr const char kRenameTask[] = "UPDATE tasks SET name = ?2 WHERE id = ?1 RETURNING number";
// Sessions hold their own copy of the task's label, so a rename has to rewrite it here, or the
// lists and reports would go on showing the old one.
constexpr const char kDescribeSessionsOfTask[] =
    "UPDATE work_sessions SET task_description = ?2 WHERE task_id = ?1";
constexpr const char kDeleteTask[] = "DELETE FROM tasks WHERE id = ?1";

constexpr const char kInsertSession[] =
    "INSERT INTO work_sessions (assignment_id, task_id, task_description, start_ns, end_ns,"
    " duration_minutes, note) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) RETURNING id";
// Column 1 is null while the timer runs. Stopping and closing read it first, in the same
// transaction, because kStopSession has no condition of its own and would overwrite a recorded
// end.
constexpr const char kSessionTimes[] = "SELECT start_ns, end_ns FROM work_sessions WHERE id = ?1";
constexpr const char kStopSession[] =
    "UPDATE work_sessions SET end_ns = ?2, duration_minutes = ?3 WHERE id = ?1";
// Does not touch assignment_id: an edit can move a session to another task but leaves it under the
// assignment it was recorded for.
constexpr const char kUpdateSession[] =
    "UPDATE work_sessions SET task_id = ?2, task_description = ?3, start_ns = ?4, end_ns = ?5,"
    " duration_minutes = ?6, note = ?7 WHERE id = ?1";
// Both read the partial index of open sessions (schema version 6), which
// holds none or one entry: the running timer costs a lookup, not a scan.
constexpr const char kEarliestOtherOpen[] =
    "SELECT task_description FROM work_sessions WHERE end_ns IS NULL AND id <> ?1"
    " ORDER BY start_ns, id LIMIT 1";
constexpr const char kDeleteSession[] = "DELETE FROM work_sessions WHERE id = ?1";
// Equal starts newest-inserted first, as the memory store lists them. A
// negative LIMIT is no limit.
#define SELECT_SESSIONS                                                                    \
  "SELECT id, assignment_id, task_id, task_description, start_ns, end_ns, duration_minutes, note," \
  " (SELECT invoice_id FROM billed_sessions WHERE session_id = work_sessions.id) FROM work_sessions"
constexpr const char kOpenSessions[] =
    SELECT_SESSIONS " WHERE end_ns IS NULL ORDER BY start_ns, id";
// The id in the order matters to paging: the pair (start_ns, id) is the cursor from which
// kSessionsBefore goes on, so the two statements must sort alike.
constexpr const char kSessionsByAssignment[] =
    SELECT_SESSIONS " WHERE assignment_id = ?1 ORDER BY start_ns DESC, id DESC LIMIT ?2";
// The row value walks the assignment's index from the cursor down.
constexpr const char kSessionsBefore[] =
    SELECT_SESSIONS " WHERE assignment_id = ?1 AND (start_ns, id) < (?2, ?3)"
    " ORDER BY start_ns DESC, id DESC LIMIT ?4";
constexpr const char kSessionByID[] = SELECT_SESSIONS " WHERE id = ?1";
// The whole hours of the span [?2, ?3) from the kept hourly totals (hours
// ?4 to ?5, which begin at ?6 and end at ?7), the parts of an hour at its
// ends from the assignment's index, which holds the end and the minutes.
// A span inside one hour is all end: ?6 and ?7 are then ?3.
#define CLOSED_MINUTES_FROM_INDEX(from, to)                                                   \
  "(SELECT total(duration_minutes) FROM work_sessions WHERE assignment_id = ?1"               \
  " AND start_ns >= " from " AND start_ns < " to " AND end_ns IS NOT NULL)"
// Three pieces that do not overlap, so that no session counts twice. For 01:30 to 04:15 they are
// 01:30 to 02:00 from the index, the hours 2 and 3 from the totals, and 04:00 to 04:15 from the
// index. total() gives 0.0 rather than null over no rows, which keeps the sum a number when a
// piece is empty.
constexpr const char kClosedMinutesStartingIn[] =
    "SELECT " CLOSED_MINUTES_FROM_INDEX("?2", "?6")
    " + (SELECT total(minutes) FROM closed_minutes_by_hour WHERE assignment_id = ?1 AND hour >= ?4 AND hour < ?5)"
    " + " CLOSED_MINUTES_FROM_INDEX("?7", "?3");
#undef CLOSED_MINUTES_FROM_INDEX
// The sessions that start before ?2 (the end, or the largest number for an
// open session) and end after ?4: read from the assignment's index alone,
// which holds the end, from ?2 down.
constexpr const char kOverlappingSessions[] =
    SELECT_SESSIONS " WHERE assignment_id = ?1 AND start_ns < ?2 AND id <> ?3"
    " AND (end_ns IS NULL OR (end_ns > start_ns AND end_ns > ?4))"
    " ORDER BY start_ns DESC, id DESC LIMIT ?5";
#undef SELECT_SESSIONS
// The order of kSessionsByAssignment; the assignment's index holds the
// end, so only the finished rows are read from the table.
constexpr const char kUnbilledSessions[] =
    "SELECT id, task_id, start_ns, duration_minutes, task_description FROM work_sessions"
    " WHERE assignment_id = ?1 AND end_ns IS NOT NULL"
    " AND NOT EXISTS (SELECT 1 FROM billed_sessions WHERE session_id = work_sessions.id)"
    " ORDER BY start_ns DESC, id DESC";
// Kept by the schema's triggers, as a task's.
constexpr const char kAssignmentMinutes[] = "SELECT closed_minutes FROM assignments WHERE id = ?1";

// The numbers from ?1 up to ?2, both texts compared byte by byte: all that
// begin with a prefix when ?2 is the prefix with its last byte one higher.
constexpr const char kInvoiceNumbersBetween[] =
    "SELECT invoice_number FROM invoices WHERE invoice_number >= ?1 AND invoice_number < ?2";
// insertInvoiceLocked binds by these parameter numbers, which follow the column list. cancelled_by
// is not named and is left to its default; subtotal, VAT and total go in as text, because they may
// need more than 64 bits.
constexpr const char kInsertInvoice[] =
    "INSERT INTO invoices (assignment_id, invoice_number, total_amount, generated_at_ns,"
    " invoice_date_ns, client_name, client_address, client_email, client_phone, period,"
    " mvg_percent_e4, subtotal_ore, vat_ore, total_ore, file_name, pdf, credit_note_for)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17) RETURNING id";
constexpr const char kInsertInvoiceLine[] =
    "INSERT INTO invoice_lines (invoice_id, position, description, quantity_e4, unit, price_e4,"
    " amount_ore) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
// Marks, in one statement, the sessions whose identifiers ?1 lists as a
// JSON array, of those only the finished ones of the invoice's assignment;
// one billed already fails the key of billed_sessions.
constexpr const char kMarkSessions[] =
    "INSERT INTO billed_sessions (session_id, invoice_id, assignment_id)"
    " SELECT id, ?2, assignment_id FROM work_sessions WHERE id IN (SELECT value FROM json_each(?1))"
    " AND assignment_id = ?3 AND end_ns IS NOT NULL";
// Removing the marks is what frees the sessions for a new invoice, since being billed is nothing
// more than having a row in billed_sessions.
constexpr const char kUnmarkSessions[] = "DELETE FROM billed_sessions WHERE invoice_id = ?1";
// Two nulls mean an ordinary invoice still in force. The first column is set on a credit note, the
// second on an invoice that a credit note has cancelled.
constexpr const char kInvoiceState[] = "SELECT credit_note_for, cancelled_by FROM invoices WHERE id = ?1";
constexpr const char kCancelInvoice[] = "UPDATE invoices SET cancelled_by = ?2 WHERE id = ?1";
// Eighteen columns, 0 to 17, as invoiceFrom reads them; a statement that also wants the PDF
// appends it as column 18. kEveryInvoice lists the same order by hand.
#define INVOICE_COLUMNS                                                                         \
  "id, assignment_id, invoice_number, total_amount, generated_at_ns, invoice_date_ns,"         \
  " client_name, client_address, client_email, client_phone, period, mvg_percent_e4,"          \
  " subtotal_ore, vat_ore, total_ore, file_name, credit_note_for, cancelled_by"
constexpr const char kInvoiceByID[] = "SELECT " INVOICE_COLUMNS ", pdf FROM invoices WHERE id = ?1";
// ?1 = 0 lists the invoices of all assignments, which relies on no assignment having the
// identifier 0.
constexpr const char kListInvoices[] =
    "SELECT " INVOICE_COLUMNS " FROM invoices WHERE ?1 = 0 OR assignment_id = ?1"
    " ORDER BY invoice_date_ns DESC, id DESC";
#undef INVOICE_COLUMNS
constexpr const char kInvoiceLines[] =
    "SELECT description, quantity_e4, unit, price_e4, amount_ore FROM invoice_lines"
    " WHERE invoice_id = ?1 ORDER BY position";
constexpr const char kSessionsOfInvoice[] =
    "SELECT session_id FROM billed_sessions WHERE invoice_id = ?1 ORDER BY session_id";
constexpr const char kInvoiceNumberTaken[] = "SELECT 1 FROM invoices WHERE invoice_number = ?1";
constexpr const char kHasBilledTime[] = "SELECT 1 FROM billed_sessions WHERE assignment_id = ?1 LIMIT 1";
// A plain BEGIN is deferred in SQLite: it locks nothing itself, and the state seen is fixed by the
// first statement that reads. That suits the readers, while writeLocked asks for the write lock at
// once with BEGIN IMMEDIATE.
constexpr const char kBeginRead[] = "BEGIN";
constexpr const char kSavedSettings[] = "SELECT json FROM saved_settings WHERE id = 1";
constexpr const char kSaveSettings[] = "INSERT OR REPLACE INTO saved_settings (id, json) VALUES (1, ?1)";
// The invoice number of a billed session: of one session, of a task's, of
// an assignment's (listed under it or on its tasks).
constexpr const char kSessionLockedBy[] =
    "SELECT i.invoice_number FROM billed_sessions b JOIN invoices i ON i.id = b.invoice_id"
    " WHERE b.session_id = ?1";
constexpr const char kTaskLockedBy[] =
    "SELECT i.invoice_number FROM work_sessions s JOIN billed_sessions b ON b.session_id = s.id"
    " JOIN invoices i ON i.id = b.invoice_id WHERE s.task_id = ?1 LIMIT 1";
// coalesce turns to the assignment's tasks when no mark is recorded under the assignment itself;
// that second lookup catches a session listed under another assignment but booked on a task of
// this one. When both are null, id = NULL matches no row and the assignment counts as unlocked.
constexpr const char kAssignmentLockedBy[] =
    "SELECT invoice_number FROM invoices WHERE id = coalesce("
    " (SELECT invoice_id FROM billed_sessions WHERE assignment_id = ?1 LIMIT 1),"
    " (SELECT b.invoice_id FROM tasks t JOIN work_sessions s ON s.task_id = t.id"
    "  JOIN billed_sessions b ON b.session_id = s.id WHERE t.assignment_id = ?1 LIMIT 1))";

// The closed sessions of a report, with what they bill at. The rate in
// force is the assignment's, or the company's when the assignment's is 0.
// A range of the index of starts; of one assignment, a range of its own
// index instead, so an export of all its time reads its sessions alone.
#define REPORT_SELECT                                                                                  \
  "SELECT s.id, a.company_id, c.name, s.assignment_id, a.name, s.task_id, s.task_description,"          \
  " s.start_ns, s.end_ns, s.note, CASE WHEN a.hourly_rate = 0 THEN c.hourly_rate ELSE a.hourly_rate END," \
  " coalesce(i.invoice_number, '')"                                                                     \
  " FROM work_sessions s JOIN assignments a ON a.id = s.assignment_id"                                  \
  " JOIN companies c ON c.id = a.company_id LEFT JOIN billed_sessions b ON b.session_id = s.id"    \
  " LEFT JOIN invoices i ON i.id = b.invoice_id"
constexpr const char kReportSessions[] = REPORT_SELECT
    " WHERE s.start_ns >= ?1 AND s.start_ns < ?2 AND s.end_ns IS NOT NULL AND (?3 = 0 OR a.company_id = ?3)"
    " ORDER BY s.start_ns, s.id LIMIT ?4";
// Takes the assignment as ?5, so that ?1 to ?4 mean the same as in kReportSessions and
// bindReportRange can serve both.
constexpr const char kReportSessionsOfAssignment[] = REPORT_SELECT
    " WHERE s.assignment_id = ?5 AND s.start_ns >= ?1 AND s.start_ns < ?2 AND s.end_ns IS NOT NULL"
    " AND (?3 = 0 OR a.company_id = ?3)"
    " ORDER BY s.start_ns, s.id LIMIT ?4";
#undef REPORT_SELECT
// The same rows without the company filter, for a reader: the assignment's
// and company's columns come from kReportAssignments, read once, which
// halves the work of each row.
#define REPORT_ROWS                                                                                    \
  "SELECT s.id, s.assignment_id, s.task_id, s.task_description, s.start_ns, s.end_ns, s.note,"        \
  " coalesce(i.invoice_number, '')"                                                                     \
  " FROM work_sessions s LEFT JOIN billed_sessions b ON b.session_id = s.id"                           \
  " LEFT JOIN invoices i ON i.id = b.invoice_id"
// Here ?3 is the limit, not the company as in kReportSessions, and the form for one assignment
// adds it as ?4. ReportReader::open therefore binds these two statements itself and not through
// bindReportRange.
constexpr const char kReportRows[] = REPORT_ROWS
    " WHERE s.start_ns >= ?1 AND s.start_ns < ?2 AND s.end_ns IS NOT NULL ORDER BY s.start_ns, s.id LIMIT ?3";
constexpr const char kReportRowsOfAssignment[] = REPORT_ROWS
    " WHERE s.assignment_id = ?4 AND s.start_ns >= ?1 AND s.start_ns < ?2 AND s.end_ns IS NOT NULL"
    " ORDER BY s.start_ns, s.id LIMIT ?3";
#undef REPORT_ROWS
// The CASE must agree with the one in REPORT_SELECT, or a report limited to one company would bill
// at another rate than the same sessions in an unlimited one.
constexpr const char kReportAssignments[] =
    "SELECT a.id, a.company_id, c.name, a.name, CASE WHEN a.hourly_rate = 0 THEN c.hourly_rate ELSE a.hourly_rate END"
    " FROM assignments a JOIN companies c ON c.id = a.company_id";
// How many sessions the statements above read (the caller takes at most ?4).
// The foreign keys keep every session's assignment and company there, so
// only a company asked for can drop a row: else the starts of the range
// less its open sessions, from the index of starts and that of open
// sessions alone, which takes a fifth of the time of visiting each row.
constexpr const char kReportCount[] =
    "SELECT (SELECT count(*) FROM work_sessions WHERE start_ns >= ?1 AND start_ns < ?2)"
    " - (SELECT count(*) FROM work_sessions WHERE start_ns >= ?1 AND start_ns < ?2 AND end_ns IS NULL)";
// The inner LIMIT ends the count once ?4 rows are found, so a capped report does not count the
// whole range.
constexpr const char kReportCountOfCompany[] =
    "SELECT count(*) FROM (SELECT 1 FROM work_sessions s JOIN assignments a ON a.id = s.assignment_id"
    " WHERE s.start_ns >= ?1 AND s.start_ns < ?2 AND s.end_ns IS NOT NULL AND a.company_id = ?3 LIMIT ?4)";
// One assignment has one company, so the company filter is a single comparison and not a join;
// when the two do not belong together the count is 0.
constexpr const char kReportCountOfAssignment[] =
    "SELECT count(*) FROM (SELECT 1 FROM work_sessions s"
    " WHERE s.assignment_id = ?5 AND s.start_ns >= ?1 AND s.start_ns < ?2 AND s.end_ns IS NOT NULL"
    " AND (?3 = 0 OR (SELECT company_id FROM assignments WHERE id = ?5) = ?3) LIMIT ?4)";
// The same sessions as figures: no texts but the task's label, no joins but
// the invoice mark; the names come once each from kReportAssignments. The times
// alone of sessions before the detail's start (?6), and of those from it
// their task and invoice too: a query of its own each, so that the first
// reads no mark and no label, which can need a seek each into their tables.
// Each in two forms: for a company or an assignment (?3, ?5), and for all
// of them, without the filters that would be tested on each of thousands
// of rows (a tenth of the statement's time).
#define REPORT_TIMES_RANGE(from, to) \
  " WHERE s.start_ns >= " from " AND s.start_ns < " to " AND s.end_ns IS NOT NULL"
#define REPORT_TIMES_FILTER                                                                     \
  " AND (?3 = 0 OR s.assignment_id IN (SELECT id FROM assignments WHERE company_id = ?3))"      \
  " AND (?5 = 0 OR s.assignment_id = ?5)"
// The upper bound is the earlier of the range's end and the detail's start, and
// REPORT_TIMES_IN_DETAIL begins at the later of the range's start and the detail's start. For days
// 1 to 31 with detail from day 20, the first reads 1 up to 20 and the second 20 up to 31, with no
// session in both. The NULLs hold the places of task and label, so the times are columns 3 and 4
// in either query.
#define REPORT_TIMES_ONLY(filter)                                                      \
  "SELECT s.assignment_id, NULL, NULL, s.start_ns, s.end_ns FROM work_sessions s"      \
  REPORT_TIMES_RANGE("?1", "min(?2, ?6)") filter " ORDER BY s.start_ns, s.id LIMIT ?4"
// The left join keeps unbilled sessions, with a null in column 5. The invoice's identifier is read
// but not its number, so the invoices table is not visited.
#define REPORT_TIMES_IN_DETAIL(filter)                                                       \
  "SELECT s.assignment_id, s.task_id, s.task_description, s.start_ns, s.end_ns, b.invoice_id" \
  " FROM work_sessions s LEFT JOIN billed_sessions b ON b.session_id = s.id"                 \
  REPORT_TIMES_RANGE("max(?1, ?6)", "?2") filter " ORDER BY s.start_ns, s.id LIMIT ?4"
// The OfAll forms lack ?3 and ?5 but leave the other numbers as they are, so readRows can bind ?1,
// ?2, ?4 and ?6 in the same way for all four statements.
constexpr const char kReportTimesOnly[] = REPORT_TIMES_ONLY(REPORT_TIMES_FILTER);
constexpr const char kReportTimesOnlyOfAll[] = REPORT_TIMES_ONLY("");
constexpr const char kReportTimesInDetail[] = REPORT_TIMES_IN_DETAIL(REPORT_TIMES_FILTER);
constexpr const char kReportTimesInDetailOfAll[] = REPORT_TIMES_IN_DETAIL("");
#undef REPORT_TIMES_IN_DETAIL
#undef REPORT_TIMES_ONLY
#undef REPORT_TIMES_FILTER
#undef REPORT_TIMES_RANGE
// Room for the sessions of a few busy months, taken at the first: the list
// of a report grows to thousands, and each step of its growth copies it into
// pages faulted in fresh. Room never written is never touched.
constexpr std::size_t kReportTimesAtFirst = 32768;
// Assignment identifiers below this are looked up by index (a pointer each).
constexpr int64_t kDenseOwnerIDs = 1 << 16;

// Takes the wall reading alone; a steady reading in `t` is lost on the way into the database, and
// openStarts_ keeps it for running timers. Signed 64-bit nanoseconds reach about 292 years to
// either side of the epoch.
int64_t toNanos(const Time& t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.wall().time_since_epoch()).count();
}

Time fromNanos(int64_t nanos) {
  return Time(Time::WallClock::time_point(
      std::chrono::duration_cast<Time::WallClock::duration>(std::chrono::nanoseconds(nanos))));
}

std::optional<int64_t> toNanos(const std::optional<Time>& t) {
  if (!t) return std::nullopt;
  return toNanos(*t);
}

// The whole hours of closed_minutes_by_hour (schema version 10) inside the
// span [from, to) of nanoseconds: hours `first` up to `end`, from
// `startNanos` to `endNanos`. None when the span holds no whole hour (or
// its hours would lie past 64 bits): the span's ends then meet at `to`.
struct WholeHours {
  int64_t first = 0, end = 0;
  int64_t startNanos = 0, endNanos = 0;
};
// Rounds the start up and the end down to whole hours. For 01:30 to 04:15 on the epoch's day,
// floorHour gives 1 and 4, the start's remainder raises 1 to 2, and the result is the hours 2 up
// to 4, bounded by 7,200 and 14,400 seconds in nanoseconds.
WholeHours wholeHoursIn(int64_t from, int64_t to) {
  constexpr int64_t kHour = 3'600'000'000'000;
  // Integer division cuts toward zero, so a negative instant needs its own formula: -1 ns gives 0
  // / kHour - 1 = -1, the hour before the epoch, and exactly one hour before the epoch gives -1 as
  // well.
  const auto floorHour = [](int64_t x) { return x >= 0 ? x / kHour : (x + 1) / kHour - 1; };
  const int64_t first = floorHour(from) + (from % kHour != 0 ? 1 : 0);
  const int64_t end = floorHour(to);
  // Rounding up can pass the last hour that 64 bits of nanoseconds can hold, so the products are
  // taken in 128 bits and compared before they are narrowed.
  const __int128 startNanos = static_cast<__int128>(first) * kHour;
  const __int128 endNanos = static_cast<__int128>(end) * kHour;
  if (first >= end || startNanos > std::numeric_limits<int64_t>::max() ||
      endNanos < std::numeric_limits<int64_t>::min()) {
    // With both bounds at `to`, the first index piece of kClosedMinutesStartingIn covers the whole
    // span, while the hours 0 up to 0 and the piece from `to` to `to` are empty. 01:10 to 01:50
    // comes here, with first 2 and end 1.
    return WholeHours{.first = 0, .end = 0, .startNanos = to, .endNanos = to};
  }
  return WholeHours{.first = first,
                    .end = end,
                    .startNanos = static_cast<int64_t>(startNanos),
                    .endNanos = static_cast<int64_t>(endNanos)};
}

Error saveError(const Query& q) { return Error::New("Could not save: " + q.errorMessage()); }
Error readError(const Query& q) { return Error::New("Could not read: " + q.errorMessage()); }

// An Error is true when it holds one, a Result answers through ok(); the two overloads let
// writeLocked judge either kind of outcome with the same call.
bool succeeded(const Error& e) { return !e; }
template <class T>
bool succeeded(const Result<T>& r) {
  return r.ok();
}

Company companyFrom(const Query& q) {
  return Company{.ID = q.int64At(0),
                 .Name = q.textAt(1),
                 .Address = q.textAt(2),
                 .ContactEmail = q.textAt(3),
                 .ContactPhone = q.textAt(4),
                 .HourlyRate = q.realAt(5),
                 .CreatedAt = fromNanos(q.int64At(6))};
}

Assignment assignmentFrom(const Query& q) {
  return Assignment{.ID = q.int64At(0),
                    .CompanyID = q.int64At(1),
                    .CompanyName = q.textAt(2),
                    .Name = q.textAt(3),
                    .Description = q.textAt(4),
                    .HourlyRate = q.realAt(5),
                    .Status = q.textAt(6),
                    .CreatedAt = fromNanos(q.int64At(7))};
}

// kEveryTask puts 0 in column 4: a snapshot carries no task totals, and the triggers build them
// again as the sessions are imported.
Task taskFrom(const Query& q) {
  return Task{.ID = q.int64At(0),
              .AssignmentID = q.int64At(1),
              .Number = q.int64At(2),
              .Name = q.textAt(3),
              .TotalMinutes = q.realAt(4)};
}

// Two columns carry meaning by being null: no end is a running timer, and no invoice is unbilled
// time. The record shows them as an empty EndTime and as InvoiceID 0.
WorkSession sessionFrom(const Query& q) {
  WorkSession s{.ID = q.int64At(0),
                .AssignmentID = q.int64At(1),
                .TaskID = q.int64At(2),
                .TaskDescription = q.textAt(3),
                .StartTime = fromNanos(q.int64At(4)),
                .EndTime = std::nullopt,
                .DurationMinutes = q.realAt(6),
                .Note = q.textAt(7)};
  if (!q.isNull(5)) s.EndTime = fromNanos(q.int64At(5));
  s.InvoiceID = q.isNull(8) ? 0 : q.int64At(8);
  return s;
}

// Reads the same twelve columns as ReportReader::fillJoined, which fills existing records instead;
// a change to REPORT_SELECT has to reach both.
reports::ReportSession reportSessionFrom(const Query& q) {
  return {.id = q.int64At(0),
          .companyID = q.int64At(1),
          .companyName = q.textAt(2),
          .assignmentID = q.int64At(3),
          .assignmentName = q.textAt(4),
          .taskID = q.int64At(5),
          .taskLabel = q.textAt(6),
          .start = fromNanos(q.int64At(7)),
          .end = fromNanos(q.int64At(8)),
          .note = q.textAt(9),
          .rate = exact::fromDouble(q.realAt(10)),
          .invoiceNumber = q.textAt(11)};
}

// Whole øre beyond 64 bits, as decimal text.
std::string wideText(exact::Wide v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  std::string digits;
  // Digits come off lowest first and are turned round at the end. The value itself is not negated,
  // since the lowest number of a signed type has no positive counterpart; each negative remainder
  // is flipped instead. -125 gives 5, 2, 1 and the sign, read backwards as -125.
  for (; v != 0; v /= 10) {
    const int digit = static_cast<int>(v % 10);
    digits.push_back(static_cast<char>('0' + (digit < 0 ? -digit : digit)));
  }
  if (negative) digits.push_back('-');
  return {digits.rbegin(), digits.rend()};
}

// Stops at the first character that is not a digit and keeps what it has, with no error: an empty
// text gives 0 and 12x gives 12. The columns are expected to hold what wideText wrote.
exact::Wide wideFromText(const std::string& text) {
  exact::Wide v = 0;
  const bool negative = !text.empty() && text[0] == '-';
  for (std::size_t i = negative ? 1 : 0; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') break;
    v = v * 10 + (text[i] - '0');
  }
  return negative ? -v : v;
}

// The columns of INVOICE_COLUMNS; the PDF and the lines are read apart.
Invoice invoiceFrom(const Query& q) {
  Invoice inv;
  inv.ID = q.int64At(0);
  inv.AssignmentID = q.int64At(1);
  inv.InvoiceNumber = q.textAt(2);
  inv.TotalAmount = q.realAt(3);
  inv.GeneratedAt = fromNanos(q.int64At(4));
  inv.InvoiceDate = fromNanos(q.int64At(5));
  inv.ClientName = q.textAt(6);
  inv.ClientAddress = q.textAt(7);
  inv.ClientEmail = q.textAt(8);
  inv.ClientPhone = q.textAt(9);
  inv.Period = q.textAt(10);
  inv.MVGPercent = exact::Decimal{q.int64At(11)};
  inv.Subtotal = exact::Ore{wideFromText(q.textAt(12))};
  inv.VAT = exact::Ore{wideFromText(q.textAt(13))};
  inv.Total = exact::Ore{wideFromText(q.textAt(14))};
  inv.FileName = q.textAt(15);
  // 0 is the record's form of null, for an invoice that is no credit note or is not cancelled;
  // insertInvoiceLocked and orNull turn it back into null.
  inv.CreditNoteFor = q.isNull(16) ? 0 : q.int64At(16);
  inv.CancelledBy = q.isNull(17) ? 0 : q.int64At(17);
  return inv;
}

// Typed figures have at most 12 digits and 4 decimals: they fit 64 bits.
int64_t e4(exact::Decimal d) { return static_cast<int64_t>(d.tenThousandths); }

// next() returns false at the end of the rows and also on an error, so failed() has to be asked
// after the loop; without it a broken read would pass for a shorter list. Rows read before the
// failure are dropped.
template <class Record, class From>
Result<std::vector<Record>> listOf(Query& q, From from) {
  std::vector<Record> list;
  while (q.next()) list.push_back(from(q));
  if (q.failed()) return readError(q);
  return list;
}

// Every row of statement `sql` into `out`, through listOf.
template <class Record, class From>
Error listInto(sqlite::Connection& db, const char* sql, From from, std::vector<Record>& out) {
  Query q = db.query(sql);
  Result<std::vector<Record>> list = listOf<Record>(q, from);
  if (!list.ok()) return list.error();
  out = std::move(list).value();
  return {};
}

// The parameters of the report statements and of their counts.
void bindReportRange(Query& q, const ReportRange& range) {
  q.bind(1, toNanos(range.From)).bind(2, toNanos(range.To)).bind(3, range.CompanyID);
  q.bind(4, range.Limit > 0 ? range.Limit : int64_t{-1});
  // kReportSessions and kReportCountOfCompany have no ?5, and SQLite reports an error for a
  // parameter number that the statement lacks. 0 means that no assignment was asked for.
  if (range.AssignmentID != 0) q.bind(5, range.AssignmentID);
}

}  // namespace

SqliteRepository::SqliteRepository(std::unique_ptr<sqlite::Connection> db, ReaderOpener openReader,
                                   const Clock& clock)
    : clock_(clock), openReader_(std::move(openReader)), db_(std::move(db)) {}

SqliteRepository::~SqliteRepository() = default;

// Hands out the connection returned last. It belongs to the caller alone until returnReader, so
// two threads do not share one. The pool has no fixed size: it can grow to as many connections as
// were out at the same time.
std::unique_ptr<sqlite::Connection> SqliteRepository::takeReader() {
  {
    std::lock_guard lock(readersMu_);
    if (!idleReaders_.empty()) {
      std::unique_ptr<sqlite::Connection> reader = std::move(idleReaders_.back());
      idleReaders_.pop_back();
      return reader;
    }
  }
  // The opener runs with readersMu_ released, so a slow open does not hold up threads that take or
  // return pooled connections. Null, from a missing opener or from the opener itself, tells the
  // caller to do without a reader.
  return openReader_ ? openReader_() : nullptr;
}

void SqliteRepository::returnReader(std::unique_ptr<sqlite::Connection> reader) {
  // A connection still inside a transaction would show its next borrower an old state of the
  // database, so it is closed here, by letting the pointer go. `reader` must not be null.
  if (reader->inTransaction()) return;
  std::lock_guard lock(readersMu_);
  idleReaders_.push_back(std::move(reader));
}

namespace {

// The reader connection of the ReadTogether call running on this thread,
// and its store.
struct ReadingTogether {
  const SqliteRepository* store = nullptr;
  sqlite::Connection* reader = nullptr;
};
// One per thread, so work that `reads` hands to another thread does not see it and goes through a
// connection of its own.
thread_local ReadingTogether readingTogether;

}  // namespace

void SqliteRepository::ReadTogether(const std::function<void()>& reads) {
  // A nested call joins the transaction already running, or its reads could come from a later
  // state than the outer ones. The test does not ask which store it is, so a call on a second
  // store inside the first one's also just runs its reads.
  if (readingTogether.store != nullptr) {
    reads();
    return;
  }
  std::unique_ptr<sqlite::Connection> reader = takeReader();
  if (!reader) {
    reads();
    return;
  }
  {
    Query begin = reader->query(kBeginRead);
    // Without its transaction each read runs on its own, as outside.
    (void)begin.run();
  }
  // Undone also when `reads` throws; a reader left in its transaction is
  // closed rather than pooled.
  struct Together {
    SqliteRepository& store;
    std::unique_ptr<sqlite::Connection>& reader;
    ~Together() {
      readingTogether = {};
      if (reader->inTransaction()) {
        Query commit = reader->query(kCommit);
        (void)commit.run();
      }
      store.returnReader(std::move(reader));
    }
  } together{*this, reader};
  readingTogether = {.store = this, .reader = reader.get()};
  reads();
}

template <class Work>
auto SqliteRepository::read(Work&& work) -> decltype(work(std::declval<sqlite::Connection&>())) {
  if (readingTogether.store == this) return work(*readingTogether.reader);
  std::unique_ptr<sqlite::Connection> reader = takeReader();
  if (!reader) {
    // The last resort shares the writer's connection and so must hold mu_, as the writers do. For
    // that reason no method here calls read while it holds mu_.
    std::lock_guard lock(mu_);
    return work(*db_);
  }
  // If `work` throws, the reader is destroyed with its pointer and does not return to the pool; an
  // error that is merely returned does not have that effect.
  auto result = work(*reader);
  returnReader(std::move(reader));
  return result;
}

// Runs `work` in one transaction, with mu_ already held by the caller. What `work` returns
// decides: success commits, an error undoes all it has written, so a method can simply return an
// error halfway. `work` uses db_ directly and must not call writeLocked again, since SQLite has no
// BEGIN within a transaction.
template <class Work>
auto SqliteRepository::writeLocked(Work&& work, Touches touches) -> decltype(work()) {
  // Moved before the work and again after the commit. Say it stands at 5: the write makes it 6, a
  // read that starts now may still find the old rows and keep them under 6, and the step to 7
  // outdates them. With the first step alone those old rows would go on being served.
  generation_.fetch_add(1, std::memory_order_acq_rel);
  // Kept companies and assignments go by directoryGeneration_. A write that touches sessions alone
  // leaves it as it is, so starting or stopping a timer does not outdate them.
  const bool directory = touches == Touches::Anything;
  if (directory) directoryGeneration_.fetch_add(1, std::memory_order_acq_rel);
  {
    // BEGIN IMMEDIATE takes the write lock now, so a busy database fails here, before any work is
    // done, and what the work looks up cannot be changed by another connection before it writes.
    Query begin = db_->query(kBegin);
    if (!begin.run()) return saveError(begin);
  }
  auto result = work();
  if (succeeded(result)) {
    Query commit = db_->query(kCommit);
    const bool committed = commit.run();
    generation_.fetch_add(1, std::memory_order_acq_rel);
    if (directory) directoryGeneration_.fetch_add(1, std::memory_order_acq_rel);
    if (committed) return result;
    // A COMMIT can fail and leave the transaction open, for instance over a deferred foreign key
    // in ImportAll; the rollback below then ends it, or the next BEGIN would fail.
    result = saveError(commit);
  }
  // After some failures (a full disk, an I/O error) SQLite has already
  // rolled the transaction back.
  if (db_->inTransaction()) {
    Query rollback = db_->query(kRollback);
    (void)rollback.run();
  }
  return result;
}

// Keeps a running timer's start with its steady reading, which the start_ns column cannot hold, so
// that stopping can hand it to durationMinutes. The erase comes first because a closed session, or
// a start without a steady reading, is to have no entry. A new process begins with an empty map,
// and its stops use the stored wall time for timers already running.
void SqliteRepository::rememberStartLocked(const WorkSession& s) {
  openStarts_.erase(s.ID);
  if (!s.EndTime && s.StartTime.hasSteady()) {
    openStarts_.emplace(s.ID, OpenStart{.assignmentID = s.AssignmentID, .start = s.StartTime});
  }
}

// Keeps the rule of one running timer for the whole store, not for each assignment. `except` is
// the session just opened, which is already in the table when this is asked and would otherwise be
// found itself.
Error SqliteRepository::refuseWhileOpenLocked(int64_t except) {
  Query open = db_->query(kEarliestOtherOpen);
  open.bind(1, except);
  if (open.next()) return timerRunningError(open.textAt(0));
  return open.failed() ? saveError(open) : Error();
}

// A Kept slot holds one result for one key: asking for another company's assignments replaces
// those of the last. It serves while both the key and directoryGeneration_ match. Errors are not
// kept, so an assignment that was not found is looked up again.
template <class T, class Read>
Result<T> SqliteRepository::keptRead(Kept<T>& kept, int64_t key, Read&& read) {
  // Read before the store is, as the main screen's cache does: a write
  // that begins meanwhile leaves what is read here unkept.
  const uint64_t generation = directoryGeneration_.load(std::memory_order_acquire);
  {
    std::lock_guard lock(keptMu_);
    if (kept.value && kept.generation == generation && kept.key == key) return *kept.value;
  }
  // Done without keptMu_, so a slow query does not hold up other callers. Two of them may then
  // read the same thing at once, and the last to finish fills the slot.
  Result<T> result = read();
  if (result.ok()) {
    std::lock_guard lock(keptMu_);
    kept = Kept<T>{.generation = generation, .key = key, .value = result.value()};
  }
  return result;
}

Error SqliteRepository::Migrate() {
  std::lock_guard lock(mu_);
  // The migration does not go through writeLocked, so the counters are moved here; results kept
  // before it no longer match.
  generation_.fetch_add(1, std::memory_order_acq_rel);
  directoryGeneration_.fetch_add(1, std::memory_order_acq_rel);
  return sqlite::migrateSchema(*db_, sqlite::schemaSteps());
}

uint64_t SqliteRepository::Generation() const { return generation_.load(std::memory_order_acquire); }

// ---- companies ----

Result<Company> SqliteRepository::InsertCompany(Company c) {
  std::lock_guard lock(mu_);
  return writeLocked([&]() -> Result<Company> {
    c.CreatedAt = clock_.now();
    Query q = db_->query(kInsertCompany);
    q.bind(1, c.Name).bind(2, c.Address).bind(3, c.ContactEmail).bind(4, c.ContactPhone);
    q.bind(5, c.HourlyRate).bind(6, toNanos(c.CreatedAt));
    if (!q.next()) return saveError(q);
    c.ID = q.int64At(0);
    // next() stopped at the returned row. run() takes the statement to its end, and an error that
    // turns up there still rolls the insert back.
    if (!q.run()) return saveError(q);
    return std::move(c);
  });
}

Result<std::vector<Company>> SqliteRepository::AllCompanies() {
  return keptRead(keptCompanies_, 0, [&] {
    return read([&](sqlite::Connection& db) {
      Query q = db.query(kAllCompanies);
      return listOf<Company>(q, companyFrom);
    });
  });
}

Result<Company> SqliteRepository::GetCompanyByID(int64_t id) {
  return read([&](sqlite::Connection& db) -> Result<Company> {
    Query q = db.query(kCompanyByID);
    q.bind(1, id);
    if (!q.next()) return q.failed() ? readError(q) : ErrNotFound;
    return companyFrom(q);
  });
}

Error SqliteRepository::UpdateCompany(int64_t id, Company c) {
  std::lock_guard lock(mu_);
  return writeLocked([&]() -> Error {
    Query q = db_->query(kUpdateCompany);
    q.bind(1, id).bind(2, c.Name).bind(3, c.Address).bind(4, c.ContactEmail).bind(5, c.ContactPhone);
    q.bind(6, c.HourlyRate);
    if (!q.run()) return saveError(q);
    // SQLite counts a matched row as changed even when its values stay the same, so 0 means that
    // no company has this id, not that nothing differed.
    return db_->changes() == 0 ? ErrUpdateFailed : Error();
  });
}

// The foreign keys refuse the delete while anything depends on the record,
// and a record with dependents exists: so the dependency test comes first,
// as in the memory store.
Error SqliteRepository::DeleteCompany(int64_t id) {
  std::lock_guard lock(mu_);
  return writeLocked([&]() -> Error {
    Query q = db_->query(kDeleteCompany);
    q.bind(1, id);
    // These are SQLite's extended codes: the plain constraint error would not tell a company with
    // dependents from any other broken rule.
    if (!q.run()) return q.errorCode() == SQLITE_CONSTRAINT_FOREIGNKEY ? ErrHasChildren : saveError(q);
    return db_->changes() == 0 ? ErrDeleteFailed : Error();
  });
}

// ---- assignments ----

Result<Assignment> SqliteRepository::InsertAssignment(Assignment a) {
  std::lock_guard lock(mu_);
  return writeLocked([&]() -> Result<Assignment> {
    // Looked up in the transaction of the insert, so the company cannot go between the two. A
    // missing one is ErrNotFound here, and the name found fills the returned record, as the table
    // stores just the company's id.
    Query company = db_->query(kCompanyName);
    company.bind(1, a.CompanyID);
    if (!company.next()) return company.failed() ? saveError(company) : ErrNotFound;
    a.CompanyName = company.textAt(0);
    if (a.Status.empty()) a.Status = "active";
    a.CreatedAt = clock_.now();
    Query q = db_->query(kInsertAssignment);
    q.bind(1, a.CompanyID).bind(2, a.Name).bind(3, a.Description).bind(4, a.HourlyRate);
    q.bind(5, a.Status).bind(6, toNanos(a.CreatedAt));
    if (!q.next()) return saveError(q);
    a.ID = q.int64At(0);
    if (!q.run()) return saveError(q);
    return std::move(a);
  });
}

Result<std::vector<Assignment>> SqliteRepository::AssignmentsByCompany(int64_t companyID) {
  return keptRead(keptAssignments_, companyID, [&] {
    return read([&](sqlite::Connection& db) {
      Query q = db.query(kAssignmentsByCompany);
      q.bind(1, companyID);
      return listOf<Assignment>(q, assignmentFrom);
    });
  });
}

Result<std::vector<Assignment>> SqliteRepository::AllActiveAssignments() {
  return read([&](sqlite::Connection& db) {
    Query q = db.query(kActiveAssignments);
    return listOf<Assignment>(q, assignmentFrom);
  });
}

Result<Assignment> SqliteRepository::GetAssignmentByID(int64_t id) {
  return keptRead(keptAssignment_, id, [&] {
    return read([&](sqlite::Connection& db) -> Result<Assignment> {
      Query q = db.query(kAssignmentByID);
      q.bind(1, id);
      if (!q.next()) return q.failed() ? readError(q) : ErrNotFound;
      return assignmentFrom(q);
    });
  });
}

Error SqliteRepository::UpdateAssignment(int64_t id, Assignment a) {
  std::lock_guard lock(mu_);
  return writeLocked([&]() -> Error {
    Query q = db_->query(kUpdateAssignment);
    q.bind(1, id).bind(2, a.Name).bind(3, a.Description).bind(4, a.HourlyRate).bind(5, a.Status);
    if (!q.run()) return saveError(q);
    return db_->changes() == 0 ? ErrUpdateFailed : Error();
  });
}

// Refused while tasks name it (their foreign key); its sessions go with it
// (theirs cascades), also those whose task belongs to another assignment.
// Invoices have no key on it and stay.
Error SqliteRepository::DeleteAssignment(int64_t id) {
  std::lock_guard lock(mu_);
  Error err = writeLocked([&]() -> Error {
    // Asked before the delete, because the cascade would take billed sessions along with the
    // assignment. It runs inside the transaction, so no invoice can mark time between the question
    // and the delete.
    if (Error locked = lockedLocked(kAssignmentLockedBy, id, "Time of this assignment")) return locked;
    Query q = db_->query(kDeleteAssignment);
    q.bind(1, id);
    if (!q.run()) return q.errorCode() == SQLITE_CONSTRAINT_FOREIGNKEY ? ErrHasChildren : saveError(q);
    return db_->changes() == 0 ? ErrDeleteFailed : Error();
  });
  // The cascade removes sessions that are not listed here, so their remembered starts are found by
  // assignment. This waits for the commit, since a refused delete must keep them.
  if (!err) std::erase_if(openStarts_, [&](const auto& entry) { return entry.second.assignmentID == id; });
  return err;
}

// ---- tasks ----

Result<Task> SqliteRepository::InsertTask(Task t) {
  std::lock_guard lock(mu_);
  return writeLocked([&]() -> Result<Task> {
    // The number is one above the highest in the assignment, found and stored by one statement:
    // after tasks 1, 2 and 5 comes 6, and the first task gets 1. If the highest task has been
    // deleted, its number is given out again.
    Query q = db_->query(kInsertTask);
    q.bind(1, t.AssignmentID).bind(2, t.Name);
    if (!q.next()) return q.errorCode() == SQLITE_CONSTRAINT_FOREIGNKEY ? ErrNotFound : saveError(q);
    // A new identifier: no session names it yet.
    Task stored{.ID = q.int64At(0),
                .AssignmentID = t.AssignmentID,
                .Number = q.int64At(1),
                .Name = std::move(t.Name),
                .TotalMinutes = 0};
    if (!q.run()) return saveError(q);
    return stored;
  });
}

Result<std::vector<Task>> SqliteRepository::TasksByAssignment(int64_t assignmentID) {
  return read([&](sqlite::Connection& db) {
    Query q = db.query(kTasksByAssignment);
    q.bind(1, assignmentID);
    return listOf<Task>(q, taskFrom);
  });
}

Result<Task> SqliteRepository::GetTaskByID(int64_t id) {
  return read([&](sqlite::Connection& db) -> Result<Task> {
    Query q = db.query(kTaskByID);
    q.bind(1, id);
    if (!q.next()) return q.failed() ? readError(q) : ErrNotFound;
    return taskFrom(q);
  });
}

Error SqliteRepository::UpdateTask(int64_t id, std::string name) {
  std::lock_guard lock(mu_);
  return writeLocked([&]() -> Error {
    if (name.empty()) return ErrUpdateFailed;
    Query rename = db_->query(kRenameTask);
    rename.bind(1, id).bind(2, name);
    if (!rename.next()) return rename.failed() ? saveError(rename) : ErrUpdateFailed;
    // The label is the number and the name: task 3 renamed to Design becomes "3 - Design". The
    // number comes from the row just renamed, and a failure further down undoes the new name too.
    const std::string description = fmt::format("{} - {}", rename.int64At(0), name);
    if (!rename.run()) return saveError(rename);
    Query describe = db_->query(kDescribeSessionsOfTask);
    describe.bind(1, id).bind(2, description);
    if (!describe.run()) return saveError(describe);
    return Error();
  });
}

Error SqliteRepository::DeleteTask(int64_t id) {
  std::lock_guard lock(mu_);
  return writeLocked([&]() -> Error {
    // A task with sessions fails its delete with ErrHasChildren; asking for the lock first gives
    // the invoice number instead when one of those sessions is billed.
    if (Error locked = lockedLocked(kTaskLockedBy, id, "Time of this task")) return locked;
    Query q = db_->query(kDeleteTask);
    q.bind(1, id);
    if (!q.run()) return q.errorCode() == SQLITE_CONSTRAINT_FOREIGNKEY ? ErrHasChildren : saveError(q);
    return db_->changes() == 0 ? ErrDeleteFailed : Error();
  });
}

Result<double> SqliteRepository::TotalMinutesForTask(int64_t taskID) {
  return read([&](sqlite::Connection& db) -> Result<double> {
    Query q = db.query(kTaskMinutes);
    q.bind(1, taskID);
    if (!q.next()) return q.failed() ? readError(q) : ErrNotFound;
    return q.realAt(0);
  });
}

// ---- work sessions ----

Result<WorkSession> SqliteRepository::InsertWorkSession(WorkSession s) {
  std::lock_guard lock(mu_);
  Result<WorkSession> stored = writeLocked([&]() -> Result<WorkSession> {
    // A timer begins now, unbilled and without an end, whatever the caller has filled in for these
    // fields.
    s.StartTime = clock_.now();
    s.EndTime.reset();
    s.DurationMinutes = 0;
    s.InvoiceID = 0;
    Query q = db_->query(kInsertSession);
    q.bind(1, s.AssignmentID).bind(2, s.TaskID).bind(3, s.TaskDescription);
    q.bind(4, toNanos(s.StartTime)).bind(5, std::optional<int64_t>()).bind(6, s.DurationMinutes);
    q.bind(7, s.Note);
    // A missing assignment or task fails its foreign key.
    if (!q.next()) return q.errorCode() == SQLITE_CONSTRAINT_FOREIGNKEY ? ErrNotFound : saveError(q);
    s.ID = q.int64At(0);
    if (!q.run()) return saveError(q);
    // After the insert, so that a missing assignment or task is reported
    // first, as the memory store does; the refusal rolls the insert back.
    if (Error running = refuseWhileOpenLocked(s.ID)) return running;
    return std::move(s);
  }, Touches::SessionsOnly);
  if (stored.ok()) rememberStartLocked(stored.value());
  return stored;
}

Result<WorkSession> SqliteRepository::InsertManualWorkSession(WorkSession s) {
  std::lock_guard lock(mu_);
  return writeLocked([&]() -> Result<WorkSession> {
    // Without an end this would be a running timer, which has to go through InsertWorkSession and
    // its check for another one.
    if (!s.EndTime) return ErrUpdateFailed;
    // Worked out from the two times, so the stored minutes cannot disagree with them; the caller's
    // own figure is dropped.
    s.DurationMinutes = durationMinutes(s.StartTime, *s.EndTime);
    s.InvoiceID = 0;
    Query q = db_->query(kInsertSession);
    q.bind(1, s.AssignmentID).bind(2, s.TaskID).bind(3, s.TaskDescription);
    q.bind(4, toNanos(s.StartTime)).bind(5, toNanos(s.EndTime)).bind(6, s.DurationMinutes);
    q.bind(7, s.Note);
    if (!q.next()) return q.errorCode() == SQLITE_CONSTRAINT_FOREIGNKEY ? ErrNotFound : saveError(q);
    s.ID = q.int64At(0);
    if (!q.run()) return saveError(q);
    return std::move(s);
  }, Touches::SessionsOnly);
}

// Stopping a session twice is a success that changes nothing. CloseWorkSession does the same work,
// but tells the caller which case it was and accepts an end of the caller's choosing.
Error SqliteRepository::StopWorkSession(int64_t id) {
  std::lock_guard lock(mu_);
  Error err = writeLocked([&]() -> Error {
    Query times = db_->query(kSessionTimes);
    times.bind(1, id);
    if (!times.next()) return times.failed() ? saveError(times) : ErrUpdateFailed;
    // A second Stop (a double click, a stale page) must not move a recorded
    // end and so lengthen the billed time.
    if (!times.isNull(1)) return Error();
    const int64_t startNanos = times.int64At(0);
    Time start = fromNanos(startNanos);
    // The remembered start is used if it still equals the stored one to the nanosecond; after any
    // change of start_ns the table wins. The two name the same instant, but just the remembered
    // one has the steady reading, which durationMinutes is then given.
    if (auto kept = openStarts_.find(id); kept != openStarts_.end() && toNanos(kept->second.start) == startNanos) {
      start = kept->second.start;
    }
    const Time end = clock_.now();
    Query stop = db_->query(kStopSession);
    stop.bind(1, id).bind(2, toNanos(end)).bind(3, durationMinutes(start, end));
    if (!stop.run()) return saveError(stop);
    return Error();
  }, Touches::SessionsOnly);
  if (!err) openStarts_.erase(id);
  return err;
}

Result<CloseOutcome> SqliteRepository::CloseWorkSession(int64_t id, std::optional<Time> end) {
  std::lock_guard lock(mu_);
  Result<CloseOutcome> closed = writeLocked([&]() -> Result<CloseOutcome> {
    Query times = db_->query(kSessionTimes);
    times.bind(1, id);
    if (!times.next()) return times.failed() ? saveError(times) : ErrUpdateFailed;
    if (!times.isNull(1)) return CloseOutcome::AlreadyClosed;
    const int64_t startNanos = times.int64At(0);
    Time start = fromNanos(startNanos);
    if (auto kept = openStarts_.find(id); kept != openStarts_.end() && toNanos(kept->second.start) == startNanos) {
      start = kept->second.start;
    }
    const Time now = clock_.now();
    // The end may equal the start or the present moment; outside them it is refused, and the
    // session goes on running. A start remembered to the nanosecond is the same instant as the
    // stored one, so the test does not depend on which was taken.
    if (end) {
      if (end->before(start)) return ErrEndBeforeStart;
      if (end->after(now)) return ErrEndInFuture;
    }
    const Time stop = end.value_or(now);
    Query q = db_->query(kStopSession);
    q.bind(1, id).bind(2, toNanos(stop)).bind(3, durationMinutes(start, stop));
    if (!q.run()) return saveError(q);
    return CloseOutcome::Closed;
  }, Touches::SessionsOnly);
  if (closed.ok()) openStarts_.erase(id);
  return closed;
}

Result<std::vector<WorkSession>> SqliteRepository::OpenWorkSessions() {
  return read([&](sqlite::Connection& db) {
    Query q = db.query(kOpenSessions);
    return listOf<WorkSession>(q, sessionFrom);
  });
}

Error SqliteRepository::UpdateWorkSession(int64_t id, WorkSession s) {
  std::lock_guard lock(mu_);
  Error err = writeLocked([&]() -> Error {
    if (Error locked = lockedLocked(kSessionLockedBy, id, "This session")) return locked;
    // Whether the update reopens a closed session, which the one-timer
    // rule refuses while another one is open.
    bool wasClosed = false;
    {
      // The block finishes this lookup's statement before the update runs. A missing session
      // leaves wasClosed false and is reported by the update, which then changes no row.
      Query times = db_->query(kSessionTimes);
      times.bind(1, id);
      if (times.next()) wasClosed = !times.isNull(1);
      if (times.failed()) return saveError(times);
    }
    s.DurationMinutes = s.EndTime ? durationMinutes(s.StartTime, *s.EndTime) : 0;
    Query q = db_->query(kUpdateSession);
    q.bind(1, id).bind(2, s.TaskID).bind(3, s.TaskDescription).bind(4, toNanos(s.StartTime));
    q.bind(5, toNanos(s.EndTime)).bind(6, s.DurationMinutes).bind(7, s.Note);
    // A missing session changes no row, so it is found out before the
    // task's foreign key is checked.
    if (!q.run()) return q.errorCode() == SQLITE_CONSTRAINT_FOREIGNKEY ? ErrNotFound : saveError(q);
    if (db_->changes() == 0) return ErrUpdateFailed;
    // Asked after the update, with the session itself excepted; a refusal rolls the edit back. A
    // session that was open before the edit is not checked, since it is the running timer already.
    if (wasClosed && !s.EndTime) return refuseWhileOpenLocked(id);
    return Error();
  }, Touches::SessionsOnly);
  if (!err) {
    // The caller's record may not carry the id. The start is then kept or forgotten by the record
    // just saved: with an end, or without a steady reading, the entry goes, and a later stop
    // measures from the stored time.
    s.ID = id;
    rememberStartLocked(s);
  }
  return err;
}

Error SqliteRepository::DeleteWorkSession(int64_t id) {
  std::lock_guard lock(mu_);
  Error err = writeLocked([&]() -> Error {
    // A billed session cannot be deleted while its mark stands. Cancelling the invoice removes the
    // mark and so allows the delete.
    if (Error locked = lockedLocked(kSessionLockedBy, id, "This session")) return locked;
    Query q = db_->query(kDeleteSession);
    q.bind(1, id);
    if (!q.run()) return saveError(q);
    return db_->changes() == 0 ? ErrDeleteFailed : Error();
  }, Touches::SessionsOnly);
  if (!err) openStarts_.erase(id);
  return err;
}

Result<std::vector<WorkSession>> SqliteRepository::WorkSessionsByAssignment(int64_t assignmentID,
                                                                            int64_t limit) {
  return read([&](sqlite::Connection& db) {
    Query q = db.query(kSessionsByAssignment);
    // Here a limit of 0 or less means all sessions, while WorkSessionsBefore and
    // OverlappingWorkSessions return none for it.
    q.bind(1, assignmentID).bind(2, limit > 0 ? limit : int64_t{-1});
    return listOf<WorkSession>(q, sessionFrom);
  });
}

Result<BillableTime> SqliteRepository::UnbilledTime(int64_t assignmentID) {
  return read([&](sqlite::Connection& db) -> Result<BillableTime> {
    Query q = db.query(kUnbilledSessions);
    q.bind(1, assignmentID);
    BillableTime time;
    std::unordered_set<int64_t> labelled;
    while (q.next()) {
      const BillableSession& s = time.Sessions.emplace_back(BillableSession{.ID = q.int64At(0),
                                                                           .TaskID = q.int64At(1),
                                                                           .StartTime = fromNanos(q.int64At(2)),
                                                                           .DurationMinutes = q.realAt(3)});
      // insert() reports a task the first time it is seen, and the rows come newest first, so a
      // task's label is that of its latest unbilled session. Rows for tasks 7, 7 and 9 give three
      // sessions and two labels.
      if (labelled.insert(s.TaskID).second) time.Labels.push_back({s.TaskID, q.textAt(4)});
    }
    if (q.failed()) return readError(q);
    return time;
  });
}

Result<std::vector<WorkSession>> SqliteRepository::WorkSessionsBefore(int64_t assignmentID,
                                                                      SessionCursor after,
                                                                      int64_t limit) {
  // The comparison with the cursor is strict, so the session it names is not returned again. At
  // equal starts the lower id follows: after the cursor (start, 8) may come (start, 7).
  if (limit <= 0) return std::vector<WorkSession>{};
  return read([&](sqlite::Connection& db) {
    Query q = db.query(kSessionsBefore);
    q.bind(1, assignmentID).bind(2, toNanos(after.Start)).bind(3, after.ID).bind(4, limit);
    return listOf<WorkSession>(q, sessionFrom);
  });
}

Result<double> SqliteRepository::ClosedMinutesStartingIn(int64_t assignmentID, Time from, Time to) {
  const int64_t fromNs = toNanos(from);
  const int64_t toNs = toNanos(to);
  // Hours are counted from the epoch, not in local time. A local day that begins at half past such
  // an hour has its first and last half hour read from the sessions and the rest from the totals.
  const WholeHours hours = wholeHoursIn(fromNs, toNs);
  return read([&](sqlite::Connection& db) -> Result<double> {
    Query q = db.query(kClosedMinutesStartingIn);
    q.bind(1, assignmentID).bind(2, fromNs).bind(3, toNs);
    q.bind(4, hours.first).bind(5, hours.end).bind(6, hours.startNanos).bind(7, hours.endNanos);
    if (!q.next()) return readError(q);
    return q.realAt(0);
  });
}

Result<std::vector<WorkSession>> SqliteRepository::OverlappingWorkSessions(int64_t sessionID,
                                                                           int64_t limit) {
  return read([&](sqlite::Connection& db) -> Result<std::vector<WorkSession>> {
    Query self = db.query(kSessionByID);
    self.bind(1, sessionID);
    if (!self.next()) return self.failed() ? readError(self) : ErrNotFound;
    const WorkSession s = sessionFrom(self);
    const int64_t start = toNanos(s.StartTime);
    // An open session reaches to the largest instant, so later sessions of the assignment count as
    // overlapping it.
    const int64_t end = s.EndTime ? toNanos(*s.EndTime) : std::numeric_limits<int64_t>::max();
    if (end <= start || limit <= 0) return std::vector<WorkSession>{};
    Query q = db.query(kOverlappingSessions);
    // Sessions that merely touch do not overlap: for 09:00 to 10:00, another from 10:00 fails
    // start_ns < ?2, and one that ends at 09:00 fails end_ns > ?4.
    q.bind(1, s.AssignmentID).bind(2, end).bind(3, s.ID).bind(4, start).bind(5, limit);
    return listOf<WorkSession>(q, sessionFrom);
  });
}

Result<std::vector<reports::ReportSession>> SqliteRepository::ReportSessions(const ReportRange& range) {
  return read([&](sqlite::Connection& db) {
    Query q = db.query(range.AssignmentID != 0 ? kReportSessionsOfAssignment : kReportSessions);
    bindReportRange(q, range);
    return listOf<reports::ReportSession>(q, reportSessionFrom);
  });
}

// The count and the rows come from one read transaction, begun at the open
// and ended when the reader goes, which gives its connection back.
class SqliteRepository::ReportReader final : public ReportSessionReader {
 public:
  // Holds the connection for its whole life. `repo` must outlive the reader, because the
  // destructor gives the connection back to it.
  ReportReader(SqliteRepository& repo, std::unique_ptr<sqlite::Connection> db)
      : repo_(repo), db_(std::move(db)) {}
  ReportReader(const ReportReader&) = delete;
  ReportReader& operator=(const ReportReader&) = delete;

  ~ReportReader() override {
    rows_.reset();  // resets the statement, which ends its part of the read
    if (db_->inTransaction()) {
      Query commit = db_->query(kCommit);
      if (!commit.run() && db_->inTransaction()) {
        Query rollback = db_->query(kRollback);
        (void)rollback.run();
      }
    }
    repo_.returnReader(std::move(db_));
  }

  // Called once, before count and next. When it fails, the caller destroys the reader, and the
  // destructor ends the transaction and returns the connection.
  Error open(const ReportRange& range) {
    Query begin = db_->query(kBeginRead);
    if (!begin.run()) return readError(begin);
    {
      const bool wholeRange = range.AssignmentID == 0 && range.CompanyID == 0;
      Query q = db_->query(range.AssignmentID != 0 ? kReportCountOfAssignment
                           : range.CompanyID != 0  ? kReportCountOfCompany
                                                   : kReportCount);
      if (wholeRange) {
        q.bind(1, toNanos(range.From)).bind(2, toNanos(range.To));
      } else {
        bindReportRange(q, range);
      }
      if (!q.next()) return readError(q);
      // kReportCount knows no limit, hence the cut here; the other two statements have already
      // applied it. With 500 sessions and a Limit of 200 the count is 200, the number of rows that
      // follow.
      count_ = range.Limit > 0 ? std::min(q.int64At(0), range.Limit) : q.int64At(0);
    }
    // A company filter needs the assignment's company in the statement, so that case takes the
    // joined rows, names and rates included. Otherwise these come from assignments_, read in the
    // same transaction as the sessions.
    joined_ = range.CompanyID != 0;
    if (joined_) {
      rows_.emplace(db_->query(range.AssignmentID != 0 ? kReportSessionsOfAssignment : kReportSessions));
      bindReportRange(*rows_, range);
      return {};
    }
    {
      Query q = db_->query(kReportAssignments);
      while (q.next()) {
        assignments_[q.int64At(0)] = {.companyID = q.int64At(1),
                                      .companyName = q.textAt(2),
                                      .name = q.textAt(3),
                                      .rate = exact::fromDouble(q.realAt(4))};
      }
      if (q.failed()) return readError(q);
    }
    rows_.emplace(db_->query(range.AssignmentID != 0 ? kReportRowsOfAssignment : kReportRows));
    rows_->bind(1, toNanos(range.From)).bind(2, toNanos(range.To));
    rows_->bind(3, range.Limit > 0 ? range.Limit : int64_t{-1});
    if (range.AssignmentID != 0) rows_->bind(4, range.AssignmentID);
    return {};
  }

  int64_t count() const override { return count_; }

  // The batch's sessions are overwritten in place, so that their texts
  // keep their room from one batch to the next.
  Error next(std::vector<reports::ReportSession>& batch, std::size_t max) override {
    std::size_t n = 0;
    // The order of the two tests matters: with the batch full, next() is not called, or it would
    // step past a row that no batch has received.
    while (n < max && rows_->next()) {
      if (n == batch.size()) batch.emplace_back();
      if (joined_) {
        fillJoined(batch[n++]);
      } else if (!fill(batch[n++])) {
        batch.clear();
        return Error::New("Could not read: a session of a missing assignment");
      }
    }
    // Cuts off what an earlier, longer batch left behind. An empty batch without an error means
    // that the sessions are at an end.
    batch.resize(n);
    if (rows_->failed()) return readError(*rows_);
    return {};
  }

 private:
  struct AssignmentFacts {
    int64_t companyID = 0;
    std::string companyName;
    std::string name;
    exact::Decimal rate;  // in force: the assignment's, or its company's
  };

  // A row of kReportRows, the assignment's facts added; false for an
  // assignment that is not there (the foreign keys rule that out).
  bool fill(reports::ReportSession& s) {
    const Query& q = *rows_;
    s.id = q.int64At(0);
    s.assignmentID = q.int64At(1);
    const auto facts = assignments_.find(s.assignmentID);
    if (facts == assignments_.end()) return false;
    s.companyID = facts->second.companyID;
    s.companyName = facts->second.companyName;
    s.assignmentName = facts->second.name;
    s.rate = facts->second.rate;
    s.taskID = q.int64At(2);
    q.textInto(3, s.taskLabel);
    s.start = fromNanos(q.int64At(4));
    s.end = fromNanos(q.int64At(5));
    q.textInto(6, s.note);
    q.textInto(7, s.invoiceNumber);
    return true;
  }

  // What reportSessionFrom reads.
  void fillJoined(reports::ReportSession& s) {
    const Query& q = *rows_;
    s.id = q.int64At(0);
    s.companyID = q.int64At(1);
    q.textInto(2, s.companyName);
    s.assignmentID = q.int64At(3);
    q.textInto(4, s.assignmentName);
    s.taskID = q.int64At(5);
    q.textInto(6, s.taskLabel);
    s.start = fromNanos(q.int64At(7));
    s.end = fromNanos(q.int64At(8));
    q.textInto(9, s.note);
    s.rate = rateOf(q.realAt(10));
    q.textInto(11, s.invoiceNumber);
  }

  // A rate is one of a few (an assignment's or its company's), and its
  // conversion formats and parses the number.
  exact::Decimal rateOf(double stored) {
    // The bits of the double serve as the key, so a rate is matched exactly and hashed as an
    // integer.
    const auto key = std::bit_cast<uint64_t>(stored);
    auto [it, fresh] = rates_.try_emplace(key);
    if (fresh) it->second = exact::fromDouble(stored);
    return it->second;
  }

  std::unordered_map<uint64_t, exact::Decimal> rates_;
  bool joined_ = false;  // rows of kReportSessions, for one company
  std::unordered_map<int64_t, AssignmentFacts> assignments_;
  SqliteRepository& repo_;
  std::unique_ptr<sqlite::Connection> db_;
  std::optional<Query> rows_;
  int64_t count_ = 0;
};

Result<std::unique_ptr<ReportSessionReader>> SqliteRepository::ReadReportSessions(const ReportRange& range) {
  // Borrows a connection of its own even inside ReadTogether, since the reader handed out can live
  // on after that call has ended.
  std::unique_ptr<sqlite::Connection> db = takeReader();
  // The writer's connection is not held for as long as a reader may live.
  if (!db) return Repository::ReadReportSessions(range);
  auto reader = std::make_unique<ReportReader>(*this, std::move(db));
  if (Error err = reader->open(range)) return err;
  return std::unique_ptr<ReportSessionReader>(std::move(reader));
}

Result<reports::ReportTimes> SqliteRepository::ReportSessionTimes(const ReportRange& range,
                                                                 const Time& detailFrom) {
  return read([&](sqlite::Connection& db) -> Result<reports::ReportTimes> {
    // Every assignment a session may name, with its company and the rate in
    // force: a few hundred rows, read before the thousands of sessions.
    struct Owner {
      reports::ReportOwner names;
      int64_t index = -1;  // in the result's owners, once a session names it
    };
    std::unordered_map<int64_t, Owner> owners;
    Query o = db.query(kReportAssignments);
    while (o.next()) {
      owners[o.int64At(0)] = {.names = {.companyID = o.int64At(1),
                                        .companyName = o.textAt(2),
                                        .assignmentID = o.int64At(0),
                                        .assignmentName = o.textAt(3),
                                        .rate = exact::fromDouble(o.realAt(4))}};
    }
    if (o.failed()) return readError(o);
    // Each of thousands of rows finds its owner: by index, the identifiers
    // being those of the assignments made (AUTOINCREMENT), unless far more
    // were made than are left.
    std::vector<Owner*> ownerOfID;
    int64_t mostID = 0;
    for (const auto& [id, own] : owners) mostID = std::max(mostID, id);
    // Identifiers up to 65,535 index a table of pointers directly; above that the map is asked
    // instead. With assignments 1, 2 and 40 the table has 41 places, 38 of them null. The pointers
    // stay good because `owners` gains no entry after this.
    if (mostID < kDenseOwnerIDs) {
      ownerOfID.resize(static_cast<std::size_t>(mostID) + 1);
      for (auto& [id, own] : owners) ownerOfID[static_cast<std::size_t>(id)] = &own;
    }
    auto ownerOf = [&](int64_t id) -> Owner* {
      if (!ownerOfID.empty()) return id >= 0 && id <= mostID ? ownerOfID[static_cast<std::size_t>(id)] : nullptr;
      auto found = owners.find(id);
      return found == owners.end() ? nullptr : &found->second;
    };

    reports::ReportTimes t;
    std::unordered_map<int64_t, uint32_t> labelOfTask;  // the task's latest label
    // `detail`: the query reads the task, its label and the invoice too.
    const bool filtered = range.CompanyID != 0 || range.AssignmentID != 0;
    auto readRows = [&](Query& q, bool detail) {
      q.bind(1, toNanos(range.From)).bind(2, toNanos(range.To));
      // The two queries share one limit: with a Limit of 1000 and 300 sessions already read, the
      // second may give 700.
      q.bind(4, range.Limit > 0 ? range.Limit - static_cast<int64_t>(t.sessions.size()) : int64_t{-1});
      q.bind(6, toNanos(detailFrom));
      if (filtered) q.bind(3, range.CompanyID).bind(5, range.AssignmentID);
      while (q.next()) {
        Owner* owner = ownerOf(q.int64At(0));
        if (!owner) continue;  // as the join of ReportSessions
        Owner& own = *owner;
        // An owner joins the result when its first session turns up, so assignments without time
        // in the range are left out. Its place in that list is what the sessions store as owner.
        if (own.index < 0) {
          own.index = static_cast<int64_t>(t.owners.size());
          t.owners.push_back(own.names);
        }
        const Time start = fromNanos(q.int64At(3));
        const int64_t seconds = exact::wholeSeconds(fromNanos(q.int64At(4)).nanosSince(start));
        if (t.sessions.empty()) t.sessions.reserve(kReportTimesAtFirst);
        reports::SessionTime& s = t.sessions.emplace_back();
        s.owner = static_cast<uint32_t>(own.index);
        s.start = start.wall();
        s.seconds = seconds < 0 ? 0 : seconds;
        // The times-only query has no column 5 and nulls for task and label, so its rows keep the
        // defaults of SessionTime.
        if (!detail) continue;
        s.taskID = q.int64At(1);
        s.invoiceID = q.isNull(5) ? 0 : q.int64At(5);
        const std::string_view text = q.textViewAt(2);
        auto known = labelOfTask.find(s.taskID);
        // Compared with the task's latest label alone. A run of equal labels shares one entry, but
        // the texts A, B and A in turn give three, since by the third row the latest is B.
        if (known != labelOfTask.end() && t.taskLabels[known->second] == text) {
          s.label = known->second;
        } else {
          s.label = static_cast<uint32_t>(t.taskLabels.size());
          t.taskLabels.emplace_back(text);
          labelOfTask.insert_or_assign(s.taskID, s.label);
        }
      }
    };
    Query timesOnly = db.query(filtered ? kReportTimesOnly : kReportTimesOnlyOfAll);
    readRows(timesOnly, false);
    if (timesOnly.failed()) return readError(timesOnly);
    // Both queries sort by start and this one holds the earlier sessions, so once it fills the
    // limit nothing is wanted of the second.
    if (range.Limit > 0 && static_cast<int64_t>(t.sessions.size()) >= range.Limit) return t;
    Query inDetail = db.query(filtered ? kReportTimesInDetail : kReportTimesInDetailOfAll);
    readRows(inDetail, true);
    if (inDetail.failed()) return readError(inDetail);
    return t;
  });
}

Result<double> SqliteRepository::TotalHoursForAssignment(int64_t assignmentID) {
  return read([&](sqlite::Connection& db) -> Result<double> {
    Query q = db.query(kAssignmentMinutes);
    q.bind(1, assignmentID);
    if (!q.next()) return q.failed() ? readError(q) : ErrNotFound;
    return q.realAt(0) / 60;
  });
}

// ---- invoices ----

Result<std::string> SqliteRepository::NextInvoiceNumber(Time date) {
  // The local date needs the zone rules; work it out before the read.
  const LocalTime day = toLocal(date);
  const std::string prefix = fmt::format("{:04d}-{:02d}-{:02d}_", day.year, day.month, day.day);
  std::string end = prefix;
  end.back() = static_cast<char>(end.back() + 1);  // '_' + 1 is '`': no carry
  return read([&](sqlite::Connection& db) -> Result<std::string> {
    Query q = db.query(kInvoiceNumbersBetween);
    q.bind(1, prefix).bind(2, end);
    std::unordered_set<std::string> taken;
    while (q.next()) taken.insert(q.textAt(0));
    if (q.failed()) return readError(q);
    // Numbers typed by hand can take the count's successor; never propose a
    // number that would be refused as a duplicate.
    const auto count = static_cast<int64_t>(taken.size());
    // With 2024-03-05_1 and 2024-03-05_3 taken, the count of 2 proposes _3, which is there
    // already, and the loop goes on to _4. The proposal reserves nothing: the insert still refuses
    // a number that someone else has used in the meantime.
    std::string proposal = prefix + std::to_string(count + 1);
    for (int64_t n = count + 2; taken.contains(proposal); ++n) proposal = prefix + std::to_string(n);
    return proposal;
  });
}

// The trigger on invoices refuses a missing assignment before the unique
// number is checked, the memory store's order.
Result<Invoice> SqliteRepository::insertInvoiceLocked(Invoice inv) {
  // Shared by InsertInvoice and CancelInvoice, inside their transaction: a line that fails returns
  // an error, and the invoice's row is rolled back with it.
  inv.GeneratedAt = clock_.now();
  inv.CancelledBy = 0;
  Query q = db_->query(kInsertInvoice);
  q.bind(1, inv.AssignmentID).bind(2, inv.InvoiceNumber).bind(3, inv.TotalAmount);
  q.bind(4, toNanos(inv.GeneratedAt)).bind(5, toNanos(inv.InvoiceDate));
  q.bind(6, inv.ClientName).bind(7, inv.ClientAddress).bind(8, inv.ClientEmail).bind(9, inv.ClientPhone);
  q.bind(10, inv.Period).bind(11, e4(inv.MVGPercent)).bind(12, wideText(inv.Subtotal.value));
  q.bind(13, wideText(inv.VAT.value)).bind(14, wideText(inv.Total.value)).bind(15, inv.FileName);
  q.bindBlob(16, inv.Pdf);
  q.bind(17, inv.CreditNoteFor ? std::optional<int64_t>(inv.CreditNoteFor) : std::nullopt);
  if (!q.next()) {
    if (q.errorCode() == SQLITE_CONSTRAINT_TRIGGER) return ErrNotFound;
    if (q.errorCode() == SQLITE_CONSTRAINT_UNIQUE) return Error::New(kDuplicateInvoiceText);
    return saveError(q);
  }
  inv.ID = q.int64At(0);
  if (!q.run()) return saveError(q);
  for (std::size_t i = 0; i < inv.Lines.size(); ++i) {
    const IssuedLine& l = inv.Lines[i];
    Query line = db_->query(kInsertInvoiceLine);
    line.bind(1, inv.ID).bind(2, static_cast<int64_t>(i)).bind(3, l.Description).bind(4, e4(l.Quantity));
    line.bind(5, l.Unit).bind(6, e4(l.Price)).bind(7, wideText(l.Amount.value));
    if (!line.run()) return saveError(line);
  }
  return inv;
}

Result<Invoice> SqliteRepository::InsertInvoice(Invoice inv) {
  std::lock_guard lock(mu_);
  return writeLocked([&]() -> Result<Invoice> {
    // Taken out first, so the invoice returned has an empty SessionIDs; GetInvoiceByID reads them
    // from the marks.
    std::vector<int64_t> sessionIDs = std::move(inv.SessionIDs);
    inv.SessionIDs.clear();
    Result<Invoice> stored = insertInvoiceLocked(std::move(inv));
    if (!stored.ok()) return stored;
    const Invoice& recorded = stored.value();
    if (sessionIDs.empty()) return stored;
    // A session listed twice would be marked once and then counted as missing below: the list 4, 4
    // marks one row against a size of two. Sorting a copy brings equal ids together, and the
    // answer is ErrAlreadyInvoiced instead.
    std::vector<int64_t> distinct = sessionIDs;
    std::sort(distinct.begin(), distinct.end());
    if (std::adjacent_find(distinct.begin(), distinct.end()) != distinct.end()) return ErrAlreadyInvoiced;
    const std::string ids = "[" + fmt::format("{}", fmt::join(sessionIDs, ",")) + "]";
    Query mark = db_->query(kMarkSessions);
    mark.bind(1, ids).bind(2, recorded.ID).bind(3, recorded.AssignmentID);
    if (!mark.run()) {
      return mark.errorCode() == SQLITE_CONSTRAINT_PRIMARYKEY ? ErrAlreadyInvoiced : saveError(mark);
    }
    // Those left out are missing, open or another assignment's.
    if (db_->changes() != static_cast<int64_t>(sessionIDs.size())) return ErrNotFound;
    return stored;
  });
}

// ---- login sessions ----
//
// Single statements in autocommit: each is its own transaction, and none
// moves the generation, since no record changes.

namespace {

constexpr const char kAddLoginSession[] =
    "INSERT OR REPLACE INTO login_sessions (token_hash, created_ns, last_seen_ns) VALUES (?1, ?2, ?3)";
constexpr const char kFindLoginSession[] =
    "SELECT created_ns, last_seen_ns FROM login_sessions WHERE token_hash = ?1";
constexpr const char kTouchLoginSession[] =
    "UPDATE login_sessions SET last_seen_ns = ?2 WHERE token_hash = ?1";
constexpr const char kDeleteLoginSession[] = "DELETE FROM login_sessions WHERE token_hash = ?1";
// Either limit ends a login by itself: its age since it was created, or the time since it was last
// seen.
constexpr const char kDeleteExpiredLoginSessions[] =
    "DELETE FROM login_sessions WHERE created_ns < ?1 OR last_seen_ns < ?2";

}  // namespace

// Holds mu_ because the statement runs on the writer's connection. Rows are not counted, so
// touching or deleting a login that is gone succeeds. `sql` has to be one of the constants, whose
// address is the key of the prepared statement.
Error SqliteRepository::loginWrite(const char* sql, const std::function<void(Query&)>& bind) {
  std::lock_guard lock(mu_);
  Query q = db_->query(sql);
  bind(q);
  if (!q.run()) return saveError(q);
  return {};
}

Error SqliteRepository::AddLoginSession(std::string_view tokenHash, Time at) {
  return loginWrite(kAddLoginSession, [&](Query& q) { q.bind(1, tokenHash).bind(2, toNanos(at)).bind(3, toNanos(at)); });
}

Result<LoginSession> SqliteRepository::FindLoginSession(std::string_view tokenHash) {
  return read([&](sqlite::Connection& db) -> Result<LoginSession> {
    Query q = db.query(kFindLoginSession);
    q.bind(1, tokenHash);
    if (!q.next()) return q.failed() ? readError(q) : ErrNotFound;
    return LoginSession{.Created = fromNanos(q.int64At(0)), .LastSeen = fromNanos(q.int64At(1))};
  });
}

Error SqliteRepository::TouchLoginSession(std::string_view tokenHash, Time at) {
  return loginWrite(kTouchLoginSession, [&](Query& q) { q.bind(1, tokenHash).bind(2, toNanos(at)); });
}

Error SqliteRepository::DeleteLoginSession(std::string_view tokenHash) {
  return loginWrite(kDeleteLoginSession, [&](Query& q) { q.bind(1, tokenHash); });
}

Error SqliteRepository::DeleteExpiredLoginSessions(Time createdBefore, Time seenBefore) {
  return loginWrite(kDeleteExpiredLoginSessions,
                    [&](Query& q) { q.bind(1, toNanos(createdBefore)).bind(2, toNanos(seenBefore)); });
}

Result<Invoice> SqliteRepository::CancelInvoice(int64_t id, Invoice creditNote) {
  std::lock_guard lock(mu_);
  return writeLocked([&]() -> Result<Invoice> {
    {
      // The checks run in the transaction that writes, so two cancellations cannot both find the
      // invoice in force.
      Query state = db_->query(kInvoiceState);
      state.bind(1, id);
      if (!state.next()) return state.failed() ? saveError(state) : ErrNotFound;
      if (!state.isNull(0)) return ErrCreditNoteFinal;
      if (!state.isNull(1)) return ErrAlreadyCancelled;
    }
    creditNote.CreditNoteFor = id;
    creditNote.SessionIDs.clear();
    // The credit note goes in first, because the invoice's cancelled_by needs its id; the two rows
    // then name each other.
    Result<Invoice> stored = insertInvoiceLocked(std::move(creditNote));
    if (!stored.ok()) return stored;
    Query cancel = db_->query(kCancelInvoice);
    cancel.bind(1, id).bind(2, stored.value().ID);
    if (!cancel.run()) return saveError(cancel);
    // Without their marks the sessions are unbilled again: UnbilledTime lists them, and editing or
    // deleting them is no longer refused.
    Query unmark = db_->query(kUnmarkSessions);
    unmark.bind(1, id);
    if (!unmark.run()) return saveError(unmark);
    return stored;
  });
}

Result<Invoice> SqliteRepository::GetInvoiceByID(int64_t id) {
  return read([&](sqlite::Connection& db) -> Result<Invoice> {
    // Three statements, one state: a read transaction of their own (or of ReadTogether's).
    const bool own = !db.inTransaction();
    // SQLite refuses a BEGIN inside a transaction, so within ReadTogether the open one is used and
    // left for its owner to end.
    if (own) {
      Query begin = db.query(kBeginRead);
      if (!begin.run()) return readError(begin);
    }
    // A lambda, so that each early return still reaches the commit below and the statements made
    // inside are gone by then.
    auto result = [&]() -> Result<Invoice> {
      Invoice inv;
      {
        Query q = db.query(kInvoiceByID);
        q.bind(1, id);
        if (!q.next()) return q.failed() ? readError(q) : ErrNotFound;
        inv = invoiceFrom(q);
        inv.Pdf = q.blobAt(18);
      }
      {
        Query q = db.query(kInvoiceLines);
        q.bind(1, id);
        while (q.next()) {
          inv.Lines.push_back(IssuedLine{.Description = q.textAt(0),
                                         .Quantity = exact::Decimal{q.int64At(1)},
                                         .Unit = q.textAt(2),
                                         .Price = exact::Decimal{q.int64At(3)},
                                         .Amount = exact::Ore{wideFromText(q.textAt(4))}});
        }
        if (q.failed()) return readError(q);
      }
      Query q = db.query(kSessionsOfInvoice);
      q.bind(1, id);
      while (q.next()) inv.SessionIDs.push_back(q.int64At(0));
      if (q.failed()) return readError(q);
      return inv;
    }();
    if (own) {
      Query commit = db.query(kCommit);
      (void)commit.run();
    }
    return result;
  });
}

Result<std::vector<Invoice>> SqliteRepository::ListInvoices(int64_t assignmentID) {
  return read([&](sqlite::Connection& db) {
    // The invoices come without their PDF, lines and sessions; GetInvoiceByID gives the full
    // record.
    Query q = db.query(kListInvoices);
    q.bind(1, assignmentID);
    return listOf<Invoice>(q, invoiceFrom);
  });
}

Result<bool> SqliteRepository::HasBilledTime(int64_t assignmentID) {
  return read([&](sqlite::Connection& db) -> Result<bool> {
    Query q = db.query(kHasBilledTime);
    q.bind(1, assignmentID);
    const bool billed = q.next();
    if (q.failed()) return readError(q);
    return billed;
  });
}

Result<std::string> SqliteRepository::SavedSettings() {
  return read([&](sqlite::Connection& db) -> Result<std::string> {
    Query q = db.query(kSavedSettings);
    if (!q.next()) return q.failed() ? Result<std::string>(readError(q)) : std::string();
    return q.textAt(0);
  });
}

Error SqliteRepository::SaveSettings(std::string json) {
  std::lock_guard lock(mu_);
  return writeLocked([&]() -> Error {
    Query q = db_->query(kSaveSettings);
    q.bind(1, json);
    return q.run() ? Error() : saveError(q);
  });
}

Result<bool> SqliteRepository::InvoiceNumberTaken(std::string number) {
  return read([&](sqlite::Connection& db) -> Result<bool> {
    Query q = db.query(kInvoiceNumberTaken);
    q.bind(1, number);
    const bool taken = q.next();
    if (q.failed()) return readError(q);
    return taken;
  });
}

// Runs one of the LockedBy statements on the writer's connection. A row means billed time stands
// in the way, and its invoice number goes into the error; no row gives an empty Error. Called
// inside the caller's write transaction, so the answer holds until the commit.
Error SqliteRepository::lockedLocked(const char* sql, int64_t id, std::string_view what) {
  Query q = db_->query(sql);
  q.bind(1, id);
  if (q.next()) return lockedByInvoice(what, q.textAt(0));
  return q.failed() ? saveError(q) : Error();
}

// ---- the whole store ----

namespace {

// EXISTS stops at the first row of a table. Settings and logins are not asked for, so a store with
// nothing but these still counts as empty and can take an import.
constexpr const char kStoreEmpty[] =
    "SELECT NOT (EXISTS (SELECT 1 FROM companies) OR EXISTS (SELECT 1 FROM assignments)"
    " OR EXISTS (SELECT 1 FROM tasks) OR EXISTS (SELECT 1 FROM work_sessions)"
    " OR EXISTS (SELECT 1 FROM invoices))";
constexpr const char kEveryCompany[] =
    "SELECT id, name, address, contact_email, contact_phone, hourly_rate, created_at_ns"
    " FROM companies ORDER BY id";
// CompanyName is left out of a snapshot: an empty column in its place.
constexpr const char kEveryAssignment[] =
    "SELECT id, company_id, '', name, description, hourly_rate, status, created_at_ns"
    " FROM assignments ORDER BY id";
constexpr const char kEveryTask[] = "SELECT id, assignment_id, number, name, 0 FROM tasks ORDER BY id";
constexpr const char kEverySession[] =
    "SELECT id, assignment_id, task_id, task_description, start_ns, end_ns, duration_minutes, note,"
    " (SELECT invoice_id FROM billed_sessions WHERE session_id = work_sessions.id)"
    " FROM work_sessions ORDER BY id";
constexpr const char kEveryInvoice[] =
    "SELECT id, assignment_id, invoice_number, total_amount, generated_at_ns, invoice_date_ns,"
    " client_name, client_address, client_email, client_phone, period, mvg_percent_e4,"
    " subtotal_ore, vat_ore, total_ore, file_name, credit_note_for, cancelled_by, pdf"
    " FROM invoices ORDER BY id";
constexpr const char kEveryInvoiceLine[] =
    "SELECT invoice_id, description, quantity_e4, unit, price_e4, amount_ore FROM invoice_lines"
    " ORDER BY invoice_id, position";
// An invoice and its credit note name each other: the references are
// checked at the commit, once both are in.
constexpr const char kDeferForeignKeys[] = "PRAGMA defer_foreign_keys = ON";
// The import statements name the id, so records keep the identifiers by which others refer to
// them, and the creation time comes from the snapshot, not from the clock.
constexpr const char kImportCompany[] =
    "INSERT INTO companies (id, name, address, contact_email, contact_phone, hourly_rate, created_at_ns)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char kImportAssignment[] =
    "INSERT INTO assignments (id, company_id, name, description, hourly_rate, status, created_at_ns)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char kImportTask[] =
    "INSERT INTO tasks (id, assignment_id, number, name) VALUES (?1, ?2, ?3, ?4)";
constexpr const char kImportInvoice[] =
    "INSERT INTO invoices (id, assignment_id, invoice_number, total_amount, generated_at_ns,"
    " invoice_date_ns, client_name, client_address, client_email, client_phone, period,"
    " mvg_percent_e4, subtotal_ore, vat_ore, total_ore, file_name, pdf, credit_note_for, cancelled_by)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)";
// The schema's triggers add a closed session's minutes to its task's and
// assignment's totals.
constexpr const char kImportSession[] =
    "INSERT INTO work_sessions (id, assignment_id, task_id, task_description, start_ns, end_ns,"
    " duration_minutes, note) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
// A billed session's mark, once the session is in.
constexpr const char kImportBilled[] =
    "INSERT INTO billed_sessions (session_id, invoice_id, assignment_id) VALUES (?1, ?2, ?3)";

std::optional<int64_t> orNull(int64_t id) { return id ? std::optional<int64_t>(id) : std::nullopt; }

}  // namespace

Result<bool> SqliteRepository::IsEmpty() {
  return read([&](sqlite::Connection& db) -> Result<bool> {
    Query q = db.query(kStoreEmpty);
    if (!q.next()) return readError(q);
    return q.int64At(0) != 0;
  });
}

Result<Snapshot> SqliteRepository::ReadAll() {
  return read([&](sqlite::Connection& db) -> Result<Snapshot> {
    // Several statements, one state: a read transaction of their own (or of ReadTogether's).
    const bool own = !db.inTransaction();
    if (own) {
      Query begin = db.query(kBeginRead);
      if (!begin.run()) return readError(begin);
    }
    auto result = [&]() -> Result<Snapshot> {
      Snapshot all;
      if (Error err = listInto(db, kEveryCompany, companyFrom, all.Companies)) return err;
      if (Error err = listInto(db, kEveryAssignment, assignmentFrom, all.Assignments)) return err;
      if (Error err = listInto(db, kEveryTask, taskFrom, all.Tasks)) return err;
      if (Error err = listInto(db, kEverySession, sessionFrom, all.Sessions)) return err;
      // Maps an invoice's id to its index and not to a pointer, because the vector may move its
      // elements as it grows.
      std::unordered_map<int64_t, std::size_t> invoiceAt;
      {
        Query q = db.query(kEveryInvoice);
        while (q.next()) {
          Invoice inv = invoiceFrom(q);
          inv.Pdf = q.blobAt(18);
          invoiceAt.emplace(inv.ID, all.Invoices.size());
          all.Invoices.push_back(std::move(inv));
        }
        if (q.failed()) return readError(q);
      }
      Query q = db.query(kEveryInvoiceLine);
      while (q.next()) {
        auto at = invoiceAt.find(q.int64At(0));
        if (at == invoiceAt.end()) continue;
        all.Invoices[at->second].Lines.push_back(IssuedLine{.Description = q.textAt(1),
                                                            .Quantity = exact::Decimal{q.int64At(2)},
                                                            .Unit = q.textAt(3),
                                                            .Price = exact::Decimal{q.int64At(4)},
                                                            .Amount = exact::Ore{wideFromText(q.textAt(5))}});
      }
      if (q.failed()) return readError(q);
      // The invoices' SessionIDs stay empty: the link is each session's InvoiceID, from which
      // ImportAll makes the marks again.
      return all;
    }();
    if (own) {
      Query commit = db.query(kCommit);
      (void)commit.run();
    }
    return result;
  });
}

Error SqliteRepository::ImportAll(const Snapshot& all) {
  // Worked out before the lock is taken, so checking a large snapshot does not hold up other
  // writers. It is reported after the test for an empty store, so a store in use answers
  // ErrStoreNotEmpty whatever the snapshot holds.
  const std::string problem = snapshotProblem(all);
  std::lock_guard lock(mu_);
  return writeLocked([&]() -> Error {
    {
      Query q = db_->query(kStoreEmpty);
      if (!q.next()) return saveError(q);
      if (q.int64At(0) == 0) return ErrStoreNotEmpty;
    }
    if (!problem.empty()) return Error::New(problem);
    {
      // SQLite turns this setting off at the end of each transaction, so it has to be made here,
      // after the BEGIN. A reference still missing at the end fails the commit, and writeLocked
      // then undoes the whole import.
      Query q = db_->query(kDeferForeignKeys);
      if (!q.run()) return saveError(q);
    }
    // The order of the loops counts although the foreign keys wait: the trigger on invoices looks
    // for the assignment at once, and a session's triggers add to the totals of a task and an
    // assignment that must already be there.
    for (const Company& c : all.Companies) {
      Query q = db_->query(kImportCompany);
      q.bind(1, c.ID).bind(2, c.Name).bind(3, c.Address).bind(4, c.ContactEmail);
      q.bind(5, c.ContactPhone).bind(6, c.HourlyRate).bind(7, toNanos(c.CreatedAt));
      if (!q.run()) return saveError(q);
    }
    for (const Assignment& a : all.Assignments) {
      Query q = db_->query(kImportAssignment);
      q.bind(1, a.ID).bind(2, a.CompanyID).bind(3, a.Name).bind(4, a.Description);
      q.bind(5, a.HourlyRate).bind(6, a.Status).bind(7, toNanos(a.CreatedAt));
      if (!q.run()) return saveError(q);
    }
    for (const Task& t : all.Tasks) {
      Query q = db_->query(kImportTask);
      q.bind(1, t.ID).bind(2, t.AssignmentID).bind(3, t.Number).bind(4, t.Name);
      if (!q.run()) return saveError(q);
    }
    for (const Invoice& inv : all.Invoices) {
      Query q = db_->query(kImportInvoice);
      q.bind(1, inv.ID).bind(2, inv.AssignmentID).bind(3, inv.InvoiceNumber).bind(4, inv.TotalAmount);
      q.bind(5, toNanos(inv.GeneratedAt)).bind(6, toNanos(inv.InvoiceDate));
      q.bind(7, inv.ClientName).bind(8, inv.ClientAddress).bind(9, inv.ClientEmail).bind(10, inv.ClientPhone);
      q.bind(11, inv.Period).bind(12, e4(inv.MVGPercent)).bind(13, wideText(inv.Subtotal.value));
      q.bind(14, wideText(inv.VAT.value)).bind(15, wideText(inv.Total.value)).bind(16, inv.FileName);
      q.bindBlob(17, inv.Pdf).bind(18, orNull(inv.CreditNoteFor)).bind(19, orNull(inv.CancelledBy));
      if (!q.run()) return saveError(q);
      for (std::size_t i = 0; i < inv.Lines.size(); ++i) {
        const IssuedLine& l = inv.Lines[i];
        Query line = db_->query(kInsertInvoiceLine);
        line.bind(1, inv.ID).bind(2, static_cast<int64_t>(i)).bind(3, l.Description).bind(4, e4(l.Quantity));
        line.bind(5, l.Unit).bind(6, e4(l.Price)).bind(7, wideText(l.Amount.value));
        if (!line.run()) return saveError(line);
      }
    }
    for (const WorkSession& s : all.Sessions) {
      Query q = db_->query(kImportSession);
      q.bind(1, s.ID).bind(2, s.AssignmentID).bind(3, s.TaskID).bind(4, s.TaskDescription);
      // The minutes are taken over as recorded and not worked out from the times, so a figure
      // measured while the timer ran is kept.
      q.bind(5, toNanos(s.StartTime)).bind(6, toNanos(s.EndTime)).bind(7, s.DurationMinutes);
      q.bind(8, s.Note);
      if (!q.run()) return saveError(q);
      // 0 is an unbilled session. The invoices are in by now and the session has just been stored,
      // so the mark finds both.
      if (s.InvoiceID != 0) {
        Query mark = db_->query(kImportBilled);
        mark.bind(1, s.ID).bind(2, s.InvoiceID).bind(3, s.AssignmentID);
        if (!mark.run()) return saveError(mark);
      }
    }
    return Error();
  });
}

}  // namespace brindlow::repository
