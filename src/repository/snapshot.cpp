/*
 * Checks a snapshot's records against each other and returns the text of the first problem, or
 * empty text when there is none. The identifiers of each kind are collected first, and the later
 * passes look up references in those sets. Assignments, tasks, invoices and sessions are then
 * checked in that order. Nothing is changed or stored.
 */
#include "repository/snapshot.h"

#include <fmt/format.h>

#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace brindlow::repository {
namespace {

// The IDs of one kind, or the problem of the first one that is not above 0
// or not above the one before it (a duplicate among them).
template <class Record>
std::string collectIDs(const std::vector<Record>& records, const char* kind,
                       std::unordered_set<int64_t>& ids) {
  int64_t previous = 0;
  for (const Record& r : records) {
    if (r.ID <= 0) return fmt::format("a {} has the identifier {}, which is not above 0", kind, r.ID);
    // Starting from 0, the IDs 3, 5, 5 fail at the second 5; gaps such as 3, 5, 9 are fine.
    if (r.ID <= previous) {
      return fmt::format("the {} identifiers are not in ascending order at {}", kind, r.ID);
    }
    previous = r.ID;
    ids.insert(r.ID);
  }
  return {};
}

std::string missing(const char* kind, int64_t id, const char* what, int64_t target) {
  return fmt::format("{} {} names {} {}, which is not in the export", kind, id, what, target);
}

}  // namespace

std::string snapshotProblem(const Snapshot& all) {
  std::unordered_set<int64_t> companies, assignments, tasks, sessions, invoices;
  // The braced list runs all five calls, left to right, before the loop looks at the first result.
  // With faults in several kinds, the one named is the earliest in this order.
  for (std::string problem : {collectIDs(all.Companies, "company", companies),
                              collectIDs(all.Assignments, "assignment", assignments),
                              collectIDs(all.Tasks, "task", tasks),
                              collectIDs(all.Sessions, "session", sessions),
                              collectIDs(all.Invoices, "invoice", invoices)}) {
    if (!problem.empty()) return problem;
  }
  for (const Assignment& a : all.Assignments) {
    if (!companies.contains(a.CompanyID)) return missing("assignment", a.ID, "company", a.CompanyID);
    if (a.Status.empty()) return fmt::format("assignment {} has no status", a.ID);
  }
  // Pairs of assignment and number: task number 2 may occur under assignments 1 and 2, but not
  // twice under one.
  std::set<std::pair<int64_t, int64_t>> numbers;
  for (const Task& t : all.Tasks) {
    if (!assignments.contains(t.AssignmentID)) return missing("task", t.ID, "assignment", t.AssignmentID);
    if (t.Number < 1) return fmt::format("task {} has the number {}, which is not above 0", t.ID, t.Number);
    if (!numbers.emplace(t.AssignmentID, t.Number).second) {
      return fmt::format("two tasks of assignment {} have the number {}", t.AssignmentID, t.Number);
    }
  }
  std::unordered_set<std::string> invoiceNumbers;
  // Filled before any invoice is checked, because an invoice and its credit note name each other
  // and one of them comes later in the list. The pointers lead into all.Invoices, which must stay
  // unchanged while they are used.
  std::unordered_map<int64_t, const Invoice*> invoiceByID;
  for (const Invoice& inv : all.Invoices) invoiceByID.emplace(inv.ID, &inv);
  for (const Invoice& inv : all.Invoices) {
    if (!invoiceNumbers.insert(inv.InvoiceNumber).second) {
      return fmt::format("two invoices have the number \"{}\"", inv.InvoiceNumber);
    }
    // A credit note may outlive its assignment; an invoice is recorded for one.
    if (!inv.isCreditNote() && !assignments.contains(inv.AssignmentID)) {
      return missing("invoice", inv.ID, "assignment", inv.AssignmentID);
    }
    if (inv.isCreditNote()) {
      auto original = invoiceByID.find(inv.CreditNoteFor);
      if (original == invoiceByID.end()) return missing("credit note", inv.ID, "invoice", inv.CreditNoteFor);
      // The link is checked from both ends. If credit notes 8 and 9 both name invoice 4 and its
      // CancelledBy is 9, note 8 is refused here; the check below catches an invoice whose
      // CancelledBy leads to a record that does not name it back.
      if (original->second->CancelledBy != inv.ID) {
        return fmt::format("credit note {} cancels invoice {}, which is not cancelled by it", inv.ID,
                           inv.CreditNoteFor);
      }
    }
    if (inv.isCancelled()) {
      auto note = invoiceByID.find(inv.CancelledBy);
      if (note == invoiceByID.end()) return missing("invoice", inv.ID, "credit note", inv.CancelledBy);
      if (note->second->CreditNoteFor != inv.ID) {
        return fmt::format("invoice {} is cancelled by {}, which is no credit note for it", inv.ID,
                           inv.CancelledBy);
      }
    }
  }
  for (const WorkSession& s : all.Sessions) {
    if (!assignments.contains(s.AssignmentID)) return missing("session", s.ID, "assignment", s.AssignmentID);
    if (!tasks.contains(s.TaskID)) return missing("session", s.ID, "task", s.TaskID);
    if (!s.EndTime && s.DurationMinutes != 0) {
      return fmt::format("session {} is running but has a duration", s.ID);
    }
    // An unbilled session needs no more checks; the rest concerns the invoice it names.
    if (s.InvoiceID == 0) continue;
    auto inv = invoiceByID.find(s.InvoiceID);
    if (inv == invoiceByID.end()) return missing("session", s.ID, "invoice", s.InvoiceID);
    const Invoice& billing = *inv->second;
    if (!s.EndTime) return fmt::format("session {} is running but is on invoice {}", s.ID, s.InvoiceID);
    // A cancelled invoice bills nothing, since cancelling makes its sessions unbilled again, so a
    // session still naming one is refused.
    if (billing.isCreditNote() || billing.isCancelled() || billing.AssignmentID != s.AssignmentID) {
      return fmt::format("session {} is on invoice {}, which cannot bill it", s.ID, s.InvoiceID);
    }
  }
  return {};
}

}  // namespace brindlow::repository
