/*
 * Writes what a store holds as text, so that a test can compare two states with one string
 * comparison. It walks from each company down to its assignments, tasks and sessions, then lists
 * the active assignments, the next invoice number and the invoices. Everything is read through the
 * Repository interface, so any implementation can be pictured.
 */
#include "sqlite_test_support.h"

#include <fmt/format.h>

#include <chrono>

namespace brindlow::repository {
namespace {

// A plain count keeps differences of a single nanosecond visible.
int64_t nanos(const Time& t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.wall().time_since_epoch()).count();
}

}  // namespace

std::string picture(Repository& repo) {
  std::string out;
  for (const Company& c : must(repo.AllCompanies())) {
    // The brackets round free text make empty fields and stray spaces visible.
    out += fmt::format("company {} [{}] [{}] [{}] [{}] {} {}\n", c.ID, c.Name, c.Address, c.ContactEmail,
                       c.ContactPhone, c.HourlyRate, nanos(c.CreatedAt));
    for (const Assignment& a : must(repo.AssignmentsByCompany(c.ID))) {
      out += fmt::format("  assignment {} of {} [{}] [{}] [{}] {} [{}] {} hours {}\n", a.ID, a.CompanyID,
                         a.CompanyName, a.Name, a.Description, a.HourlyRate, a.Status, nanos(a.CreatedAt),
                         must(repo.TotalHoursForAssignment(a.ID)));
      for (const Task& t : must(repo.TasksByAssignment(a.ID))) {
        out += fmt::format("    task {} of {} #{} [{}] minutes {}\n", t.ID, t.AssignmentID, t.Number, t.Name,
                           t.TotalMinutes);
      }
      // The 0 asks for the sessions without a limit, so that none is left out.
      for (const WorkSession& s : must(repo.WorkSessionsByAssignment(a.ID, 0))) {
        out += fmt::format("    session {} of {} task {} [{}] {} to {} minutes {} note [{}] invoice {}\n", s.ID,
                           s.AssignmentID, s.TaskID, s.TaskDescription, nanos(s.StartTime),
                           s.EndTime ? std::to_string(nanos(*s.EndTime)) : "open", s.DurationMinutes, s.Note,
                           s.InvoiceID);
      }
    }
  }
  for (const Assignment& a : must(repo.AllActiveAssignments())) out += fmt::format("active {}\n", a.ID);
  out += "next invoice " + must(repo.NextInvoiceNumber(march5())) + "\n";
  for (const Invoice& inv : must(repo.ListInvoices(0))) {
    // The lines, bytes and billed sessions are taken from the invoice read by its identifier, the
    // rest from the list entry.
    const Invoice whole = must(repo.GetInvoiceByID(inv.ID));
    out += fmt::format("invoice {} of {} [{}] total {} lines {} pdf {} bytes credit for {} cancelled by {} bills {}\n",
                       inv.ID, inv.AssignmentID, inv.InvoiceNumber, exact::print(inv.Total), whole.Lines.size(),
                       whole.Pdf.size(), inv.CreditNoteFor, inv.CancelledBy, whole.SessionIDs.size());
  }
  return out;
}

}  // namespace brindlow::repository
