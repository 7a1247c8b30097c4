// The domain records, the store errors and the store interface.
//
//   Result<Company> c = repo.InsertCompany(Company{.Name = "Acme"});
//   if (Error err = repo.DeleteCompany(c.value().ID)) show(err.text());
//
// Records are plain values: the store copies them in and out and never
// hands out a reference to what it holds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clock.h"
#include "error.h"
#include "money.h"
#include "reports/report_session.h"
#include "reports/report_times.h"

namespace brindlow::repository {

// A client for whom work is done.
struct Company {
  int64_t ID = 0;
  std::string Name;
  std::string Address;
  std::string ContactEmail;
  std::string ContactPhone;
  double HourlyRate = 0;
  Time CreatedAt;
};

// A chunk of work for one company.
struct Assignment {
  int64_t ID = 0;
  int64_t CompanyID = 0;
  std::string CompanyName;  // the company's current Name, kept by the store
  std::string Name;
  std::string Description;
  double HourlyRate = 0;  // 0 stands for the company's rate
  std::string Status;     // "active" or "archived"
  Time CreatedAt;
};

// A numbered piece of an assignment.
struct Task {
  int64_t ID = 0;
  int64_t AssignmentID = 0;
  int64_t Number = 0;
  std::string Name;
  double TotalMinutes = 0;  // computed by the store on every read
};

// One stretch of work on a task; open while EndTime is absent.
struct WorkSession {
  int64_t ID = 0;
  int64_t AssignmentID = 0;
  int64_t TaskID = 0;
  std::string TaskDescription;  // "%d - %s" of the task's number and name
  Time StartTime;
  std::optional<Time> EndTime;
  double DurationMinutes = 0;
  std::string Note;  // the user's own words about it; may be empty
  int64_t InvoiceID = 0;  // the invoice that bills it; 0 while unbilled
};

// A finished session on no invoice, narrowed to what an invoice bills of
// it: its line (task, length), its period (start) and its mark (ID).
struct BillableSession {
  int64_t ID = 0;
  int64_t TaskID = 0;
  Time StartTime;
  double DurationMinutes = 0;
};

// A task's label as the newest of its billed sessions carries it.
struct TaskLabel {
  int64_t TaskID = 0;
  std::string Description;  // that session's TaskDescription
};

// The time an invoice of an assignment bills now (UnbilledTime).
struct BillableTime {
  std::vector<BillableSession> Sessions;  // newest StartTime first
  std::vector<TaskLabel> Labels;          // one per task of Sessions, in the order first met
};

// Where a newest-first list of an assignment's sessions left off: the
// wall-clock start and the identifier of the last session listed. Unlike a
// count of sessions to skip, it names the same place after sessions are
// added or removed.
struct SessionCursor {
  Time Start;
  int64_t ID = 0;
};

// One printed line of an issued invoice, exactly as printed.
struct IssuedLine {
  std::string Description;  // as printed: a time line without its task number
  exact::Decimal Quantity;
  std::string Unit;
  exact::Decimal Price;
  exact::Ore Amount;
};

// An issued invoice or credit note, kept as it was issued.
struct Invoice {
  int64_t ID = 0;
  int64_t AssignmentID = 0;
  std::string InvoiceNumber;
  double TotalAmount = 0;  // Total as a double, for older readers
  Time GeneratedAt;        // when it was recorded
  Time InvoiceDate;        // the date printed on it
  // The client as printed.
  std::string ClientName;
  std::string ClientAddress;
  std::string ClientEmail;
  std::string ClientPhone;
  std::string Period;  // the billed period as printed; empty for none
  std::vector<IssuedLine> Lines;
  exact::Decimal MVGPercent;
  exact::Ore Subtotal;
  exact::Ore VAT;
  exact::Ore Total;
  std::string FileName;  // of the download
  std::string Pdf;       // the PDF's bytes; empty for one recorded before they were kept
  int64_t CreditNoteFor = 0;  // for a credit note: the invoice it cancels
  int64_t CancelledBy = 0;    // for a cancelled invoice: its credit note
  // Given to InsertInvoice: the sessions it bills, which it marks. Read
  // back only by GetInvoiceByID: those marked with it now (none once it is
  // cancelled).
  std::vector<int64_t> SessionIDs;

