// The figures of an invoice, before anything is drawn: its lines with their
// amounts and the totals, by the exact rules of money.h. The PDF prints
// them, the store records the total, and the main screen and the invoice
// form sum the time lines the same way.
//
//   InvoiceFigures f = invoiceFigures(in);
//   record.TotalAmount = exact::toDouble(f.total);
#pragma once

#include <string>
#include <vector>

#include "invoice/invoice_pdf.h"
#include "invoice/rounding.h"
#include "money.h"

namespace brindlow::invoice {

struct InvoiceLine {
  std::string description;  // as given: the layout strips and shortens it
  exact::Decimal quantity;
  std::string unit;         // "tímar" for time lines
  exact::Decimal price;
  exact::Ore amount;        // quantity × price, rounded to the øre
};

struct InvoiceFigures {
  std::vector<InvoiceLine> lines;  // time lines first, then the extra lines
  exact::Ore subtotal;             // sum of the line amounts
  exact::Ore vat;                  // subtotal × MVG % / 100, rounded to the øre
  exact::Ore total;                // subtotal + vat
};

InvoiceFigures invoiceFigures(const invoiceInput& in);

// The time lines of an assignment summed, as an invoice would print them:
// each task's hours (exact::hoursOfMinutes of its total) and their amounts.
struct TimeTotal {
  exact::Decimal hours;
  exact::Ore amount;
};
TimeTotal timeTotal(const std::vector<repository::Task>& tasks, exact::Decimal rate);

// The time lines of the billed sessions at the rate: one line per task, in
// the order each task is first met (sessions come newest first), labelled
// as its first session met, its hours those of its sessions' minutes
// summed (under a rounding rule: each session's whole seconds rounded by
// it, then summed). The one place where billed time becomes invoice lines:
// the invoice, the form and the main screen's figures all come from here.
std::vector<InvoiceLine> timeLines(const repository::BillableTime& billed, exact::Decimal rate,
                                   const RoundingRule& rule = {});
// The same of the finished ones among `billed` (finishedTime).
std::vector<InvoiceLine> timeLines(const std::vector<repository::WorkSession>& billed, exact::Decimal rate,
                                   const RoundingRule& rule = {});

// The finished sessions of a list, narrowed as billing reads them, in the
// order given: what the store's UnbilledTime gives for the unbilled ones.
repository::BillableTime finishedTime(const std::vector<repository::WorkSession>& sessions);

// Each task's billed hours, as its time line would print them.
struct TaskHours {
  int64_t taskID = 0;
  exact::Decimal hours;
};
std::vector<TaskHours> hoursByTask(const std::vector<repository::WorkSession>& sessions,
                                   const RoundingRule& rule);

// The lines' hours and amounts summed.
TimeTotal sumOf(const std::vector<InvoiceLine>& lines);

// What an invoice of the assignment bills now: its finished sessions that
// are on no invoice, in the order given.
std::vector<repository::WorkSession> unbilled(std::vector<repository::WorkSession> sessions);

}  // namespace brindlow::invoice
