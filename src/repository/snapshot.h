// Every record of a store at once, for the full export and its import.
//
//   if (auto* whole = dynamic_cast<WholeStore*>(&repo)) {
//     Result<Snapshot> all = whole->ReadAll();
//     ...
//     Error err = other->ImportAll(all.value());  // into an empty store only
//   }
#pragma once

#include <string>
#include <vector>

#include "repository/repository.h"

namespace brindlow::repository {

// The records as stored, each list by ascending ID. What a store computes
// on reading is left at its default: Assignment::CompanyName,
// Task::TotalMinutes and Invoice::SessionIDs (a session names its invoice
// in InvoiceID). Login sessions are not records of the work and are not
// part of it.
struct Snapshot {
  std::vector<Company> Companies;
  std::vector<Assignment> Assignments;
  std::vector<Task> Tasks;
  std::vector<WorkSession> Sessions;
  std::vector<Invoice> Invoices;  // with Lines and Pdf
};

inline const Error ErrStoreNotEmpty =
    Error::New("The store already holds data: import only into an empty store.");

// Why `all` cannot be stored as it is, naming the first record at fault
// ("session 7 names task 3, which is not in the export"), or empty text:
// each list in ascending ID above 0, every reference to a record of the
// snapshot, task numbers unique per assignment, invoice numbers unique,
// invoices and their credit notes naming each other, a billed session
// closed and on a standing invoice of its own assignment.
std::string snapshotProblem(const Snapshot& all);

// The optional capability of a store to hand out and take in all its
// records at once. A holder of a Repository discovers it with
// dynamic_cast<WholeStore*>.
class WholeStore {
 public:
  virtual ~WholeStore() = default;
  // Every record, read in one step, so it is one state of the store.
  virtual Result<Snapshot> ReadAll() = 0;
  // True when the store holds no company, assignment, task, session or
  // invoice (login sessions do not count).
  virtual Result<bool> IsEmpty() = 0;
  // Stores every record of `all` with its own ID, in one step: all or
  // nothing. ErrStoreNotEmpty unless IsEmpty, checked in the same step.
  // Refused with snapshotProblem's text when the snapshot does not hang
  // together. New records are numbered above the highest imported ID of
  // their kind.
  virtual Error ImportAll(const Snapshot& all) = 0;
};

}  // namespace brindlow::repository
