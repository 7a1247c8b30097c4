// Work sessions entered by hand, corrected or deleted, and the session form.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "handlers/form_checks.h"
#include "handlers/session_input.h"
#include "http/readers.h"
#include "server.h"

namespace brindlow {

using repository::Task;
using repository::WorkSession;

namespace {

struct sessionFormView {
  std::optional<WorkSession> Session;  // absent when adding
  int64_t SessionID = 0;
  int64_t CompanyID = 0;
  int64_t AssignmentID = 0;
  std::vector<Task> Tasks;
};

mustache::data toData(const sessionFormView& v, const Clock& clock) {
  mustache::data d;
  const bool editing = v.Session.has_value();
  d.set("Editing", editing);
  // A running timer's form corrects its start and task only: its end is
  // the Stop's.
  d.set("Running", editing && !v.Session->EndTime);
  d.set("Action", editing ? "/sessions/" + std::to_string(v.SessionID)
                          : std::string("/sessions/manual"));
  d.set("CompanyID", std::to_string(v.CompanyID));
  d.set("AssignmentID", std::to_string(v.AssignmentID));

  TemplateList tasks(v.Tasks.size());
  for (const Task& t : v.Tasks) {
    mustache::data option;
    option.set("ID", std::to_string(t.ID));
    option.set("Label", taskLabel(t.Number, t.Name));
    option.set("Selected", editing && v.Session->TaskID == t.ID);
    tasks.add(std::move(option));
  }
  d["Tasks"] = std::move(tasks).data();

  if (editing) {
    d.set("Date", dateInput(v.Session->StartTime));
    d.set("Start", hm(v.Session->StartTime));
    d.set("End", hmp(v.Session->EndTime));
  } else {
    d.set("Date", today(clock));
    d.set("Start", "09:00");
    d.set("End", "17:00");
  }
  return d;
}

}  // namespace

void Server::handleSessionForm(Response& w, const Request& r) {
  sessionFormView view;
  view.CompanyID = http::qInt64(r, "company_id");
  view.AssignmentID = http::qInt64(r, "assignment_id");
  const int64_t id = http::pathInt64(r, "id");
  if (id > 0) {
    view.SessionID = id;
    // All of the assignment's sessions, not only the newest: an "Edit" of an
    // older session must never turn into adding a copy of it.
    // A failed list finds nothing to edit: the form then adds a session.
    auto sessions = repo->WorkSessionsByAssignment(view.AssignmentID, 0).value_or({});
    for (WorkSession& s : sessions) {
      if (s.ID == id) {
        view.Session = std::move(s);
        break;
      }
    }
  }
  // A failed list offers no tasks but "new task".
  if (view.AssignmentID > 0) view.Tasks = repo->TasksByAssignment(view.AssignmentID).value_or({});
  render(w, "session_form", toData(view, clock));
}

void Server::handleSessionSave(Response& w, const Request& r) {
  const int64_t companyID = http::formInt64(r, "company_id");
  const int64_t assignmentID = http::formInt64(r, "assignment_id");
  auto fail = [&](std::string_view text) { renderMainWith(w, companyID, assignmentID, "", text); };
  // Before the new task is made: a refused save leaves nothing behind.
  const std::string problem = formProblem(r.form, {
      {"task_id", "Task"},
      {"new_task_name", "New task name"},
      {"date", "Date"},
      {"start", "Start"},
      {"end", "End"},
  });
  if (!problem.empty()) return fail(problem);

  Task task;
  if (r.form.get("task_id") == "new") {
    std::string_view name = r.form.get("new_task_name");
    if (name.empty()) return fail("Enter a name for the new task.");
    Task fresh;
    fresh.AssignmentID = assignmentID;
    fresh.Name = name;
    // The new task stays even when a later check fails: it is what the user
    // asked for, and the form can then pick it.
    auto inserted = repo->InsertTask(std::move(fresh));
    if (!inserted.ok()) return fail(inserted.error().text());
    task = std::move(inserted).value();
  } else {
    auto found = repo->GetTaskByID(http::formInt64(r, "task_id"));
    if (!found.ok()) return fail("Select a task.");
    task = std::move(found).value();
  }

  const std::optional<Date> date = readDate(r.form.get("date"));
  if (!date) return fail("Invalid date (use DD-MM-YYYY).");
  const std::optional<ClockTime> start = readClockTime(r.form.get("start"));
  if (!start) return fail("Invalid start time (use HH:MM).");
  const int64_t id = http::pathInt64(r, "id");
  // The edit form of a running timer has no end: the session stays open.
  const bool running = id > 0 && r.form.get("running") == "1";
  std::optional<ClockTime> end;
  if (!running) {
    end = readClockTime(r.form.get("end"));
    if (!end) return fail("Invalid end time (use HH:MM).");
  }

  WorkSession s;
  s.TaskID = task.ID;
  s.TaskDescription = taskLabel(task.Number, task.Name);
  s.StartTime = fromLocal(date->year, date->month, date->day, start->hour, start->minute, 0);
  if (running) {
    if (s.StartTime.after(clock.now())) return fail("The start cannot be in the future.");
    // A form left open while another tab stopped the timer must not
    // reopen it.
    const auto open = repo->OpenWorkSessions().value_or({});
    const bool stillOpen = std::any_of(open.begin(), open.end(), [&](const WorkSession& o) { return o.ID == id; });
    if (!stillOpen) return fail("This timer was already stopped.");
    if (Error err = repo->UpdateWorkSession(id, std::move(s))) return fail(err.text());
    renderMainWith(w, companyID, assignmentID, "Timer updated.", "");
    return;
  }
  Time endTime = fromLocal(date->year, date->month, date->day, end->hour, end->minute, 0);
  // An end before the start is on the next day; an equal one is 0 minutes.
  if (endTime.before(s.StartTime)) endTime = endTime.add(std::chrono::hours(24));
  s.EndTime = endTime;

  if (id <= 0) {
    s.AssignmentID = assignmentID;
    auto inserted = repo->InsertManualWorkSession(std::move(s));
    if (!inserted.ok()) return fail(inserted.error().text());
    renderMainWith(w, companyID, assignmentID, "Session added.", "");
    return;
  }
  if (Error err = repo->UpdateWorkSession(id, std::move(s))) return fail(err.text());
  renderMainWith(w, companyID, assignmentID, "Session updated.", "");
}

void Server::handleSessionDelete(Response& w, const Request& r) {
  const int64_t id = http::pathInt64(r, "id");
  const int64_t companyID = http::qInt64(r, "company_id");
  const int64_t assignmentID = http::qInt64(r, "assignment_id");
  if (Error err = repo->DeleteWorkSession(id)) {
    renderMainWith(w, companyID, assignmentID, "", err.text());
    return;
  }
  renderMainWith(w, companyID, assignmentID, "Session deleted.", "");
}

}  // namespace brindlow
