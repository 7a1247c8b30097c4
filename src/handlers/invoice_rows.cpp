/*
 * Turns invoice records into template rows for a list. Each row's state is worded by invoiceState,
 * which gets the whole list so that a credit note can name the invoice it cancels.
 */
#include "handlers/invoice_rows.h"

#include <fmt/format.h>

#include <string>

namespace brindlow {

std::string invoiceState(const repository::Invoice& inv, const std::vector<repository::Invoice>& list) {
  if (inv.isCreditNote()) {
    for (const repository::Invoice& other : list) {
      if (other.ID == inv.CreditNoteFor) return "credit note for " + other.InvoiceNumber;
    }
    // Reached when the cancelled invoice is not in the given list, so its number is unknown here.
    return "credit note";
  }
  return inv.isCancelled() ? "cancelled" : "issued";
}

std::vector<TemplateRow> invoiceRows(const std::vector<repository::Invoice>& list, int64_t companyID,
                                     int64_t assignmentID) {
  std::vector<TemplateRow> rows;
  rows.reserve(list.size());
  // Doubled braces print as single ones: IDs 7 and 3 give {"company_id":7,"assignment_id":3}. The
  // text is the same for every row, so it is built once.
  const std::string vals = fmt::format(R"({{"company_id":{},"assignment_id":{}}})", companyID, assignmentID);
  for (const repository::Invoice& inv : list) {
    const bool kept = !inv.Pdf.empty() || !inv.FileName.empty();
    rows.emplace_back(10)
        .text("ID", std::to_string(inv.ID))
        .text("Number", inv.InvoiceNumber)
        .text("Date", dateInput(inv.InvoiceDate))
        .text("Client", inv.ClientName)
        .text("Total", exact::print(inv.Total))
        .text("State", invoiceState(inv, list))
        .flag("HasPdf", kept)
        // An invoice kept with its lines can be cancelled once; a credit
        // note never.
        .flag("CanCancel", kept && !inv.isCreditNote() && !inv.isCancelled())
        .text("Vals", vals);
  }
  return rows;
}

}  // namespace brindlow
