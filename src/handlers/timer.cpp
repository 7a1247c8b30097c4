// The live work timer: starting opens a work session on a task, stopping
// closes it at the current time.
#include "handlers/session_input.h"
#include "http/readers.h"
#include "server.h"

namespace brindlow {

void Server::handleSessionStart(Response& w, const Request& r) {
  const int64_t companyID = http::formInt64(r, "company_id");
  const int64_t assignmentID = http::formInt64(r, "assignment_id");
  const int64_t taskID = http::formInt64(r, "task_id");
  if (assignmentID == 0) {
    renderMainWith(w, companyID, 0, "", "Pick an assignment first.");
    return;
  }
  if (taskID == 0) {
    renderMainWith(w, companyID, assignmentID, "", "Select a task to start the timer.");
    return;
  }
  auto task = repo->GetTaskByID(taskID);
  if (!task.ok()) {
    renderMainWith(w, companyID, assignmentID, "", task.error().text());
    return;
  }
  // Stored under the requested assignment; the main screen only offers the
  // selected assignment's own tasks.
  repository::WorkSession s;
  s.AssignmentID = assignmentID;
  s.TaskID = taskID;
  s.TaskDescription = taskLabel(task.value().Number, task.value().Name);
  auto started = repo->InsertWorkSession(std::move(s));
  renderMainWith(w, companyID, assignmentID, "", started.ok() ? "" : started.error().text());
}

void Server::handleSessionStop(Response& w, const Request& r) {
  const int64_t id = http::pathInt64(r, "id");
  const int64_t companyID = http::formInt64(r, "company_id");
  const int64_t assignmentID = http::formInt64(r, "assignment_id");
  // Stopping a session that is already closed leaves it as it is, so a
  // doubled click never moves its end.
  Error err = repo->StopWorkSession(id);
  renderMainWith(w, companyID, assignmentID, "", err ? err.text() : "");
}

}  // namespace brindlow
