// A store that holds nothing and answers every call with the zero value:
// for tests of Server parts that need a store but not its records.
#pragma once

#include "repository/repository.h"

namespace brindlow::fakes {

// Keeps no state, so calls can come in any order and none affects a later one. The answers are not
// uniform: most list queries succeed with an empty list, lookups by ID report ErrNotFound, and
// deletes and record updates report their own errors. A few calls succeed, among them
// InsertCompany, Migrate and SaveSettings. A test that needs another answer can derive from this
// class and override that one method.
class EmptyStore : public repository::Repository {
 public:
  using Assignment = repository::Assignment;
  using Company = repository::Company;
  using Invoice = repository::Invoice;
  using Task = repository::Task;
  using WorkSession = repository::WorkSession;

  Result<std::vector<Assignment>> AllActiveAssignments() override { return std::vector<Assignment>{}; }
  Result<std::vector<Company>> AllCompanies() override { return std::vector<Company>{}; }
  Result<std::vector<Assignment>> AssignmentsByCompany(int64_t) override {
    return std::vector<Assignment>{};
  }
  // Deletes fail rather than pass silently, as there is no record to remove. Code under test
  // therefore takes its error path here.
  Error DeleteAssignment(int64_t) override { return repository::ErrDeleteFailed; }
  Error DeleteCompany(int64_t) override { return repository::ErrDeleteFailed; }
  Error DeleteTask(int64_t) override { return repository::ErrDeleteFailed; }
  Error DeleteWorkSession(int64_t) override { return repository::ErrDeleteFailed; }
  Result<Assignment> GetAssignmentByID(int64_t) override { return repository::ErrNotFound; }
  Result<Company> GetCompanyByID(int64_t) override { return repository::ErrNotFound; }
  Result<Task> GetTaskByID(int64_t) override { return repository::ErrNotFound; }
  Result<Assignment> InsertAssignment(Assignment) override { return repository::ErrNotFound; }
  // The one insert that succeeds: it hands the company back as given, with no new ID assigned.
  // Nothing is stored, so GetCompanyByID still reports ErrNotFound afterwards.
  Result<Company> InsertCompany(Company c) override { return c; }
  Result<Invoice> InsertInvoice(Invoice) override { return repository::ErrNotFound; }
  Result<Invoice> CancelInvoice(int64_t, Invoice) override { return repository::ErrNotFound; }
  Result<Invoice> GetInvoiceByID(int64_t) override { return repository::ErrNotFound; }
  Result<std::vector<Invoice>> ListInvoices(int64_t) override { return std::vector<Invoice>{}; }
  // Any number counts as free, even one asked about before.
  Result<bool> InvoiceNumberTaken(std::string) override { return false; }
  Result<bool> HasBilledTime(int64_t) override { return false; }
  Result<WorkSession> InsertManualWorkSession(WorkSession) override { return repository::ErrNotFound; }
  Result<Task> InsertTask(Task) override { return repository::ErrNotFound; }
  Result<WorkSession> InsertWorkSession(WorkSession) override { return repository::ErrNotFound; }
  Error Migrate() override { return {}; }
  // Succeeds with an empty text, so a caller that only checks for an error goes on with an empty
  // invoice number.
  Result<std::string> NextInvoiceNumber(Time) override { return std::string(); }
  Error StopWorkSession(int64_t) override { return repository::ErrUpdateFailed; }
  Result<repository::CloseOutcome> CloseWorkSession(int64_t, std::optional<Time>) override {
    return repository::ErrUpdateFailed;
  }
  Result<std::vector<WorkSession>> OpenWorkSessions() override { return std::vector<WorkSession>{}; }
  Result<std::vector<Task>> TasksByAssignment(int64_t) override { return std::vector<Task>{}; }
  // The two totals report ErrNotFound, whereas ClosedMinutesStartingIn succeeds with 0.0.
  Result<double> TotalHoursForAssignment(int64_t) override { return repository::ErrNotFound; }
  Result<double> TotalMinutesForTask(int64_t) override { return repository::ErrNotFound; }
  Error UpdateAssignment(int64_t, Assignment) override { return repository::ErrUpdateFailed; }
  Error UpdateCompany(int64_t, Company) override { return repository::ErrUpdateFailed; }
  Error UpdateTask(int64_t, std::string) override { return repository::ErrUpdateFailed; }
  Error UpdateWorkSession(int64_t, WorkSession) override { return repository::ErrUpdateFailed; }
  Result<std::vector<WorkSession>> WorkSessionsByAssignment(int64_t, int64_t) override {
    return std::vector<WorkSession>{};
  }
  // A value-initialized result and no error: having nothing to bill is a normal answer, not a
  // failure.
  Result<repository::BillableTime> UnbilledTime(int64_t) override { return repository::BillableTime{}; }
  Result<std::vector<WorkSession>> WorkSessionsBefore(int64_t, repository::SessionCursor,
                                                      int64_t) override {
    return std::vector<WorkSession>{};
  }
  Result<double> ClosedMinutesStartingIn(int64_t, Time, Time) override { return 0.0; }
  Result<std::string> SavedSettings() override { return std::string(); }
  // Reports success but drops the text, so SavedSettings still returns an empty one after a save.
  Error SaveSettings(std::string) override { return Error(); }
  // Unlike the other queries that return a list, this one fails. Code that checks for overlaps
  // sees an error here, not "no overlaps".
  Result<std::vector<WorkSession>> OverlappingWorkSessions(int64_t, int64_t) override {
    return repository::ErrNotFound;
  }
  Result<std::vector<reports::ReportSession>> ReportSessions(const repository::ReportRange&) override {
    return std::vector<reports::ReportSession>{};
  }
};

}  // namespace brindlow::fakes
