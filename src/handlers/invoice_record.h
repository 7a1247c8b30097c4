// From an invoice as made to the record the store keeps, and back from a
// kept invoice to its credit note; the download of an invoice's PDF.
//
//   repository::Invoice record = issuedRecord(in, invoice::invoiceFigures(in));
//   invoice::invoiceInput credit = creditNoteInput(original, cfg, number, today);
#pragma once

#include <string>
#include <vector>

#include "clock.h"
#include "http/request.h"
#include "invoice/invoice_lines.h"
#include "invoice/invoice_pdf.h"
#include "repository/repository.h"

namespace brindlow {

struct Config;

// The period of the billed sessions, by the local dates of their starts.
struct BilledPeriod {
  int sessions = 0;  // how many it bills
  std::string text;  // as the invoice prints it, "01/12/2026 - 19/12/2026"; empty for none
  std::string note;  // as the form says it, "Bills 3 sessions from 01-12-2026 to 19-12-2026."
};
BilledPeriod billedPeriod(const std::vector<repository::BillableSession>& billed);

// The record of invoice `in` with its figures: number, date, client,
// period, lines as printed, totals. The caller adds the assignment, the
// sessions, the file name and the PDF.
repository::Invoice issuedRecord(const invoice::invoiceInput& in, const invoice::InvoiceFigures& figures);

// The credit note of `original`: its client, period and lines, each
// quantity negated and each price kept, so that every amount and total is
// the exact negative; the sender from `cfg`, numbered `number`, dated `date`.
invoice::invoiceInput creditNoteInput(const repository::Invoice& original, const Config& cfg,
                                      std::string number, Time date);

// The 200 answer with the PDF as an attachment named `fileName`.
void sendPdf(http::Response& w, const std::string& fileName, std::string bytes);

}  // namespace brindlow
