// GET /invoice, the invoice form, and GET /invoice/line, one blank extra
// line for it.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "handlers/invoice_form_fields.h"
#include "handlers/invoice_record.h"
#include "handlers/session_input.h"
#include "http/readers.h"
#include "invoice/hourly_rate.h"
#include "invoice/invoice_lines.h"
#include "server.h"

namespace brindlow {
namespace {

std::vector<TemplateRow> extraLineRows(const std::vector<TypedExtraLine>& lines) {
  std::vector<TemplateRow> rows;
  rows.reserve(lines.size());
  for (const TypedExtraLine& l : lines) {
    TemplateRow row(7);
    row.flag("HasDesc", !l.desc.empty()).text("Desc", l.desc);
    row.flag("HasQty", !l.qty.empty()).text("Qty", l.qty);
    // The unit comes back as a flag, not as text: exactly "tímar" sets it, and any other unit,
    // "stk" included, leaves it false.
    row.flag("UnitHours", l.unit == "tímar");
    row.flag("HasPrice", !l.price.empty()).text("Price", l.price);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Sets `name` only for a message: mustache takes an empty text as true.
void setMessage(mustache::data& d, const std::string& name, const std::string& message) {
  if (!message.empty()) d.set(name, message);
}

}  // namespace

// On failure the main page with the store's message is already written to `w`, so a caller that
// gets nullopt must return without rendering anything more.
std::optional<Server::invoiceParties> Server::findInvoiceParties(Response& w, int64_t companyID,
                                                                 int64_t assignmentID) {
  auto assignment = repo->GetAssignmentByID(assignmentID);
  if (!assignment.ok()) {
    renderMainWith(w, companyID, assignmentID, "", assignment.error().text());
    return std::nullopt;
  }
  // The company comes from the assignment itself; the `companyID` passed in only picks what the
  // error page shows, so a mismatched query cannot bill another client.
  auto company = repo->GetCompanyByID(assignment.value().CompanyID);
  if (!company.ok()) {
    renderMainWith(w, companyID, assignmentID, "", company.error().text());
    return std::nullopt;
  }
  return invoiceParties{std::move(assignment).value(), std::move(company).value()};
}

// Opening the form and makeInvoice's refusals both end here. The fields come from `f`, but hours
// and amount are figured anew from the store, so a form shown again can carry other totals than
// before.
void Server::renderInvoiceForm(Response& w, const invoiceParties& parties,
                               const invoiceFormFields& f) {
  const repository::Assignment& assignment = parties.Assignment;
  // What the invoice would bill, as it prints it: the time lines of the
  // unbilled sessions. A store that cannot list the sessions offers 0
  // hours and the form still opens.
  const repository::BillableTime billed = repo->UnbilledTime(assignment.ID).value_or({});
  const invoice::RoundingRule rule = roundingRule();
  // makeInvoice takes its time from the same store call, with the same rate and rounding rule.
  // Change them together, or the form promises another total than the PDF prints. Extra lines are
  // not part of this sum.
  const invoice::TimeTotal time = invoice::sumOf(invoice::timeLines(
      billed, exact::fromDouble(invoice::hourlyRateInForce(assignment, parties.Company)), rule));

  std::string lines;
  if (tmpl) {
    // The rows are rendered before the form because their markup is one of its values; a failure
    // here answers the request and the form is not rendered.
    if (Error err = tmpl->renderRows("invoice_line", extraLineRows(f.ExtraLines), lines, *renderedRows)) {
      renderFailed(w, "invoice_form", err);
      return;
    }
  }

  mustache::data cfg;
  cfg.set("CompanyName", f.FromName);
  cfg.set("CompanyAddress", f.FromAddress);
  cfg.set("CompanyPhone", f.FromPhone);
  cfg.set("CompanyEmail", f.FromEmail);
  cfg.set("CompanyWeb", f.FromWeb);
  cfg.set("TaxID", f.FromVAT);
  cfg.set("BankInfo", f.BankInfo);

  mustache::data d;
  d.set("CompanyID", std::to_string(assignment.CompanyID));  // the assignment's, not the query's
  d.set("AssignmentID", std::to_string(assignment.ID));
  d.set("ClientName", parties.Company.Name);
  d.set("AssignmentName", assignment.Name);
  d.set("TotalHours", exact::print(time.hours));
  d.set("Rounding", invoice::roundingRuleLabel(rule));
  d.set("TotalAmount", exact::print(time.amount));
  d.set("Billed", billedPeriod(billed.Sessions).note);
  d.set("InvoiceNumber", f.InvoiceNumber);
  // Only an empty date becomes today. A date that was refused as unreadable is shown as typed,
  // beside its message, for the user to correct.
  d.set("InvoiceDate", f.InvoiceDate.empty() ? dateInput(clock.now()) : f.InvoiceDate);
  d.set("DueDays", f.DueDays);
  d.set("MVGPercent", f.MVGPercent);
  d.set("Comment", f.Comment);
  d.set("Cfg", cfg);
  // These rows come from the same "invoice_line" template that handleInvoiceLine uses for a blank
  // one, so a change to that template reaches both.
  d["ExtraLineRows"] = templateText(std::move(lines));
  setMessage(d, "NumberError", f.NumberError);
  setMessage(d, "DateError", f.DateError);
  setMessage(d, "BillingError", f.BillingError);
  setMessage(d, "MVGError", f.MVGError);
  setMessage(d, "LinesError", f.LinesError);
  render(w, "invoice_form", d);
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
  const Config cfg = cfgCopy();

  // Comment, extra lines and messages are left empty: a newly opened form has none.
  invoiceFormFields f;
  // The number follows the chosen date's day; without a proposal the field
  // starts empty for the user to fill.
  const Time date = chosenDate(r.form.get("invoice_date"));
  // The date is written back in the form's own format, so the field shows the day that the
  // proposed number was made for.
  f.InvoiceDate = dateInput(date);
  f.InvoiceNumber = repo->NextInvoiceNumber(date).value_or(std::string());
  f.DueDays = std::to_string(cfg.PaymentTermsDays);
  f.MVGPercent = money(cfg.MVGPercent);
  f.FromName = cfg.CompanyName;
  f.FromAddress = cfg.CompanyAddress;
  f.FromPhone = cfg.CompanyPhone;
  f.FromEmail = cfg.CompanyEmail;
  f.FromWeb = cfg.CompanyWeb;
  f.FromVAT = cfg.TaxID;
  f.BankInfo = cfg.BankInfo;
  renderInvoiceForm(w, *parties, f);
}

// Falls back to now for a date that readDate does not accept, where makeInvoice refuses the form:
// here the date only steers a proposal.
Time Server::chosenDate(std::string_view typed) {
  const Time now = clock.now();
  const std::optional<Date> d = readDate(typed);
  if (!d) return now;
  const LocalTime t = toLocal(now);
  // The chosen day takes the current local time of day, as makeInvoice does. With the clock at
  // 14:30:10, "05-03-2024" gives 5 March 2024, 14:30:10.
  return fromLocal(d->year, d->month, d->day, t.hour, t.minute, t.second);
}

void Server::handleInvoiceNumber(Response& w, const Request& r) {
  mustache::data d;
  // Without a proposal the field is rendered empty rather than as an error. The number is only a
  // suggestion: makeInvoice checks whether it is taken when the form is sent.
  d.set("InvoiceNumber", repo->NextInvoiceNumber(chosenDate(r.form.get("invoice_date"))).value_or(std::string()));
  render(w, "invoice_number", d);
}

// Rendered with no values, so the row's fields start blank; nothing is read from the request or
// the store.
void Server::handleInvoiceLine(Response& w, const Request&) {
  render(w, "invoice_line", mustache::data());
}

}  // namespace brindlow
