// GET /invoice, the invoice form, and GET /invoice/line, one blank extra
// line for it.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "http/readers.h"
#include "invoice/hourly_rate.h"
#include "server.h"

namespace brindlow {
namespace {

// What the invoice_form template shows.
struct invoiceFormView {
  int64_t CompanyID = 0;  // the assignment's company, not the query's
  int64_t AssignmentID = 0;
  const repository::Company* Company = nullptr;
  const repository::Assignment* Assignment = nullptr;
  double TotalHours = 0;
  double TotalAmount = 0;
  std::string InvoiceNumber;
  std::string Today;
  int64_t DueDays = 0;
  double MVGPercent = 0;
  Config Cfg;
};

mustache::data toData(const invoiceFormView& v) {
  mustache::data cfg;
  cfg.set("CompanyName", v.Cfg.CompanyName);
  cfg.set("CompanyAddress", v.Cfg.CompanyAddress);
  cfg.set("CompanyPhone", v.Cfg.CompanyPhone);
  cfg.set("CompanyEmail", v.Cfg.CompanyEmail);
  cfg.set("CompanyWeb", v.Cfg.CompanyWeb);
  cfg.set("TaxID", v.Cfg.TaxID);
  cfg.set("BankInfo", v.Cfg.BankInfo);

  mustache::data d;
  d.set("CompanyID", std::to_string(v.CompanyID));
  d.set("AssignmentID", std::to_string(v.AssignmentID));
  d.set("ClientName", v.Company->Name);
  d.set("AssignmentName", v.Assignment->Name);
  d.set("TotalHours", money(v.TotalHours));
  d.set("TotalAmount", money(v.TotalAmount));
  d.set("InvoiceNumber", v.InvoiceNumber);
  d.set("Today", v.Today);
  d.set("DueDays", std::to_string(v.DueDays));
  d.set("MVGPercent", money(v.MVGPercent));
  d.set("Cfg", cfg);
  return d;
}

}  // namespace

std::optional<Server::invoiceParties> Server::findInvoiceParties(Response& w, int64_t companyID,
                                                                 int64_t assignmentID) {
  auto assignment = repo->GetAssignmentByID(assignmentID);
  if (!assignment.ok()) {
    renderMainWith(w, companyID, assignmentID, "", assignment.error().text());
    return std::nullopt;
  }
  auto company = repo->GetCompanyByID(assignment.value().CompanyID);
  if (!company.ok()) {
    renderMainWith(w, companyID, assignmentID, "", company.error().text());
    return std::nullopt;
  }
  return invoiceParties{std::move(assignment).value(), std::move(company).value()};
}

void Server::handleInvoiceForm(Response& w, const Request& r) {
  const int64_t companyID = http::qInt64(r, "company_id");
  const int64_t assignmentID = http::qInt64(r, "assignment_id");
  if (assignmentID == 0) {
    renderMainWith(w, companyID, 0, "", "Select an assignment before making an invoice.");
    return;
  }
  const auto parties = findInvoiceParties(w, companyID, assignmentID);
  if (!parties) return;
  const repository::Assignment& assignment = parties->Assignment;
  const repository::Company& company = parties->Company;
  // A store that cannot sum offers 0 hours; the form still opens.
  const double hours = repo->TotalHoursForAssignment(assignmentID).value_or(0.0);
  const double rate = invoice::hourlyRateInForce(assignment, company);
  const Time now = clock.now();
  // Without a proposal the number field starts empty for the user to fill.
  std::string number = repo->NextInvoiceNumber(now).value_or(std::string());
  Config cfg = cfgCopy();

  invoiceFormView view;
  view.CompanyID = assignment.CompanyID;
  view.AssignmentID = assignmentID;
  view.Company = &company;
  view.Assignment = &assignment;
  view.TotalHours = hours;
  view.TotalAmount = rate * hours;
  view.InvoiceNumber = std::move(number);
  view.Today = dateInput(now);
  view.DueDays = cfg.PaymentTermsDays;
  view.MVGPercent = cfg.MVGPercent;
  view.Cfg = std::move(cfg);
  render(w, "invoice_form", toData(view));
}

void Server::handleInvoiceLine(Response& w, const Request&) {
  render(w, "invoice_line", mustache::data());
}

}  // namespace brindlow
