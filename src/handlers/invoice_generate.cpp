// POST /invoice: makes the invoice PDF, records the invoice and answers
// with the PDF as a download.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "handlers/extra_lines_form.h"
#include "handlers/form_checks.h"
#include "http/readers.h"
#include "invoice/download_name.h"
#include "invoice/hourly_rate.h"
#include "invoice/invoice_pdf.h"
#include "server.h"

namespace brindlow {
namespace {

constexpr int64_t kDefaultDueDays = 8;
// Time holds nanoseconds since 1970 and ends in 2262; a due date further
// out than this many days is computed with this many, so absurd terms
// still make an invoice instead of overflowing the clock arithmetic.
constexpr int64_t kLongestDueDays = 36500;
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

  int64_t dueDays = http::parseInt64(r.form.get("due_days"));
  if (dueDays <= 0) dueDays = kDefaultDueDays;
  const Time now = clock.now();

  invoice::invoiceInput in;
  in.InvoiceNumber = std::string(r.form.get("invoice_number"));
  in.Date = now;
  in.DueDate = now.addCalendarDays(std::min(dueDays, kLongestDueDays));
  in.DueDays = dueDays;
  in.Comment = std::string(r.form.get("comment"));
  in.MVGPercent = http::parseDecimal(r.form.get("mvg"));
  in.FromName = std::string(r.form.get("from_name"));
  in.FromAddress = std::string(r.form.get("from_address"));
  in.FromPhone = std::string(r.form.get("from_phone"));
  in.FromEmail = std::string(r.form.get("from_email"));
  in.FromWeb = std::string(r.form.get("from_web"));
  in.FromVAT = std::string(r.form.get("from_vat"));
  in.BankInfo = std::string(r.form.get("bank_info"));
  in.Company = company;
  in.HourlyRate = invoice::hourlyRateInForce(assignment, company);
  in.Sessions = std::move(sessions).value();
  in.ExtraLines = parseExtraLines(r);

  auto pdf = invoice::generateInvoicePDF(in);
  if (pdf.error) {
    renderMainWith(w, companyID, assignmentID, "", "PDF generation failed: " + pdf.error.text());
    return;
  }

  repository::Invoice record;
  record.AssignmentID = assignment.ID;
  record.InvoiceNumber = in.InvoiceNumber;
  record.TotalAmount = pdf.total;
  if (const auto stored = repo->InsertInvoice(std::move(record)); !stored.ok()) {
    errl.log(fmt::format("could not record invoice {}: {}", printable(in.InvoiceNumber),
                         printable(stored.error().text())));
  }

  const std::string fileName = invoice::downloadFileName(in.InvoiceNumber, assignment.Name);
  w.status = 200;
  w.setHeader("Content-Type", "application/pdf");
  w.setHeader("Content-Disposition", "attachment; filename=" + invoice::quoted(fileName));
  w.setHeader("Content-Length", std::to_string(pdf.bytes.size()));
  w.body = std::move(pdf.bytes);
}

}  // namespace brindlow
