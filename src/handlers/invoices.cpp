// The kept invoices: the page of every invoice, the download of one as it
// was issued, and its cancellation by a credit note.
#include <fmt/format.h>

#include <string>
#include <utility>

#include "handlers/invoice_record.h"
#include "handlers/invoice_rows.h"
#include "http/readers.h"
#include "invoice/download_name.h"
#include "invoice/invoice_lines.h"
#include "invoice/invoice_pdf.h"
#include "server.h"

namespace brindlow {
namespace {

// Proposals a cancellation draws before it gives up on a number. Of
// cancellations that race, each round one claims the proposal and the rest
// draw again, so this many may run at once.
constexpr int kCreditNoteAttempts = 32;

}  // namespace

void Server::renderInvoiceList(Response& w, std::string_view notice, std::string_view appErr) {
  auto list = repo->ListInvoices(0);
  std::string error(appErr);
  if (!list.ok() && error.empty()) error = list.error().text();
  const std::vector<repository::Invoice> invoices = list.ok() ? std::move(list).value() : std::vector<repository::Invoice>{};
  std::string rows;
  if (!tmpl) {
    renderFailed(w, "invoices_page", Error::New("templates are not parsed"));
    return;
  }
  if (Error err = tmpl->renderRows("invoice_row", invoiceRows(invoices, 0, 0), rows, *renderedRows)) {
    renderFailed(w, "invoices_page", err);
    return;
  }
  mustache::data d;
  d["InvoiceRows"] = templateText(std::move(rows));
  d["HasInvoices"] = !invoices.empty();
  d["Notice"] = std::string(notice);
  d["HasNotice"] = !notice.empty();
  d["AppError"] = error;
  d["HasAppError"] = !error.empty();
  render(w, "invoices_page", d);
}

void Server::handleInvoiceList(Response& w, const Request& r) {
  renderInvoiceList(w, "", "");
  // A direct load (a bookmark, a reload) gets the whole page around it.
  if (w.status == 200 && r.header("HX-Request").empty()) wrapInPage(w, 0, 0);
}

// The bytes as they were issued: a plain read, nothing drawn again.
void Server::handleInvoicePdf(Response& w, const Request& r) {
  auto found = repo->GetInvoiceByID(http::pathInt64(r, "id"));
  if (!found.ok() || found.value().Pdf.empty()) {
    w.status = 404;
    w.setHeader("Content-Type", "text/plain; charset=utf-8");
    w.body = found.ok() ? "No PDF is kept for this invoice: it was made before invoices were kept.\n"
                        : found.error() == repository::ErrNotFound ? "invoice not found\n"
                                                                   : found.error().text() + "\n";
    if (!found.ok() && found.error() != repository::ErrNotFound) w.status = 500;
    return;
  }
  repository::Invoice inv = std::move(found).value();
  sendPdf(w, inv.FileName, std::move(inv.Pdf));
}

void Server::handleInvoiceCancel(Response& w, const Request& r) {
  const int64_t companyID = http::formInt64(r, "company_id");
  const int64_t assignmentID = http::formInt64(r, "assignment_id");
  // Back where the button was: the assignment's screen or the list.
  const auto answer = [&](std::string_view notice, std::string_view appErr) {
    if (assignmentID != 0) {
      renderMainWith(w, companyID, assignmentID, notice, appErr);
    } else {
      renderInvoiceList(w, notice, appErr);
    }
  };
  auto found = repo->GetInvoiceByID(http::pathInt64(r, "id"));
  if (!found.ok()) return answer("", found.error().text());
  const repository::Invoice& original = found.value();
  if (original.isCreditNote()) return answer("", "A credit note cannot be cancelled.");
  if (original.isCancelled()) return answer("", "Invoice " + original.InvoiceNumber + " is already cancelled.");
  if (original.Pdf.empty()) {
    return answer("", "Invoice " + original.InvoiceNumber +
                          " was made before invoices were kept: it cannot be cancelled here.");
  }

  // The number is proposed, printed and then claimed by the store; when a
  // cancellation running beside this one claimed it first, the next
  // proposal is drawn anew.
  const auto assignment = repo->GetAssignmentByID(original.AssignmentID);
  const std::string assignmentName = assignment.ok() ? assignment.value().Name : "";
  Result<repository::Invoice> stored = Error::New(repository::kDuplicateInvoiceText);
  for (int attempt = 0; attempt < kCreditNoteAttempts && !stored.ok() &&
                        stored.error().text() == repository::kDuplicateInvoiceText;
       ++attempt) {
    const Time now = clock.now();
    auto number = repo->NextInvoiceNumber(now);
    if (!number.ok()) return answer("", number.error().text());
    invoice::invoiceInput in = creditNoteInput(original, cfgCopy(), std::move(number).value(), now);
    auto pdf = invoice::generateInvoicePDF(in);
    if (pdf.error) return answer("", "PDF generation failed: " + pdf.error.text());
    repository::Invoice note = issuedRecord(in, invoice::invoiceFigures(in));
    note.AssignmentID = original.AssignmentID;
    note.FileName = invoice::downloadFileName(in.InvoiceNumber, assignmentName);
    note.Pdf = std::move(pdf.bytes);
    // The store checks the invoice's state again, atomically: of two
    // cancellations of one invoice only one records a credit note.
    stored = repo->CancelInvoice(original.ID, std::move(note));
  }
  if (!stored.ok()) {
    if (stored.error() == repository::ErrAlreadyCancelled) {
      return answer("", "Invoice " + original.InvoiceNumber + " is already cancelled.");
    }
    return answer("", "Could not cancel invoice " + original.InvoiceNumber + ": " + stored.error().text());
  }
  answer(fmt::format("Invoice {} is cancelled by credit note {}; its time can be billed again.",
                     original.InvoiceNumber, stored.value().InvoiceNumber),
         "");
}

}  // namespace brindlow
