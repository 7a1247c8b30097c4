// The live work timer: starting opens a work session on a task, stopping
// closes it at the current time.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/local_clock.h"
#include "handlers/main_view.h"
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
  // A start while a timer runs is refused on a read, so a flood of them
  // neither takes the write lock nor counts as a change (which would empty
  // the kept main screens); the store's own check still settles a race.
  Result<std::vector<repository::WorkSession>> open = std::vector<repository::WorkSession>{};
  Result<repository::Task> task = repository::Task{};
  repo->ReadTogether([&] {
    open = repo->OpenWorkSessions();
    if (!open.ok() || open.value().empty()) task = repo->GetTaskByID(taskID);
  });
  if (open.ok() && !open.value().empty()) {
    renderMainWith(w, companyID, assignmentID, "",
                   repository::timerRunningError(open.value().front().TaskDescription).text());
    return;
  }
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
  const std::string_view stopDate = r.form.get("stop_date");
  const std::string_view stopTime = r.form.get("stop_time");
  const bool stopAt = !stopDate.empty() || !stopTime.empty();
  // A refused "Stop at" comes back with what was typed.
  auto refuse = [&](std::string_view text) {
    mainView v = buildMainView(companyID, assignmentID);
    v.AppError = text;
    if (v.Running != nullptr && v.Running->ID == id) {
      v.StopAtDate = std::string(stopDate);
      v.StopAtTime = std::string(stopTime);
    }
    renderMain(w, v);
  };
  std::optional<Time> end;
  if (stopAt) {
    const std::optional<Date> date = readDate(stopDate);
    if (!date) return refuse("Invalid date (use DD-MM-YYYY).");
    const std::optional<ClockTime> at = readClockTime(stopTime);
    if (!at) return refuse("Invalid stop time (use HH:MM).");
    const TypedTime typed = typedTime(*date, *at);
    if (!typed.error.empty()) return refuse(typed.error);
    end = typed.time;
  }
  // Stopping a session that is already closed leaves it as it is, so a
  // doubled click or a stale page never moves its end.
  auto closed = repo->CloseWorkSession(id, end);
  if (!closed.ok()) {
    if (stopAt) return refuse(closed.error().text());
    renderMainWith(w, companyID, assignmentID, "", closed.error().text());
    return;
  }
  if (closed.value() == repository::CloseOutcome::AlreadyClosed) {
    renderMainWith(w, companyID, assignmentID, "This timer was already stopped.", "");
    return;
  }
  // The occurrence shown is the one taken: the first of two clock readings.
  renderMainWith(w, companyID, assignmentID,
                 stopAt ? "Timer stopped at " + dateInput(*end) + " " + hm(*end) +
                              occurrenceSuffix(occurrenceOf(*end)) + "."
                        : "",
                 "");
}

}  // namespace brindlow
