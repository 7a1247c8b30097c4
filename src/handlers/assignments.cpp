// Creating, editing, archiving and deleting a company's assignments, and
// the assignment form.
#include <optional>
#include <string>

#include "handlers/form_checks.h"
#include "http/readers.h"
#include "server.h"

namespace brindlow {

namespace {

struct assignmentFormView {
  std::optional<repository::Assignment> Assignment;  // absent for a new assignment
  int64_t CompanyID = 0;
  int64_t AssignID = 0;
};

mustache::data toData(const assignmentFormView& v) {
  mustache::data d;
  const bool editing = v.Assignment.has_value();
  const std::string company = std::to_string(v.CompanyID);
  d.set("Editing", editing);
  d.set("Action", editing ? "/assignments/" + std::to_string(v.AssignID)
                          : std::string("/assignments"));
  d.set("CompanyID", company);
  d.set("CancelURL", editing ? "/main?company_id=" + company +
                                    "&assignment_id=" + std::to_string(v.AssignID)
                              : "/main?company_id=" + company);
  if (editing) {
    d.set("Name", v.Assignment->Name);
    d.set("Description", v.Assignment->Description);
    d.set("HourlyRate", money(v.Assignment->HourlyRate));
    // A status that is neither marks no option; the browser shows the first.
    d.set("StatusActive", v.Assignment->Status == "active");
    d.set("StatusArchived", v.Assignment->Status == "archived");
  }
  return d;
}

}  // namespace

void Server::handleAssignmentForm(Response& w, const Request& r) {
  const int64_t companyID = http::qInt64(r, "company_id");
  const int64_t id = http::pathInt64(r, "id");
  assignmentFormView view{.Assignment = std::nullopt, .CompanyID = companyID, .AssignID = 0};
  if (id > 0) {
    auto found = repo->GetAssignmentByID(id);
    if (!found.ok()) {
      renderMainWith(w, companyID, 0, "", found.error().text());
      return;
    }
    // The assignment's own company, whatever the query said, so that a save
    // shows the company it really belongs to.
    view.CompanyID = found.value().CompanyID;
    view.AssignID = id;
    view.Assignment = std::move(found).value();
  }
  render(w, "assignment_form", toData(view));
}

void Server::handleAssignmentSave(Response& w, const Request& r) {
  const int64_t companyID = http::formInt64(r, "company_id");
  // Refused as a failed save is: the company shown, nothing stored.
  const std::string problem = formProblem(r.form, {
      {"name", "Name"},
      {"description", "Description"},
      {"hourly_rate", "Hourly rate", "Rate is too large."},
      {"status", "Status"},
  });
  if (!problem.empty()) {
    renderMainWith(w, companyID, 0, "", problem);
    return;
  }
  double rate = http::parseDecimal(r.form.get("hourly_rate"));
  // 0 stands for the company's rate at this moment; it is copied, so a later
  // change of the company's rate does not reach the assignment.
  if (rate == 0) {
    if (auto company = repo->GetCompanyByID(companyID); company.ok()) {
      rate = company.value().HourlyRate;
    }
  }

  const int64_t id = http::pathInt64(r, "id");
  if (id < 1) {
    repository::Assignment a;
    a.CompanyID = companyID;
    a.Name = r.form.get("name");
    a.Description = r.form.get("description");
    a.HourlyRate = rate;
    auto inserted = repo->InsertAssignment(std::move(a));
    if (!inserted.ok()) {
      renderMainWith(w, companyID, 0, "", inserted.error().text());
      return;
    }
    renderMainWith(w, companyID, inserted.value().ID, "Assignment created.", "");
    return;
  }

  repository::Assignment a;
  a.Status = r.form.get("status");
  if (a.Status.empty()) a.Status = "active";
  a.Name = r.form.get("name");
  a.Description = r.form.get("description");
  a.HourlyRate = rate;
  if (Error err = repo->UpdateAssignment(id, std::move(a))) {
    renderMainWith(w, companyID, 0, "", err.text());
    return;
  }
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
