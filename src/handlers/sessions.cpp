// Work sessions entered by hand, corrected or deleted, and the session form.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "handlers/form_checks.h"
#include "handlers/local_clock.h"
#include "handlers/main_view.h"
#include "handlers/session_duration.h"
#include "handlers/session_input.h"
#include "http/readers.h"
#include "server.h"

namespace brindlow {

using repository::Task;
using repository::WorkSession;

namespace {

// What the form's fields hold: a stored session's values, the defaults of a
// new one, or what was typed into a form that was refused.
struct sessionFormView {
  bool Editing = false;
  bool Running = false;  // editing a session that is still open
  int64_t SessionID = 0;
  int64_t CompanyID = 0;
  int64_t AssignmentID = 0;
  std::vector<Task> Tasks;
  std::string TaskChoice;  // the option to mark: a task's ID or "new"
  std::string NewTaskName;
  std::string Date;
  std::string Start;
  std::string End;
  std::string Duration;
  std::string Note;
  std::string Error;  // why the save was refused; empty otherwise
  // What the form cannot say in its fields: a clock time the clocks show
  // twice that is stored as the second, which a save takes as the first.
  std::string Remark;
};

mustache::data toData(const sessionFormView& v) {
  mustache::data d;
  d.set("Editing", v.Editing);
  // A running timer's form corrects its start and task only: its end is
  // the Stop's.
  d.set("Running", v.Running);
  d.set("Action", v.Editing ? "/sessions/" + std::to_string(v.SessionID) : std::string("/sessions/manual"));
  d.set("CompanyID", std::to_string(v.CompanyID));
  d.set("AssignmentID", std::to_string(v.AssignmentID));
  d.set("Error", v.Error);
  d.set("HasError", !v.Error.empty());
  d.set("Remark", v.Remark);
  d.set("HasRemark", !v.Remark.empty());

  TemplateList tasks(v.Tasks.size());
  for (const Task& t : v.Tasks) {
    mustache::data option;
    const std::string id = std::to_string(t.ID);
    option.set("ID", id);
    option.set("Label", taskLabel(t.Number, t.Name));
    option.set("Selected", v.TaskChoice == id);
    tasks.add(std::move(option));
  }
  d["Tasks"] = std::move(tasks).data();
  d.set("NewSelected", v.TaskChoice == "new");
  d.set("NewTaskName", v.NewTaskName);
  d.set("Date", v.Date);
  d.set("Start", v.Start);
  d.set("End", v.End);
  d.set("Duration", v.Duration);
  d.set("Note", v.Note);
  return d;
}

// The form as it was sent, for showing it again.
sessionFormView typedForm(const Request& r, int64_t sessionID) {
  sessionFormView v;
  v.Editing = sessionID > 0;
  v.Running = v.Editing && r.form.get("running") == "1";
  v.SessionID = sessionID;
  v.CompanyID = http::formInt64(r, "company_id");
  v.AssignmentID = http::formInt64(r, "assignment_id");
  v.TaskChoice = r.form.get("task_id");
  v.NewTaskName = r.form.get("new_task_name");
  v.Date = r.form.get("date");
  v.Start = r.form.get("start");
  v.End = r.form.get("end");
  v.Duration = r.form.get("duration");
  v.Note = r.form.get("note");
  return v;
}

// The end of a session that starts at clock time `startClock` on `date`
// (the instant `start`): the typed end (on the next calendar day when it is
// before the start's clock time), or the start plus the typed length, which
// is elapsed time.
struct endChoice {
  Time end;
  std::optional<int> typedMinutes;  // set when the length gave the end
  std::string doubled;              // the notice of an end taken at its first occurrence
  std::string error;                // why neither gives one; empty otherwise
};

endChoice refusedEnd(Time start, std::string error) {
  return {.end = start, .typedMinutes = {}, .doubled = {}, .error = std::move(error)};
}

endChoice chooseEnd(Time start, Date date, ClockTime startClock, std::string_view endText,
                    std::string_view durationText) {
  std::optional<int> minutes;
  if (!durationText.empty()) {
    minutes = readDuration(durationText);
    if (!minutes) return refusedEnd(start, "Invalid duration (use 1:30, 1h30, 90m or 1.5h).");
  }
  const Time byLength = minutes ? start.add(std::chrono::minutes(*minutes)) : start;
  if (endText.empty()) {
    if (!minutes) return refusedEnd(start, "Enter an end time or a duration.");
    return {.end = byLength, .typedMinutes = minutes, .doubled = {}, .error = {}};
  }
  const std::optional<ClockTime> clock = readClockTime(endText);
  if (!clock) return refusedEnd(start, "Invalid end time (use HH:MM).");
  Date endDate;
  const TypedTime end = typedEnd(date, startClock, *clock, &endDate);
  if (!end.error.empty()) return refusedEnd(start, end.error);
  if (minutes && !(end.time.wall() == byLength.wall())) {
    return refusedEnd(start, "The end and the duration disagree: leave one of them empty.");
  }
  return {.end = end.time,
          .typedMinutes = {},
          .doubled = end.firstOfTwo ? firstOfTwoNotice("end", endDate, *clock) : std::string(),
          .error = {}};
}

// "Fri 19 Dec 09:00–10:30 (2 - Design)".
std::string sessionText(const WorkSession& s, int thisYear) {
  const LocalTime start = toLocal(s.StartTime);
  return fmt::format("{} {}–{} ({})", dayf(start, thisYear), hm(start), timef(s.EndTime), s.TaskDescription);
}

// "The start 02:30 on 26-10-2025 is the second of two: saving takes the first."
std::string secondOfTwoRemark(const WorkSession& s) {
  std::string remark;
  auto add = [&](std::string_view what, const Time& t) {
    if (occurrenceOf(t) != Occurrence::Second) return;
    remark += fmt::format("{}The {} {} on {} is the second of two: saving takes the first.",
                          remark.empty() ? "" : " ", what, hm(t), dateInput(t));
  };
  add("start", s.StartTime);
  if (s.EndTime) add("end", *s.EndTime);
  return remark;
}

void renderSessionForm(Server& server, Response& w, sessionFormView& view) {
  // A failed list offers no tasks but "new task".
  if (view.AssignmentID > 0) view.Tasks = server.store().TasksByAssignment(view.AssignmentID).value_or({});
  server.render(w, "session_form", toData(view));
}

}  // namespace

void Server::handleSessionForm(Response& w, const Request& r) {
  sessionFormView view;
  view.CompanyID = http::qInt64(r, "company_id");
  view.AssignmentID = http::qInt64(r, "assignment_id");
  view.Date = today(clock);
  view.Start = "09:00";
  view.End = "17:00";
  const int64_t id = http::pathInt64(r, "id");
  if (id > 0) {
    view.SessionID = id;
    // All of the assignment's sessions, not only the newest: an "Edit" of an
    // older session must never turn into adding a copy of it.
    // A failed list finds nothing to edit: the form then adds a session.
    auto sessions = repo->WorkSessionsByAssignment(view.AssignmentID, 0).value_or({});
    for (const WorkSession& s : sessions) {
      if (s.ID != id) continue;
      view.Editing = true;
      view.Running = !s.EndTime;
      view.TaskChoice = std::to_string(s.TaskID);
      view.Date = dateInput(s.StartTime);
      view.Start = hm(s.StartTime);
      view.End = hmp(s.EndTime);
      view.Note = s.Note;
      view.Remark = secondOfTwoRemark(s);
      break;
    }
  }
  renderSessionForm(*this, w, view);
}

void Server::handleSessionSave(Response& w, const Request& r) {
  const int64_t companyID = http::formInt64(r, "company_id");
  const int64_t assignmentID = http::formInt64(r, "assignment_id");
  const int64_t id = http::pathInt64(r, "id");
  sessionFormView typed = typedForm(r, id);
  // A refused save shows the form again as it was sent, with the reason.
  auto fail = [&](std::string_view text) {
    typed.Error = text;
    renderSessionForm(*this, w, typed);
  };
  // Before the new task is made: a refused save leaves nothing behind.
  const std::string problem = formProblem(r.form, {
      {"task_id", "Task"},
      {"new_task_name", "New task name"},
      {"date", "Date"},
      {"start", "Start"},
      {"end", "End"},
      {"duration", "Duration"},
      {"note", "Note"},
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
    // asked for, and the form shown again has it chosen, so that a second
    // try does not make it twice.
    auto inserted = repo->InsertTask(std::move(fresh));
    if (!inserted.ok()) return fail(inserted.error().text());
    task = std::move(inserted).value();
    typed.TaskChoice = std::to_string(task.ID);
    typed.NewTaskName.clear();
  } else {
    auto found = repo->GetTaskByID(http::formInt64(r, "task_id"));
    if (!found.ok()) return fail("Select a task.");
    task = std::move(found).value();
  }

  const std::optional<Date> date = readDate(r.form.get("date"));
  if (!date) return fail("Invalid date (use DD-MM-YYYY).");
  const std::optional<ClockTime> start = readClockTime(r.form.get("start"));
  if (!start) return fail("Invalid start time (use HH:MM).");
  // The edit form of a running timer has no end: the session stays open.
  const bool running = id > 0 && r.form.get("running") == "1";

  WorkSession s;
  s.TaskID = task.ID;
  s.TaskDescription = taskLabel(task.Number, task.Name);
  const TypedTime startAt = typedTime(*date, *start);
  if (!startAt.error.empty()) return fail(startAt.error);
  s.StartTime = startAt.time;
  s.Note = r.form.get("note");
  // Said with the notice, so that the user sees which of the two was taken.
  const std::string startDoubled = startAt.firstOfTwo ? " " + firstOfTwoNotice("start", *date, *start) : "";
  if (running) {
    if (s.StartTime.after(clock.now())) return fail("The start cannot be in the future.");
    // A form left open while another tab stopped the timer must not
    // reopen it.
    const auto open = repo->OpenWorkSessions().value_or({});
    const bool stillOpen = std::any_of(open.begin(), open.end(), [&](const WorkSession& o) { return o.ID == id; });
    if (!stillOpen) return fail("This timer was already stopped.");
    if (Error err = repo->UpdateWorkSession(id, std::move(s))) return fail(err.text());
    renderMainWith(w, companyID, assignmentID, "Timer updated." + startDoubled, "");
    return;
  }
  const endChoice end = chooseEnd(s.StartTime, *date, *start, r.form.get("end"), r.form.get("duration"));
  if (!end.error.empty()) return fail(end.error);
  s.EndTime = end.end;

  int64_t savedID = id;
  std::string notice;
  if (id <= 0) {
    s.AssignmentID = assignmentID;
    auto inserted = repo->InsertManualWorkSession(s);
    if (!inserted.ok()) return fail(inserted.error().text());
    savedID = inserted.value().ID;
    notice = "Session added.";
  } else {
    if (Error err = repo->UpdateWorkSession(id, s)) return fail(err.text());
    notice = "Session updated.";
  }

  const int thisYear = localYear(clock.now());
  if (end.typedMinutes) {
    const LocalTime startDay = toLocal(s.StartTime);
    const LocalTime endDay = toLocal(*s.EndTime);
    const int64_t later = dayNumber(endDay) - dayNumber(startDay);
    notice += fmt::format(" Ended {} after its start, at {}{}{}.", durationText(*end.typedMinutes), hm(endDay),
                          occurrenceSuffix(occurrenceOf(*s.EndTime)),
                          later > 0 ? fmt::format(" +{}", later) : std::string());
  }
  notice += startDoubled;
  if (!end.doubled.empty()) notice += " " + end.doubled;
  mainView v = buildMainView(companyID, assignmentID);
  v.Notice = std::move(notice);
  // Saved all the same: two sessions at once may be what happened.
  if (auto others = repo->OverlappingWorkSessions(savedID, 2); others.ok() && !others.value().empty()) {
    v.Warning = "It overlaps " + sessionText(others.value().front(), thisYear) +
                (others.value().size() > 1 ? " and at least one more." : ".");
  }
  renderMain(w, v);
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
