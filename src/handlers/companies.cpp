// Creating, editing and deleting client companies, and the company form.
#include <string>

#include "handlers/form_checks.h"
#include "http/readers.h"
#include "server.h"

namespace brindlow {

namespace {

// The form's fields: a stored company's values, empty ones for a new
// company, or what was typed into a form that was refused.
struct companyFormView {
  bool Editing = false;
  int64_t CompanyID = 0;  // 0 for a new company
  std::string Name;
  std::string Address;
  std::string ContactEmail;
  std::string ContactPhone;
  std::string HourlyRate;
  std::string Error;  // why the save was refused; empty otherwise
};

mustache::data toData(const companyFormView& v) {
  mustache::data d;
  d.set("Editing", v.Editing);
  d.set("Action", v.Editing ? "/companies/" + std::to_string(v.CompanyID) : std::string("/companies"));
  // Cancel goes back to the company edited, or to none.
  d.set("CompanyID", std::to_string(v.Editing ? v.CompanyID : 0));
  d.set("Name", v.Name);
  d.set("Address", v.Address);
  d.set("ContactEmail", v.ContactEmail);
  d.set("ContactPhone", v.ContactPhone);
  d.set("HourlyRate", v.HourlyRate);
  d.set("Error", v.Error);
  d.set("HasError", !v.Error.empty());
  return d;
}

}  // namespace

void Server::handleCompanyForm(Response& w, const Request& r) {
  companyFormView view;
  int64_t id = http::pathInt64(r, "id");
  if (id > 0) {
    auto found = repo->GetCompanyByID(id);
    if (!found.ok()) {
      renderMainWith(w, 0, 0, "", found.error().text());
      return;
    }
    const repository::Company& c = found.value();
    view.Editing = true;
    view.CompanyID = id;
    view.Name = c.Name;
    view.Address = c.Address;
    view.ContactEmail = c.ContactEmail;
    view.ContactPhone = c.ContactPhone;
    view.HourlyRate = money(c.HourlyRate);
  }
  render(w, "company_form", toData(view));
}

void Server::handleCompanySave(Response& w, const Request& r) {
  const int64_t id = http::pathInt64(r, "id");
  // A refused save shows the form again as it was sent, with the reason;
  // nothing is stored.
  auto fail = [&](std::string_view text) {
    render(w, "company_form", toData({.Editing = id > 0,
                                      .CompanyID = id > 0 ? id : 0,
                                      .Name = std::string(r.form.get("name")),
                                      .Address = std::string(r.form.get("address")),
                                      .ContactEmail = std::string(r.form.get("contact_email")),
                                      .ContactPhone = std::string(r.form.get("contact_phone")),
                                      .HourlyRate = std::string(r.form.get("hourly_rate")),
                                      .Error = std::string(text)}));
  };
  const std::string problem = formProblem(r.form, {
      {"name", "Name"},
      {"address", "Address"},
      {"contact_email", "Email"},
      {"contact_phone", "Phone"},
      {"hourly_rate", "Hourly rate", "Rate is too large."},
  });
  if (!problem.empty()) return fail(problem);

  repository::Company c;
  c.Name = r.form.get("name");
  c.Address = r.form.get("address");
  c.ContactEmail = r.form.get("contact_email");
  c.ContactPhone = r.form.get("contact_phone");
  c.HourlyRate = http::parseDecimal(r.form.get("hourly_rate"));

  if (id <= 0) {
    auto inserted = repo->InsertCompany(std::move(c));
    if (!inserted.ok()) return fail(inserted.error().text());
    renderMainWith(w, inserted.value().ID, 0, "Company created.", "");
    return;
  }
  if (Error err = repo->UpdateCompany(id, std::move(c))) return fail(err.text());
  renderMainWith(w, id, 0, "Company updated.", "");
}

void Server::handleCompanyDelete(Response& w, const Request& r) {
  int64_t id = http::pathInt64(r, "id");
  // One text for every refusal: a missing company needs no other advice.
  // A store that could not save says so instead.
  if (Error err = repo->DeleteCompany(id)) {
    renderMainWith(w, id, 0, "",
                   repository::isDeleteRefusal(err) ? "Cannot delete: remove its assignments first." : err.text());
    return;
  }
  renderMainWith(w, 0, 0, "Company deleted.", "");
}

}  // namespace brindlow