  bool isCreditNote() const { return CreditNoteFor != 0; }
  bool isCancelled() const { return CancelledBy != 0; }
};

// Which closed sessions a report reads: those whose start lies in
// [From, To), of one company and one assignment when those are not 0.
struct ReportRange {
  Time From;
  Time To;
  int64_t CompanyID = 0;
  int64_t AssignmentID = 0;
  int64_t Limit = 0;  // at most this many when > 0
};

using brindlow::Error;
using brindlow::Result;

// The sessions of one report read a batch at a time, all from one state of
// the store, so that an export of any size holds one batch of them. Not
// safe for concurrent use; it may move from thread to thread between calls.
class ReportSessionReader {
 public:
  virtual ~ReportSessionReader() = default;
  // How many sessions the read yields: those of the range, at most its Limit.
  virtual int64_t count() const = 0;
  // Replaces `batch` with the next sessions, at most `max` (> 0); leaves it
  // empty at the end. Fails only for a read error.
  virtual Error next(std::vector<reports::ReportSession>& batch, std::size_t max) = 0;
};

inline const Error ErrNotFound = Error::New("record not found");
inline const Error ErrUpdateFailed = Error::New("update failed");
inline const Error ErrDeleteFailed = Error::New("delete failed");
inline const Error ErrHasChildren =
    Error::New("cannot delete: has dependent records that must be removed first");
// A delete the store refused (the record has dependents or is missing), as
// opposed to one it could not carry out ("Could not save: ...").
inline bool isDeleteRefusal(const Error& e) { return e == ErrHasChildren || e == ErrDeleteFailed; }
// The duplicate-number error of InsertInvoice is made where it happens.
inline constexpr const char* kDuplicateInvoiceText = "invoice number already exists";
// The refusal of a second open session: one timer runs in the whole
// program, so one hour is never billed to two clients. Names the running
// session's task label.
inline Error timerRunningError(const std::string& runningTask) {
  return Error::New("A timer is already running on " + runningTask + ".");
}
// CloseWorkSession's refusals of an end it was given.
inline const Error ErrEndBeforeStart = Error::New("The stop time cannot be before the timer's start.");
inline const Error ErrEndInFuture = Error::New("The stop time cannot be in the future.");

// What CloseWorkSession found.
enum class CloseOutcome {
  Closed,         // the session was open and is closed now
  AlreadyClosed,  // it was closed before; nothing changed
};
// InsertInvoice: a session it was to bill is on another invoice by now.
inline const Error ErrAlreadyInvoiced = Error::New("some of these sessions are already on an invoice");
// CancelInvoice of a credit note, and of an invoice already cancelled.
inline const Error ErrCreditNoteFinal = Error::New("a credit note cannot be cancelled");
inline const Error ErrAlreadyCancelled = Error::New("this invoice is already cancelled");

// The refusal to change or delete invoiced time: `what` is "This session"
// or "This task has time that", and the like.
inline Error lockedByInvoice(std::string_view what, std::string_view number) {
  return Error::New(std::string(what) + " is on invoice " + std::string(number) +
                    ": cancel the invoice to change it.");
}

// The store interface. Every operation is atomic: it holds the store's lock
// for its whole run. A sequence of operations is not atomic. All operations
// are safe to call from several threads at once. Lists are new lists of
// copies; identifiers count from 1 per kind and 0 never names a record.
class Repository {
 public:
  virtual ~Repository() = default;

