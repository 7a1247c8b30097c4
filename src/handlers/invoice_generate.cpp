// POST /invoice: makes the invoice PDF, records the invoice and answers
// with the PDF as a download.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "handlers/extra_lines_form.h"
#include "handlers/invoice_form_fields.h"
#include "handlers/invoice_record.h"
#include "handlers/form_checks.h"
#include "handlers/session_input.h"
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
  f.InvoiceDate = std::string(r.form.get("invoice_date"));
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
      {"invoice_date", "Date"},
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
  // Every unbilled session, not only the newest ones: the invoice must
  // agree with the total hours that the form showed. Time on an earlier
  // invoice stays there.
  auto billed = repo->UnbilledTime(assignmentID);
  if (!billed.ok()) {
    renderMainWith(w, companyID, assignmentID, "", billed.error().text());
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

  // The invoice date as chosen (today when left empty), at the clock time
  // of now, so that the due date counts from it.
  const Time now = clock.now();
  Time date = now;
  if (const std::string_view typed = r.form.get("invoice_date"); !typed.empty()) {
    const std::optional<Date> d = readDate(typed);
    if (!d) {
      invoiceFormFields f = typedFields(r, std::move(extra));
      f.DateError = "Invalid date (use DD-MM-YYYY).";
      renderInvoiceForm(w, *parties, f);
      return;
    }
    const LocalTime clockTime = toLocal(now);
    date = fromLocal(d->year, d->month, d->day, clockTime.hour, clockTime.minute, clockTime.second);
  }
  int64_t dueDays = http::parseInt64(r.form.get("due_days"));
  if (dueDays <= 0) dueDays = kDefaultDueDays;

  invoice::invoiceInput in;
  in.InvoiceNumber = std::string(r.form.get("invoice_number"));
  in.Date = date;
  in.DueDate = date.addCalendarDays(std::min(dueDays, kLongestDueDays));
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
  in.Billed = std::move(billed).value();
  in.Rounding = roundingRule();
  in.period = billedPeriod(in.Billed.Sessions).text;
  in.ExtraLines = extra.lines;

  const auto numberRefused = [&] {
    invoiceFormFields f = typedFields(r, std::move(extra));
    f.NumberError = in.InvoiceNumber.empty()
                        ? std::string("An invoice without a number is already recorded: enter a number.")
                        : fmt::format("Invoice number {} is already used.", in.InvoiceNumber);
    renderInvoiceForm(w, *parties, f);
  };
  // A used number is refused before any PDF is made; the store refuses it
  // again, atomically, should another request take it meanwhile.
  if (repo->InvoiceNumberTaken(in.InvoiceNumber).value_or(false)) {
    numberRefused();
    return;
  }

  // Figured once: the PDF prints what the record keeps.
  const invoice::InvoiceFigures figures = invoice::invoiceFigures(in);
  auto pdf = invoice::generateInvoicePDF(in, figures);
  if (pdf.error) {
    renderMainWith(w, companyID, assignmentID, "", "PDF generation failed: " + pdf.error.text());
    return;
  }

  // The invoice, its PDF and the marks on the sessions it bills are one
  // store operation: none is recorded without the others, and of two
  // requests for the same sessions or number only one records.
  repository::Invoice record = issuedRecord(in, figures);
  record.AssignmentID = assignment.ID;
  record.FileName = invoice::downloadFileName(in.InvoiceNumber, assignment.Name);
  record.Pdf = pdf.bytes;
  record.SessionIDs.reserve(in.Billed.Sessions.size());
  for (const repository::BillableSession& s : in.Billed.Sessions) record.SessionIDs.push_back(s.ID);
  const std::string fileName = record.FileName;
  const auto stored = repo->InsertInvoice(std::move(record));
  if (!stored.ok()) {
    if (stored.error().text() == repository::kDuplicateInvoiceText) {
      numberRefused();
      return;
    }
    if (stored.error() == repository::ErrAlreadyInvoiced || stored.error() == repository::ErrNotFound) {
      invoiceFormFields f = typedFields(r, std::move(extra));
      f.BillingError = "The time to bill changed meanwhile (billed on another invoice, or edited): "
                       "check the figures and make the invoice again.";
      renderInvoiceForm(w, *parties, f);
      return;
    }
    renderMainWith(w, companyID, assignmentID, "",
                   "Could not record invoice " + in.InvoiceNumber + ": " + stored.error().text());
    return;
  }

  sendPdf(w, fileName, std::move(pdf.bytes));
  // Where the invoice is kept: its download, byte for byte this answer.
  w.setHeader("Content-Location", fmt::format("/invoices/{}/pdf", stored.value().ID));
}

}  // namespace brindlow
