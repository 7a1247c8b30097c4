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

namespace {

// The main screen with the task form that was refused still open (the add
// form, or the rename form of the task), holding what was typed, and the
// reason above it.
struct refusedTaskForm {
  bool adding = false;
  int64_t renaming = 0;
};

void refuseTaskForm(Server& s, Response& w, const Request& r, refusedTaskForm form,
                    std::string_view error) {
  mainView view = s.buildMainView(http::formInt64(r, "company_id"), http::formInt64(r, "assignment_id"));
  view.AddingTask = form.adding;
  view.EditingTaskID = form.renaming;
  view.TypedTaskName = std::string(r.form.get("name"));
  view.AppError = error;
  s.renderMain(w, view);
}

}  // namespace

void Server::handleTaskCreate(Response& w, const Request& r) {
  const int64_t companyID = http::formInt64(r, "company_id");
  const int64_t assignmentID = http::formInt64(r, "assignment_id");
  if (std::string problem = formProblem(r.form, {{"name", "New task name"}}); !problem.empty()) {
    return refuseTaskForm(*this, w, r, {.adding = true, .renaming = 0}, problem);
  }
  std::string_view name = r.form.get("name");
  if (name.empty()) return refuseTaskForm(*this, w, r, {.adding = true, .renaming = 0}, "Enter a task name.");
  repository::Task t;
  t.AssignmentID = assignmentID;
  t.Name = name;
  auto inserted = repo->InsertTask(std::move(t));
  if (!inserted.ok()) return refuseTaskForm(*this, w, r, {.adding = true, .renaming = 0}, inserted.error().text());
  renderMainWith(w, companyID, assignmentID, "", "");
}

void Server::handleTaskUpdate(Response& w, const Request& r) {
  const int64_t id = http::pathInt64(r, "id");
  const int64_t companyID = http::formInt64(r, "company_id");
  const int64_t assignmentID = http::formInt64(r, "assignment_id");
  if (std::string problem = formProblem(r.form, {{"name", "Task name"}}); !problem.empty()) {
    return refuseTaskForm(*this, w, r, {.adding = false, .renaming = id}, problem);
  }
  std::string_view name = r.form.get("name");
  if (name.empty()) return refuseTaskForm(*this, w, r, {.adding = false, .renaming = id}, "Task name cannot be empty.");
  // A task that is gone has no rename form to show again.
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
