// Creating, editing, archiving and deleting a company's assignments, and
// the assignment form.
#include <string>

#include "handlers/form_checks.h"
#include "http/readers.h"
#include "server.h"

namespace brindlow {

namespace {

// The form's fields: a stored assignment's values, empty ones for a new
// assignment, or what was typed into a form that was refused.
struct assignmentFormView {
  bool Editing = false;
  int64_t CompanyID = 0;
  int64_t AssignID = 0;  // 0 for a new assignment
  std::string Name;
  std::string Description;
  std::string HourlyRate;
  std::string Status;
  std::string Error;  // why the save was refused; empty otherwise
};

mustache::data toData(const assignmentFormView& v) {
  mustache::data d;
  const std::string company = std::to_string(v.CompanyID);
  d.set("Editing", v.Editing);
  d.set("Action", v.Editing ? "/assignments/" + std::to_string(v.AssignID)
                            : std::string("/assignments"));
  d.set("CompanyID", company);
  d.set("CancelURL", v.Editing ? "/main?company_id=" + company +
                                      "&assignment_id=" + std::to_string(v.AssignID)
                                : "/main?company_id=" + company);
  d.set("Name", v.Name);
  d.set("Description", v.Description);
  d.set("HourlyRate", v.HourlyRate);
  // A status that is neither marks no option; the browser shows the first.
  d.set("StatusActive", v.Status == "active");
  d.set("StatusArchived", v.Status == "archived");
  d.set("Error", v.Error);
  d.set("HasError", !v.Error.empty());
  return d;
}

}  // namespace

void Server::handleAssignmentForm(Response& w, const Request& r) {
  const int64_t companyID = http::qInt64(r, "company_id");
  const int64_t id = http::pathInt64(r, "id");
  assignmentFormView view;
  view.CompanyID = companyID;
  if (id > 0) {
    auto found = repo->GetAssignmentByID(id);
    if (!found.ok()) {
      renderMainWith(w, companyID, 0, "", found.error().text());
      return;
    }
    // The assignment's own company, whatever the query said, so that a save
    // shows the company it really belongs to.
    const repository::Assignment& a = found.value();
    view.Editing = true;
    view.CompanyID = a.CompanyID;
    view.AssignID = id;
    view.Name = a.Name;
    view.Description = a.Description;
    view.HourlyRate = money(a.HourlyRate);
    view.Status = a.Status;
  }
  render(w, "assignment_form", toData(view));
}

void Server::handleAssignmentSave(Response& w, const Request& r) {
  const int64_t companyID = http::formInt64(r, "company_id");
  const int64_t id = http::pathInt64(r, "id");
  // A refused save shows the form again as it was sent, with the reason;
  // nothing is stored.
  auto fail = [&](std::string_view text) {
    render(w, "assignment_form", toData({.Editing = id >= 1,
                                         .CompanyID = companyID,
                                         .AssignID = id >= 1 ? id : 0,
                                         .Name = std::string(r.form.get("name")),
                                         .Description = std::string(r.form.get("description")),
                                         .HourlyRate = std::string(r.form.get("hourly_rate")),
                                         .Status = std::string(r.form.get("status")),
                                         .Error = std::string(text)}));
  };
  const std::string problem = formProblem(r.form, {
      {"name", "Name"},
      {"description", "Description"},
      {"hourly_rate", "Hourly rate", "Rate is too large."},
      {"status", "Status"},
  });
  if (!problem.empty()) return fail(problem);
  double rate = http::parseDecimal(r.form.get("hourly_rate"));
  // 0 stands for the company's rate at this moment; it is copied, so a later
  // change of the company's rate does not reach the assignment.
  if (rate == 0) {
    if (auto company = repo->GetCompanyByID(companyID); company.ok()) {
      rate = company.value().HourlyRate;
    }
  }

  if (id < 1) {
    repository::Assignment a;
    a.CompanyID = companyID;
    a.Name = r.form.get("name");
    a.Description = r.form.get("description");
    a.HourlyRate = rate;
    auto inserted = repo->InsertAssignment(std::move(a));
    if (!inserted.ok()) return fail(inserted.error().text());
    renderMainWith(w, companyID, inserted.value().ID, "Assignment created.", "");
    return;
  }

  repository::Assignment a;
  a.Status = r.form.get("status");
  if (a.Status.empty()) a.Status = "active";
  a.Name = r.form.get("name");
  a.Description = r.form.get("description");
  a.HourlyRate = rate;
  if (Error err = repo->UpdateAssignment(id, std::move(a))) return fail(err.text());
  renderMainWith(w, companyID, id, "Assignment updated.", "");
}

void Server::handleAssignmentDelete(Response& w, const Request& r) {
  const int64_t id = http::pathInt64(r, "id");
  const int64_t companyID = http::qInt64(r, "company_id");
  // One text for every refusal: a missing assignment needs no other advice.
  // A store that could not save says so instead.
  if (Error err = repo->DeleteAssignment(id)) {
    renderMainWith(w, companyID, id, "",
                   repository::isDeleteRefusal(err) ? "Cannot delete: remove its tasks first." : err.text());
    return;
  }
  renderMainWith(w, companyID, 0, "Assignment deleted.", "");
}

}  // namespace brindlow
