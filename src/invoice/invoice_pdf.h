// The invoice PDF: an A4 invoice with Faroese texts, one table line per
// task worked on plus the extra lines, totals with VAT ("MVG") and the
// payment texts, and a footer with the sender's details on every page.
//
//   auto [pdf, total, err] = generateInvoicePDF(in);
//   if (err) report(err.text());
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clock.h"
#include "invoice/extra_lines.h"
#include "invoice/rounding.h"
#include "money.h"
#include "repository/repository.h"

namespace brindlow::invoice {

// The invoice a credit note cancels, as printed on the credit note.
struct creditNoteRef {
  std::string originalNumber;
  std::string originalDate;  // already formatted, e.g. "20-12-2026"
};

// Everything the invoice prints.
struct invoiceInput {
  using creditNoteRef = invoice::creditNoteRef;  // also invoiceInput::creditNoteRef

  std::string InvoiceNumber;
  Time Date;
  Time DueDate;
  int64_t DueDays = 0;
  std::string Comment;
  exact::Decimal MVGPercent;  // at most two decimals
  std::string FromName;
  std::string FromAddress;
  std::string FromPhone;
  std::string FromEmail;
  std::string FromWeb;
  std::string FromVAT;
  std::string BankInfo;
  repository::Company Company;
  exact::Decimal HourlyRate;
  repository::BillableTime Billed;  // the sessions it bills, newest first
  std::vector<ExtraLine> ExtraLines;
  // The billed period, already formatted ("01-12-2026 – 19-12-2026");
  // empty prints nothing.
  std::string period;
  // Set for a credit note: titled "Kreditnota", citing the original. Its
  // lines come negated, and print so.
  std::optional<creditNoteRef> creditNote;
  // How each session's time is rounded before its task's line sums it.
  RoundingRule Rounding;
};

struct InvoicePDF {
  std::string bytes;  // empty on error
  exact::Ore total;   // subtotal plus VAT; 0 on error
  Error error;
};

struct InvoiceFigures;

// Lays the invoice out. Never throws; on failure no bytes, total 0 and the
// error. Uses no shared state.
InvoicePDF generateInvoicePDF(const invoiceInput& in);
// The same with the figures already worked out: invoiceFigures(in).
InvoicePDF generateInvoicePDF(const invoiceInput& in, const InvoiceFigures& figures);

// "12 - Backend" -> "Backend": drops a leading run of digits (possibly
// empty) followed by " - "; any other text is returned unchanged.
std::string stripTaskNumber(std::string_view description);

// A description over 45 bytes is cut to at most 42 bytes, never inside a
// character, and "..." appended; shorter ones are returned whole.
std::string shortenDescription(std::string_view description);

// The VAT label: the percentage without trailing zeros, "12.5% MVG".
std::string vatLabel(exact::Decimal percent);

// The two footer lines: name and address; VAT number, phone, e-mail and
// web address, those that are given.
std::pair<std::string, std::string> footerLines(const invoiceInput& in);

// The footer's page number, "Síða 2 av 3".
std::string pageNumberText(int page, int pages);

// The title: "Faktura", or "Kreditnota" for a credit note.
std::string documentTitle(const invoiceInput& in);

// A credit note's line citing its original: "Kreditnota fyri faktura
// 2026-12-20_1 frá 20-12-2026"; empty for an invoice.
std::string creditNoteReference(const invoiceInput& in);

}  // namespace brindlow::invoice
