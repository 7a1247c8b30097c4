// The rows of an invoices list, on the assignment's main screen and on the
// page of every invoice.
#pragma once

#include <cstdint>
#include <vector>

#include "repository/repository.h"
#include "templates.h"

namespace brindlow {

// One `invoice_row` per invoice, in the list's order. Its "Cancel invoice"
// returns to the selection `companyID`/`assignmentID`, or to the page of
// every invoice when assignmentID is 0.
std::vector<TemplateRow> invoiceRows(const std::vector<repository::Invoice>& list, int64_t companyID,
                                     int64_t assignmentID);

// "issued", "cancelled" or "credit note for N", N from the list.
std::string invoiceState(const repository::Invoice& inv, const std::vector<repository::Invoice>& list);

}  // namespace brindlow