  // Assignments whose Status is exactly "active", by company name, then name,
  // both case-folded. Never fails.
  virtual Result<std::vector<Assignment>> AllActiveAssignments() = 0;
  // All companies by case-folded name. Never fails.
  virtual Result<std::vector<Company>> AllCompanies() = 0;
  // The company's assignments, newest CreatedAt first; empty for an unknown
  // company. Never fails.
  virtual Result<std::vector<Assignment>> AssignmentsByCompany(int64_t companyID) = 0;
  // ErrHasChildren while tasks name it, ErrDeleteFailed when missing; also
  // removes the sessions listed under it. Invoices stay. Refused first,
  // naming the invoice (lockedByInvoice), while a session listed under it
  // or on one of its tasks is invoiced.
  virtual Error DeleteAssignment(int64_t id) = 0;
  // ErrHasChildren while assignments name it, ErrDeleteFailed when missing.
  virtual Error DeleteCompany(int64_t id) = 0;
  // ErrHasChildren while any session names it, ErrDeleteFailed when missing;
  // refused first, naming the invoice, while one of its sessions is invoiced.
  virtual Error DeleteTask(int64_t id) = 0;
  // ErrDeleteFailed when missing; open or closed sessions alike; refused,
  // naming the invoice, for an invoiced session.
  virtual Error DeleteWorkSession(int64_t id) = 0;
  // ErrNotFound when missing.
  virtual Result<Assignment> GetAssignmentByID(int64_t id) = 0;
  // ErrNotFound when missing.
  virtual Result<Company> GetCompanyByID(int64_t id) = 0;
  // The task with its TotalMinutes; ErrNotFound when missing.
  virtual Result<Task> GetTaskByID(int64_t id) = 0;
  // ErrNotFound when the company is missing; Status "" becomes "active".
  virtual Result<Assignment> InsertAssignment(Assignment a) = 0;
  // Never fails.
  virtual Result<Company> InsertCompany(Company c) = 0;
  // Records an issued invoice and marks the sessions of inv.SessionIDs with
  // it, in one step: ErrNotFound when the assignment is missing (not
  // checked for a credit note), or a session is missing, open or listed
  // under another assignment; the duplicate-number error ("invoice number
  // already exists") when the number is taken; ErrAlreadyInvoiced when a
  // session is on an invoice already. CancelledBy is ignored; CreditNoteFor
  // is recorded as given (CancelInvoice records credit notes).
  virtual Result<Invoice> InsertInvoice(Invoice inv) = 0;
  // Cancels invoice `id` by recording `creditNote` (its CreditNoteFor set to
  // id), marking the invoice cancelled by it and making the invoice's
  // sessions unbilled again, in one step. ErrNotFound when the invoice is
  // missing, ErrCreditNoteFinal for a credit note, ErrAlreadyCancelled for
  // a cancelled invoice, the duplicate-number error when the credit note's
  // number is taken. Returns the stored credit note.
  virtual Result<Invoice> CancelInvoice(int64_t id, Invoice creditNote) = 0;
  // The whole invoice, lines, PDF and billed sessions (by ID) included;
  // ErrNotFound when missing.
  virtual Result<Invoice> GetInvoiceByID(int64_t id) = 0;
  // Every invoice and credit note, newest InvoiceDate first (then newest
  // ID), without Lines, Pdf or SessionIDs; of one assignment only when
  // assignmentID is not 0. Never fails.
  virtual Result<std::vector<Invoice>> ListInvoices(int64_t assignmentID) = 0;
  // Whether an invoice or credit note has this number. Never fails.
  virtual Result<bool> InvoiceNumberTaken(std::string number) = 0;
  // Whether any session listed under the assignment is on an invoice.
  // Never fails.
  virtual Result<bool> HasBilledTime(int64_t assignmentID) = 0;
  // What the settings page saved last, as it was given (a JSON object);
  // empty when nothing was saved.
  virtual Result<std::string> SavedSettings() = 0;
  // Keeps `json` in place of what was saved before.
  virtual Error SaveSettings(std::string json) = 0;
  // ErrUpdateFailed without an end time; ErrNotFound for a missing
  // assignment, then a missing task.
  virtual Result<WorkSession> InsertManualWorkSession(WorkSession s) = 0;
  // Numbered one above the assignment's highest; ErrNotFound when the
  // assignment is missing.
  virtual Result<Task> InsertTask(Task t) = 0;
  // Opens a timed session started now; ErrNotFound for a missing assignment,
  // then a missing task; timerRunningError while any session is open,
  // checked in the same atomic step as the insert.
  virtual Result<WorkSession> InsertWorkSession(WorkSession s) = 0;
  // Nothing to migrate in memory: always succeeds.
  virtual Error Migrate() = 0;
  // The proposed number "YYYY-MM-DD_N" for the date's local day: N is one
  // above the count of recorded numbers that begin with "YYYY-MM-DD_", stepped
  // up past any number already recorded. Reserves nothing. Never fails.
  virtual Result<std::string> NextInvoiceNumber(Time date) = 0;
  // Closes an open session now; a closed session is left as it is and the
  // call succeeds, so a repeated Stop never moves a recorded end.
  // ErrUpdateFailed when missing.
  virtual Error StopWorkSession(int64_t id) = 0;
  // Closes an open session at `end`, or now when there is none; a closed
  // session is left as it is (AlreadyClosed). ErrUpdateFailed when missing;
  // ErrEndBeforeStart for an end before the session's start and
  // ErrEndInFuture for one after now, both checked against the stored
  // session in the same atomic step.
  virtual Result<CloseOutcome> CloseWorkSession(int64_t id, std::optional<Time> end) = 0;
  // Every open session, earliest start first (equal starts by ID): none or
  // one, but a store written before the one-timer rule may hold more. An
  // index lookup, not a scan of the sessions. Never fails but for a read
  // error.
  virtual Result<std::vector<WorkSession>> OpenWorkSessions() = 0;
  // The assignment's tasks by Number, each with its TotalMinutes. Never fails.
  virtual Result<std::vector<Task>> TasksByAssignment(int64_t assignmentID) = 0;
  // Hours of the assignment's closed sessions; ErrNotFound when missing.
  virtual Result<double> TotalHoursForAssignment(int64_t assignmentID) = 0;
  // Minutes of the task's closed sessions; ErrNotFound when missing.
  virtual Result<double> TotalMinutesForTask(int64_t taskID) = 0;
  // ErrUpdateFailed when missing; CompanyID and CreatedAt stay; an empty
  // Status keeps the stored one.
  virtual Error UpdateAssignment(int64_t id, Assignment a) = 0;
  // ErrUpdateFailed when missing; renames CompanyName in its assignments.
  virtual Error UpdateCompany(int64_t id, Company c) = 0;
  // ErrUpdateFailed when missing or the name is empty; rewrites the
  // TaskDescription of the task's sessions.
  virtual Error UpdateTask(int64_t id, std::string name) = 0;
  // ErrUpdateFailed when missing, then refused naming the invoice for an
  // invoiced session, then ErrNotFound for a missing task; an update
  // without an EndTime that would reopen a closed session while another
  // one is open: timerRunningError.
  virtual Error UpdateWorkSession(int64_t id, WorkSession s) = 0;
  // The assignment's sessions, newest StartTime first, each with its
  // InvoiceID; at most `limit` when limit > 0. Never fails.
  virtual Result<std::vector<WorkSession>> WorkSessionsByAssignment(int64_t assignmentID,
                                                                    int64_t limit) = 0;
  // The assignment's finished sessions that are on no invoice, in the order
  // of WorkSessionsByAssignment, narrowed to what an invoice bills: the
  // copy an invoice reads instead of every whole session. Never fails.
  virtual Result<BillableTime> UnbilledTime(int64_t assignmentID) = 0;
  // The assignment's sessions that follow `after` in the order of wall-clock
  // start, then identifier, both descending: at most `limit` (limit > 0).
  // Never fails.
  virtual Result<std::vector<WorkSession>> WorkSessionsBefore(int64_t assignmentID,
                                                              SessionCursor after, int64_t limit) = 0;
  // The minutes of the assignment's closed sessions whose wall-clock start
  // is in [from, to): a day's total without reading its sessions.
  virtual Result<double> ClosedMinutesStartingIn(int64_t assignmentID, Time from, Time to) = 0;
  // The other sessions of the session's own assignment whose time overlaps
  // its time, latest start first, at most `limit` (limit > 0). Times are
  // half-open, [start, end): an end equal to the next start is no overlap,
  // a session of 0 minutes overlaps nothing, and an open session lasts from
  // its start on. ErrNotFound when the session is missing.
  virtual Result<std::vector<WorkSession>> OverlappingWorkSessions(int64_t sessionID,
                                                                   int64_t limit) = 0;
  // The closed sessions of the range, by wall-clock start, then ID, each
  // with its company and assignment, the rate in force (the assignment's,
  // or its company's when the assignment's is 0) and the number of the
  // invoice that bills it. Through an index of starts (or the assignment's
  // sessions), not a scan of all sessions in the durable store. Never fails
  // but for a read error.
  virtual Result<std::vector<reports::ReportSession>> ReportSessions(const ReportRange& range) = 0;
  // The sessions ReportSessions(range) lists, as a reader that yields them
  // in batches; the state it reads is the store's when it was opened, for
  // as long as it is open. It must be gone before the store is. This one
  // reads the whole list at once; the durable store reads as it goes.
  virtual Result<std::unique_ptr<ReportSessionReader>> ReadReportSessions(const ReportRange& range);
  // The same sessions as the figures the week grid and the chart sum
  // (reports/report_times.h). A store of many sessions reads them without
  // their texts; this one converts what ReportSessions lists. Sessions that
  // start before `detailFrom` may come without their task and invoice
  // (taskID, label and invoiceID 0): the chart's days before the week sum
  // only their time, and the durable store reads less of each.
  virtual Result<reports::ReportTimes> ReportSessionTimes(const ReportRange& range,
                                                          [[maybe_unused]] const Time& detailFrom) {
    auto sessions = ReportSessions(range);
    if (!sessions.ok()) return sessions.error();
    return reports::reportTimesOf(sessions.value());
  }
  // Runs `reads`, the reads of a screen made on this thread, so that they
  // may share one state of the store: the durable store runs them in one
  // read transaction (one snapshot and one set of locks for them all,
  // instead of one per read); this one runs them as they come. `reads`
  // makes no writes. A call inside `reads` just runs its own.
  virtual void ReadTogether(const std::function<void()>& reads) { reads(); }
};

// The optional capability of a store that can be emptied. A holder of a
// Repository discovers it with dynamic_cast<Resetter*>.
class Resetter {
 public:
  virtual ~Resetter() = default;
  // Removes every record and restarts every identifier at 1.
  virtual void Reset() = 0;
};

// The optional capability of a store that counts its changes, so that a
// view rendered from it can be reused until the next change.
class ChangeCounter {
 public:
  virtual ~ChangeCounter() = default;
  // Grows with every write (failed ones may count too) and every Reset;
  // never goes back, also not at a Reset.
  virtual uint64_t Generation() const = 0;
};

}  // namespace brindlow::repository
