// The in-memory store: every record lives in hash maps guarded by one
// reader-writer lock, taken by every operation for its whole run.
//
//   auto repo = NewMemoryRepository();
//   repo->InsertCompany({.Name = "Acme"});
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "repository/memory_login_sessions.h"
#include "repository/repository.h"
#include "repository/snapshot.h"
#include "repository/writer_first_mutex.h"

namespace brindlow::repository {

// Implements Repository, Resetter and WholeStore. Locking: every operation but Migrate
// holds mu_ for its whole run, copies and sorting included: shared for the
// reads (lists, lookups, totals, the invoice-number proposal), exclusive for
// every change and for Reset. No operation calls another one, so the lock is
// never taken twice by one thread. Results are copies, used without a lock.
//
// Besides the record maps the store keeps indexes and running totals so that
// the main screen's lists and totals cost the size of what they show, not of
// the whole store: the companies in name order, per assignment its tasks and
// its sessions in start order, per task its sessions, and per assignment and
// task the minutes of the closed sessions. They are changed together with
// the maps under the exclusive lock, hold pointers into the maps' nodes
// (which never move), and never change what an operation returns. A running
// total only ever grows by a session's minutes; when a session leaves or
// changes, the totals it counted in are summed afresh, so they never drift
// from a plain sum.
//
// The login sessions (MemoryLoginSessions) have a lock of their own and
// outlive a Reset.
class MemoryRepository final : public Repository, public Resetter, public ChangeCounter,
                               public WholeStore, public MemoryLoginSessions {
 public:
  explicit MemoryRepository(const Clock& clock);
  MemoryRepository(const MemoryRepository&) = delete;
  MemoryRepository& operator=(const MemoryRepository&) = delete;

  Result<std::vector<Assignment>> AllActiveAssignments() override;
  Result<std::vector<Company>> AllCompanies() override;
  Result<std::vector<Assignment>> AssignmentsByCompany(int64_t companyID) override;
  Error DeleteAssignment(int64_t id) override;
  Error DeleteCompany(int64_t id) override;
  Error DeleteTask(int64_t id) override;
  Error DeleteWorkSession(int64_t id) override;
  Result<Assignment> GetAssignmentByID(int64_t id) override;
  Result<Company> GetCompanyByID(int64_t id) override;
  Result<Task> GetTaskByID(int64_t id) override;
  Result<Assignment> InsertAssignment(Assignment a) override;
  Result<Company> InsertCompany(Company c) override;
  Result<Invoice> InsertInvoice(Invoice inv) override;
  Result<Invoice> CancelInvoice(int64_t id, Invoice creditNote) override;
  Result<Invoice> GetInvoiceByID(int64_t id) override;
  Result<std::vector<Invoice>> ListInvoices(int64_t assignmentID) override;
  Result<bool> InvoiceNumberTaken(std::string number) override;
  Result<bool> HasBilledTime(int64_t assignmentID) override;
  Result<std::string> SavedSettings() override;
  Error SaveSettings(std::string json) override;
  Result<WorkSession> InsertManualWorkSession(WorkSession s) override;
  Result<Task> InsertTask(Task t) override;
  Result<WorkSession> InsertWorkSession(WorkSession s) override;
  Error Migrate() override;
  Result<std::string> NextInvoiceNumber(Time date) override;
  Error StopWorkSession(int64_t id) override;
  Result<CloseOutcome> CloseWorkSession(int64_t id, std::optional<Time> end) override;
  Result<std::vector<WorkSession>> OpenWorkSessions() override;
  Result<std::vector<Task>> TasksByAssignment(int64_t assignmentID) override;
  Result<double> TotalHoursForAssignment(int64_t assignmentID) override;
  Result<double> TotalMinutesForTask(int64_t taskID) override;
  Error UpdateAssignment(int64_t id, Assignment a) override;
  Error UpdateCompany(int64_t id, Company c) override;
  Error UpdateTask(int64_t id, std::string name) override;
  Error UpdateWorkSession(int64_t id, WorkSession s) override;
  Result<std::vector<WorkSession>> WorkSessionsByAssignment(int64_t assignmentID,
                                                            int64_t limit) override;
  Result<BillableTime> UnbilledTime(int64_t assignmentID) override;
  Result<std::vector<WorkSession>> WorkSessionsBefore(int64_t assignmentID, SessionCursor after,
                                                      int64_t limit) override;
  Result<double> ClosedMinutesStartingIn(int64_t assignmentID, Time from, Time to) override;
  Result<std::vector<WorkSession>> OverlappingWorkSessions(int64_t sessionID, int64_t limit) override;
  Result<std::vector<reports::ReportSession>> ReportSessions(const ReportRange& range) override;

  void Reset() override;
  uint64_t Generation() const override;

  Result<Snapshot> ReadAll() override;
  Result<bool> IsEmpty() override;
  Error ImportAll(const Snapshot& all) override;

 private:
  // The sessions that name one task, in no order, and the minutes of the
  // closed ones among them.
  struct TaskSessions {
    std::vector<WorkSession*> sessions;
    double closedMinutes = 0;
  };
  // Earliest wall-clock start first; equal starts by identifier.
  struct StartsEarlier {
    bool operator()(const WorkSession* a, const WorkSession* b) const;
  };
  // The sessions listed under one assignment in wall-clock start order,
  // earliest first (so a timer start goes on the end), and the minutes of
  // the closed ones among them.
  //
  // Starts order on their steady readings when both have one, so after a
  // wall-clock step the wall order can be wrong for timed starts; even
  // without one, a wall and a steady reading are taken a moment apart. The
  // offsets (wall minus steady reading) of the timed starts listed since the
  // entry was made bound the error: a timed start can belong before another
  // only if its wall time is less than the offsets' spread behind it.
  struct AssignmentSessions {
    std::vector<WorkSession*> byStart;
    bool anySteady = false;
    __int128 lowestOffset = 0;
    __int128 highestOffset = 0;
    double closedMinutes = 0;
    int64_t billed = 0;  // of them on an invoice
  };

  // These expect mu_ to be held (shared is enough).
  bool emptyLocked() const;
  double totalMinutesForTaskLocked(int64_t taskID) const;
  Task taskWithTotalLocked(const Task& task) const;
  // The `keep` newest of the assignment's sessions, newest first.
  std::vector<const WorkSession*> latestSessionsLocked(const AssignmentSessions& all, size_t keep) const;
  // The open session with the earliest start other than `except`, or null.
  const WorkSession* earliestOpenLocked(int64_t except = 0) const;
  // These expect mu_ to be held exclusively.
  WorkSession& storeSessionLocked(WorkSession s);
  void closeLocked(WorkSession& s, Time end);
  void listUnderAssignmentLocked(WorkSession* s);
  void unlistFromAssignmentLocked(WorkSession* s);
  void listUnderTaskLocked(WorkSession* s);
  void unlistFromTaskLocked(WorkSession* s);
  void addClosedMinutesLocked(const WorkSession& s);
  void recountTaskLocked(int64_t taskID);
  void recountAssignmentLocked(int64_t assignmentID);
  // The refusal for an invoiced session, or no error.
  Error lockedLocked(const WorkSession& s, std::string_view what) const;
  // Stores `inv` (numbered, stamped) with the list of its sessions; the
  // checks and the sessions' marks are the caller's.
  const Invoice& storeInvoiceLocked(Invoice inv);

  // Constant after construction.
  const Clock& clock_;

  WriterFirstMutex mu_;
  // Counted when mu_ is taken for writing; read without the lock.
  std::atomic<uint64_t> generation_{0};
  // The number of companies, written under mu_ and read without it: a hint
  // for the room AllCompanies takes before locking.
  std::atomic<size_t> companyCount_{0};

  // Guarded by mu_.
  int64_t nextCompanyID_ = 1;
  int64_t nextAssignmentID_ = 1;
  int64_t nextTaskID_ = 1;
  int64_t nextSessionID_ = 1;
  int64_t nextInvoiceID_ = 1;
  std::unordered_map<int64_t, Company> companies_;
  std::unordered_map<int64_t, Assignment> assignments_;
  std::unordered_map<int64_t, Task> tasks_;
  std::unordered_map<int64_t, WorkSession> sessions_;
  std::unordered_map<int64_t, Invoice> invoices_;

  // Indexes, guarded by mu_.
  // Every company by (case-folded Name, ID): the order AllCompanies lists.
  std::map<std::pair<std::string, int64_t>, const Company*> companiesByName_;
  // In the maps below an entry exists only while its list is not empty.
  // Assignment ID -> (task Number -> task), so tasks come out by Number.
  std::unordered_map<int64_t, std::map<int64_t, Task*>> tasksByAssignment_;
  // Assignment ID -> the sessions listed under it.
  std::unordered_map<int64_t, AssignmentSessions> sessionsByAssignment_;
  // Task ID -> the sessions that name it.
  std::unordered_map<int64_t, TaskSessions> sessionsByTask_;
  // The IDs of the open sessions: none or one, so the running timer is a
  // lookup, not a scan of every session.
  std::unordered_set<int64_t> openSessionIDs_;
  // Every recorded InvoiceNumber.
  std::unordered_set<std::string> invoiceNumbers_;
  std::string savedSettings_;
  // Invoice ID -> the sessions it bills (while it is not cancelled).
  std::unordered_map<int64_t, std::vector<int64_t>> sessionsByInvoice_;
};

// A new, empty store (every counter at 1) that reads the given clock, which
// must outlive it.
std::unique_ptr<MemoryRepository> NewMemoryRepository(const Clock& clock = systemClock());

}  // namespace brindlow::repository
