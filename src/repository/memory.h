// The in-memory store: every record lives in hash maps guarded by one
// reader-writer lock, taken by every operation for its whole run.
//
//   auto repo = NewMemoryRepository();
//   repo->InsertCompany({.Name = "Acme"});
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "repository/repository.h"
#include "repository/writer_first_mutex.h"

namespace brindlow::repository {

// Implements Repository and Resetter. Locking: every operation but Migrate
// holds mu_ for its whole run, copies and sorting included: shared for the
// reads (lists, lookups, totals, the invoice-number proposal), exclusive for
// every change and for Reset. No operation calls another one, so the lock is
// never taken twice by one thread. Results are copies, used without a lock.
//
// Besides the record maps the store keeps a few indexes so that the main
// screen's lists and totals cost the size of one assignment, not of the
// whole store. They are changed together with the maps under the exclusive
// lock, hold pointers into the maps' nodes (which never move), and never
// change what an operation returns.
class MemoryRepository final : public Repository, public Resetter {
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
  Result<WorkSession> InsertManualWorkSession(WorkSession s) override;
  Result<Task> InsertTask(Task t) override;
  Result<WorkSession> InsertWorkSession(WorkSession s) override;
  Error Migrate() override;
  Result<std::string> NextInvoiceNumber(Time date) override;
  Error StopWorkSession(int64_t id) override;
  Result<std::vector<Task>> TasksByAssignment(int64_t assignmentID) override;
  Result<double> TotalHoursForAssignment(int64_t assignmentID) override;
  Result<double> TotalMinutesForTask(int64_t taskID) override;
  Error UpdateAssignment(int64_t id, Assignment a) override;
  Error UpdateCompany(int64_t id, Company c) override;
  Error UpdateTask(int64_t id, std::string name) override;
  Error UpdateWorkSession(int64_t id, WorkSession s) override;
  Result<std::vector<WorkSession>> WorkSessionsByAssignment(int64_t assignmentID,
                                                            int64_t limit) override;

  void Reset() override;

 private:
  using SessionList = std::vector<WorkSession*>;
  using SessionIndex = std::unordered_map<int64_t, SessionList>;

  // These expect mu_ to be held (shared is enough).
  double totalMinutesForTaskLocked(int64_t taskID) const;
  Task taskWithTotalLocked(const Task& task) const;
  // Expects mu_ to be held exclusively.
  WorkSession& storeSessionLocked(WorkSession s);

  // Constant after construction.
  const Clock& clock_;

  WriterFirstMutex mu_;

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

  // Indexes, guarded by mu_. An entry exists only while its list is not empty.
  // Assignment ID -> (task Number -> task), so tasks come out by Number.
  std::unordered_map<int64_t, std::map<int64_t, Task*>> tasksByAssignment_;
  // Assignment ID -> the sessions listed under it, in no order.
  SessionIndex sessionsByAssignment_;
  // Task ID -> the sessions that name it, in no order.
  SessionIndex sessionsByTask_;
  // Every recorded InvoiceNumber.
  std::unordered_set<std::string> invoiceNumbers_;
};

// A new, empty store (every counter at 1) that reads the given clock, which
// must outlive it.
std::unique_ptr<MemoryRepository> NewMemoryRepository(const Clock& clock = systemClock());

}  // namespace brindlow::repository
