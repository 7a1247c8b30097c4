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

}  // namespace brindlow::invoice
