// What the invoice form shows in its fields: the defaults when it opens, or
// what was typed when a submission is refused, with the refusals' messages.
#pragma once

#include <string>
#include <vector>

#include "handlers/extra_lines_form.h"

namespace brindlow {

struct invoiceFormFields {
  std::string InvoiceNumber;
  std::string InvoiceDate;  // DD-MM-YYYY
  std::string DueDays;
  std::string MVGPercent;
  std::string Comment;
  std::string FromName, FromAddress, FromPhone, FromEmail, FromWeb, FromVAT, BankInfo;
  std::vector<TypedExtraLine> ExtraLines;
  // Messages beside the fields; empty for none.
  std::string NumberError;
  std::string DateError;
  std::string BillingError;  // the time to bill changed under the form
  std::string MVGError;
  std::string LinesError;
};

}  // namespace brindlow
