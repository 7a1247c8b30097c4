// POST /invoice: makes the invoice PDF, records the invoice and answers
// with the PDF as a download.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "handlers/extra_lines_form.h"
#include "handlers/invoice_form_fields.h"
#include "handlers/form_checks.h"
#include "http/readers.h"
#include "invoice/download_name.h"
#include "invoice/hourly_rate.h"
#include "invoice/invoice_lines.h"
#include "invoice/invoice_pdf.h"
#include "server.h"

namespace brindlow {
namespace {

constexpr int64_t kDefaultDueDays = 8;
// Time holds nanoseconds since 1970 and ends in 2262; a due date further
// out than this many days is computed with this many, so absurd terms
// still make an invoice instead of overflowing the clock arithmetic.
constexpr int64_t kLongestDueDays = 36500;
constexpr int kMVGDecimals = 2;
constexpr int64_t kMaxMVGTenThousandths = 1000 * 10'000;  // 1000 %

// The form's fields as typed, to show the form again with them.
invoiceFormFields typedFields(const Request& r, ExtraLinesForm extra) {
  invoiceFormFields f;
  f.InvoiceNumber = std::string(r.form.get("invoice_number"));
  f.DueDays = std::string(r.form.get("due_days"));
  f.MVGPercent = std::string(r.form.get("mvg"));
  f.Comment = std::string(r.form.get("comment"));
  f.FromName = std::string(r.form.get("from_name"));
  f.FromAddress = std::string(r.form.get("from_address"));
  f.FromPhone = std::string(r.form.get("from_phone"));
  f.FromEmail = std::string(r.form.get("from_email"));
  f.FromWeb = std::string(r.form.get("from_web"));
  f.FromVAT = std::string(r.form.get("from_vat"));
  f.BankInfo = std::string(r.form.get("bank_info"));
  f.ExtraLines = std::move(extra.typed);
  f.LinesError = std::move(extra.error);
  return f;
}

// A real invoice has a handful of extra lines; thousands only make a PDF
// of hundreds of pages that holds a worker for seconds.
constexpr std::size_t kMaxExtraLines = 1000;

// Why the form cannot make an invoice, or empty text. Every text the
// invoice prints has the same cap.
std::string invoiceFormProblem(const http::Request& r) {
  if (r.form.all("extra_desc").size() > kMaxExtraLines) {
    return fmt::format("Too many extra lines (at most {}).", kMaxExtraLines);
  }
  return formProblem(r.form, {
      {"invoice_number", "Invoice number"},
      {"due_days", "Payment terms"},
      {"mvg", "MVG %", "MVG is too large."},
      {"comment", "Comment"},
      {"from_name", "Name"},
      {"from_address", "Address"},
      {"from_phone", "Phone"},
      {"from_email", "Email"},
      {"from_web", "Web"},
      {"from_vat", "V-tal"},
      {"bank_info", "Bank info"},
      {"extra_desc", "Description"},
      {"extra_qty", "Quantity", "Quantity is too large."},
      {"extra_unit", "Unit"},
      {"extra_price", "Price", "Price is too large."},
  }, kMaxInvoiceTextBytes);
}

}  // namespace

void Server::handleInvoiceGenerate(Response& w, const Request& r) {
  makeInvoice(w, r);
  // The form is posted by the browser itself, so an answer that is not the
  // PDF replaces the whole page: it comes inside the page shell, with the
  // stylesheet and script, so the form shown again still works.
  const bool html = w.status == 200 && w.header("Content-Type").starts_with("text/html");
  if (html && r.header("HX-Request").empty()) {
    wrapInPage(w, http::formInt64(r, "company_id"), http::formInt64(r, "assignment_id"));
  }
}

void Server::makeInvoice(Response& w, const Request& r) {
  const int64_t companyID = http::formInt64(r, "company_id");
  const int64_t assignmentID = http::formInt64(r, "assignment_id");
  // Answered as the other failures are: no PDF, nothing recorded.
  if (const std::string problem = invoiceFormProblem(r); !problem.empty()) {
    renderMainWith(w, companyID, assignmentID, "", problem);
    return;
  }
  const auto parties = findInvoiceParties(w, companyID, assignmentID);
  if (!parties) return;
  const repository::Assignment& assignment = parties->Assignment;
  const repository::Company& company = parties->Company;
  // Every session, not only the newest ones: the invoice must agree with
  // the total hours that the form showed.
  auto sessions = repo->WorkSessionsByAssignment(assignmentID, 0);
  if (!sessions.ok()) {
    renderMainWith(w, companyID, assignmentID, "", sessions.error().text());
    return;
  }

  ExtraLinesForm extra = parseExtraLines(r);
  // An unreadable percentage is 0; one more precise than the VAT rules
  // allow is refused with the rest of the form's figures.
  const exact::Parsed mvg = exact::parseDecimal(r.form.get("mvg"), kMVGDecimals);
  std::string mvgError = figureFault("MVG %", mvg.fault, kMVGDecimals);
  // A percentage of four digits or more is no VAT rate, and its share of
  // a maximal subtotal would not fit the exact arithmetic.
  const auto mvgTenThousandths = mvg.value.tenThousandths;
  if (mvgError.empty() && (mvgTenThousandths >= kMaxMVGTenThousandths || mvgTenThousandths <= -kMaxMVGTenThousandths)) {
    mvgError = "MVG % may be at most 999.99.";
  }
  if (!mvgError.empty() || !extra.error.empty()) {
    invoiceFormFields f = typedFields(r, std::move(extra));
    f.MVGError = mvgError;
    renderInvoiceForm(w, *parties, f);
    return;
  }

  int64_t dueDays = http::parseInt64(r.form.get("due_days"));
  if (dueDays <= 0) dueDays = kDefaultDueDays;
  const Time now = clock.now();

  invoice::invoiceInput in;
  in.InvoiceNumber = std::string(r.form.get("invoice_number"));
  in.Date = now;
  in.DueDate = now.addCalendarDays(std::min(dueDays, kLongestDueDays));
  in.DueDays = dueDays;
  in.Comment = std::string(r.form.get("comment"));
  in.MVGPercent = mvg.fault == exact::Fault::None ? mvg.value : exact::Decimal{};
  in.FromName = std::string(r.form.get("from_name"));
  in.FromAddress = std::string(r.form.get("from_address"));
  in.FromPhone = std::string(r.form.get("from_phone"));
  in.FromEmail = std::string(r.form.get("from_email"));
  in.FromWeb = std::string(r.form.get("from_web"));
  in.FromVAT = std::string(r.form.get("from_vat"));
  in.BankInfo = std::string(r.form.get("bank_info"));
  in.Company = company;
  in.HourlyRate = exact::fromDouble(invoice::hourlyRateInForce(assignment, company));
  in.Sessions = std::move(sessions).value();
  in.ExtraLines = extra.lines;

  // The number is claimed first, by the store's own atomic insert: of two
  // requests with one number only the one that recorded it gets a PDF.
  repository::Invoice record;
  record.AssignmentID = assignment.ID;
  record.InvoiceNumber = in.InvoiceNumber;
  record.TotalAmount = exact::toDouble(invoice::invoiceFigures(in).total);
  if (const auto stored = repo->InsertInvoice(std::move(record)); !stored.ok()) {
    if (stored.error().text() == repository::kDuplicateInvoiceText) {
      invoiceFormFields f = typedFields(r, std::move(extra));
      f.NumberError = in.InvoiceNumber.empty()
                          ? std::string("An invoice without a number is already recorded: enter a number.")
                          : fmt::format("Invoice number {} is already used.", in.InvoiceNumber);
      renderInvoiceForm(w, *parties, f);
      return;
    }
    renderMainWith(w, companyID, assignmentID, "",
                   "Could not record invoice " + in.InvoiceNumber + ": " + stored.error().text());
    return;
  }

  auto pdf = invoice::generateInvoicePDF(in);
  if (pdf.error) {
    // The number stays recorded, so it is never issued twice; the record
    // says what the invoice totals, and the user is told which number it
    // took.
    errl.log(fmt::format("invoice {} recorded, but its PDF failed: {}", printable(in.InvoiceNumber),
                         printable(pdf.error.text())));
    renderMainWith(w, companyID, assignmentID, "",
                   fmt::format("PDF generation failed: {}. Invoice number {} is recorded without "
                               "a PDF; make the invoice again under a new number.",
                               pdf.error.text(), in.InvoiceNumber));
    return;
  }

  const std::string fileName = invoice::downloadFileName(in.InvoiceNumber, assignment.Name);
  w.status = 200;
  w.setHeader("Content-Type", "application/pdf");
  w.setHeader("Content-Disposition", "attachment; filename=" + invoice::quoted(fileName));
  w.setHeader("Content-Length", std::to_string(pdf.bytes.size()));
  w.body = std::move(pdf.bytes);
}

}  // namespace brindlow
