// The domain records, the store errors and the store interface.
//
//   Result<Company> c = repo.InsertCompany(Company{.Name = "Acme"});
//   if (Error err = repo.DeleteCompany(c.value().ID)) show(err.text());
//
// Records are plain values: the store copies them in and out and never
// hands out a reference to what it holds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clock.h"
#include "error.h"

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
};

// Where a newest-first list of an assignment's sessions left off: the
// wall-clock start and the identifier of the last session listed. Unlike a
// count of sessions to skip, it names the same place after sessions are
// added or removed.
struct SessionCursor {
  Time Start;
  int64_t ID = 0;
};

// An issued invoice number.
struct Invoice {
  int64_t ID = 0;
  int64_t AssignmentID = 0;
  std::string InvoiceNumber;
  double TotalAmount = 0;
  Time GeneratedAt;
};

using brindlow::Error;
using brindlow::Result;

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
  // removes the sessions listed under it. Invoices stay.
  virtual Error DeleteAssignment(int64_t id) = 0;
  // ErrHasChildren while assignments name it, ErrDeleteFailed when missing.
  virtual Error DeleteCompany(int64_t id) = 0;
  // ErrHasChildren while any session names it, ErrDeleteFailed when missing.
  virtual Error DeleteTask(int64_t id) = 0;
  // ErrDeleteFailed when missing; open or closed sessions alike.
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
  // ErrNotFound when the assignment is missing; the duplicate-number error
  // ("invoice number already exists") when the number is taken.
  virtual Result<Invoice> InsertInvoice(Invoice inv) = 0;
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
  // ErrUpdateFailed when missing, then ErrNotFound for a missing task; an
  // update without an EndTime that would reopen a closed session while
  // another one is open: timerRunningError.
  virtual Error UpdateWorkSession(int64_t id, WorkSession s) = 0;
  // The assignment's sessions, newest StartTime first; at most `limit` when
  // limit > 0. Never fails.
  virtual Result<std::vector<WorkSession>> WorkSessionsByAssignment(int64_t assignmentID,
                                                                    int64_t limit) = 0;
  // The assignment's sessions that follow `after` in the order of wall-clock
  // start, then identifier, both descending: at most `limit` (limit > 0).
  // Never fails.
  virtual Result<std::vector<WorkSession>> WorkSessionsBefore(int64_t assignmentID,
                                                              SessionCursor after, int64_t limit) = 0;
  // The other sessions of the session's own assignment whose time overlaps
  // its time, latest start first, at most `limit` (limit > 0). Times are
  // half-open, [start, end): an end equal to the next start is no overlap,
  // a session of 0 minutes overlaps nothing, and an open session lasts from
  // its start on. ErrNotFound when the session is missing.
  virtual Result<std::vector<WorkSession>> OverlappingWorkSessions(int64_t sessionID,
                                                                   int64_t limit) = 0;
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
