// Creating, editing and deleting client companies, and the company form.
#include <optional>
#include <string>

#include "handlers/form_checks.h"
#include "http/readers.h"
#include "server.h"

namespace brindlow {

namespace {

struct companyFormView {
  std::optional<repository::Company> Company;  // absent for a new company
  int64_t CompanyID = 0;
};

mustache::data toData(const companyFormView& v) {
  mustache::data d;
  const bool editing = v.Company.has_value();
  d.set("Editing", editing);
  d.set("Action", editing ? "/companies/" + std::to_string(v.CompanyID) : std::string("/companies"));
  d.set("CompanyID", std::to_string(v.CompanyID));
  if (editing) {
    d.set("Name", v.Company->Name);
    d.set("Address", v.Company->Address);
    d.set("ContactEmail", v.Company->ContactEmail);
    d.set("ContactPhone", v.Company->ContactPhone);
    d.set("HourlyRate", money(v.Company->HourlyRate));
  }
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
    view.Company = std::move(found).value();
    view.CompanyID = id;
  }
  render(w, "company_form", toData(view));
}

void Server::handleCompanySave(Response& w, const Request& r) {
  // Refused as a failed save is: nothing selected, nothing stored.
  const std::string problem = formProblem(r.form, {
      {"name", "Name"},
      {"address", "Address"},
      {"contact_email", "Email"},
      {"contact_phone", "Phone"},
      {"hourly_rate", "Hourly rate", "Rate is too large."},
  });
  if (!problem.empty()) {
    renderMainWith(w, 0, 0, "", problem);
    return;
  }

  repository::Company c;
  c.Name = r.form.get("name");
  c.Address = r.form.get("address");
  c.ContactEmail = r.form.get("contact_email");
  c.ContactPhone = r.form.get("contact_phone");
  c.HourlyRate = http::parseDecimal(r.form.get("hourly_rate"));

  int64_t id = http::pathInt64(r, "id");
  if (id <= 0) {
    auto inserted = repo->InsertCompany(std::move(c));
    if (!inserted.ok()) {
      renderMainWith(w, 0, 0, "", inserted.error().text());
      return;
    }
    renderMainWith(w, inserted.value().ID, 0, "Company created.", "");
    return;
  }
  if (Error err = repo->UpdateCompany(id, std::move(c))) {
    renderMainWith(w, 0, 0, "", err.text());
    return;
  }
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
