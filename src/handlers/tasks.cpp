// Adding, renaming and deleting an assignment's numbered tasks, in place on
// the main screen. Every answer shows the company and assignment that the
// request names, never ones looked up from the task.
#include <string>

#include "handlers/form_checks.h"
#include "handlers/main_view.h"
#include "http/readers.h"
#include "server.h"

namespace brindlow {

void Server::handleTaskNewForm(Response& w, const Request& r) {
  mainView view = buildMainView(http::qInt64(r, "company_id"), http::qInt64(r, "assignment_id"));
  view.AddingTask = true;
  renderMain(w, view);
}

void Server::handleTaskEditForm(Response& w, const Request& r) {
  mainView view = buildMainView(http::qInt64(r, "company_id"), http::qInt64(r, "assignment_id"));
  // No lookup: an identifier that is not in the list opens no rename form.
  view.EditingTaskID = http::pathInt64(r, "id");
  renderMain(w, view);
}

void Server::handleTaskCreate(Response& w, const Request& r) {
  const int64_t companyID = http::formInt64(r, "company_id");
  const int64_t assignmentID = http::formInt64(r, "assignment_id");
  if (std::string problem = formProblem(r.form, {{"name", "New task name"}}); !problem.empty()) {
    renderMainWith(w, companyID, assignmentID, "", problem);
    return;
  }
  std::string_view name = r.form.get("name");
  if (name.empty()) {
    renderMainWith(w, companyID, assignmentID, "", "Enter a task name.");
    return;
  }
  repository::Task t;
  t.AssignmentID = assignmentID;
  t.Name = name;
  auto inserted = repo->InsertTask(std::move(t));
  renderMainWith(w, companyID, assignmentID, "", inserted.ok() ? "" : inserted.error().text());
}

void Server::handleTaskUpdate(Response& w, const Request& r) {
  const int64_t id = http::pathInt64(r, "id");
  const int64_t companyID = http::formInt64(r, "company_id");
  const int64_t assignmentID = http::formInt64(r, "assignment_id");
  if (std::string problem = formProblem(r.form, {{"name", "Task name"}}); !problem.empty()) {
    renderMainWith(w, companyID, assignmentID, "", problem);
    return;
  }
  std::string_view name = r.form.get("name");
  if (name.empty()) {
    renderMainWith(w, companyID, assignmentID, "", "Task name cannot be empty.");
    return;
  }
  if (Error err = repo->UpdateTask(id, std::string(name))) {
    renderMainWith(w, companyID, assignmentID, "", err.text());
    return;
  }
  renderMainWith(w, companyID, assignmentID, "Task renamed.", "");
}

void Server::handleTaskDelete(Response& w, const Request& r) {
  const int64_t id = http::pathInt64(r, "id");
  const int64_t companyID = http::qInt64(r, "company_id");
  const int64_t assignmentID = http::qInt64(r, "assignment_id");
  // One text for every refusal: a missing task needs no other advice.
  // A store that could not save says so instead.
  if (Error err = repo->DeleteTask(id)) {
    renderMainWith(w, companyID, assignmentID, "",
                   repository::isDeleteRefusal(err) ? "Cannot delete: remove its work sessions first." : err.text());
    return;
  }
  renderMainWith(w, companyID, assignmentID, "Task deleted.", "");
}

}  // namespace brindlow
