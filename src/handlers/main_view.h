// The view record of the page shell and the main fragment.
//
//   mainView v = s.buildMainView(companyID, assignmentID);
//   v.AddingTask = true;
//   s.renderMain(w, v);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "invoice/rounding.h"
#include "repository/repository.h"
#include "templates.h"
#include "clock.h"

namespace brindlow {

struct mainView {
  // `Assignment`, `Running` and `RunningAssignment` point into the view's
  // own lists: a copy would
  // point into the original, so views are moved, never copied. (A moved
  // vector keeps its elements where they are.)
  mainView() = default;
  mainView(const mainView&) = delete;
  mainView& operator=(const mainView&) = delete;
  mainView(mainView&&) = default;
  mainView& operator=(mainView&&) = default;

  std::string Version;
  // The in-memory demonstration: the page shows the reset banner.
  bool Resets = false;
  Time ResetAt;
  int64_t ResetIntervalMinutes = 0;
  std::vector<repository::Company> Companies;
  int64_t CompanyID = 0;
  std::vector<repository::Assignment> Assignments;
  int64_t AssignmentID = 0;
  const repository::Assignment* Assignment = nullptr;  // into Assignments
  std::vector<repository::Task> Tasks;
  // The newest sessions, a page of them (session_page.h).
  std::vector<repository::WorkSession> Sessions;
  // The last row's whole day when it runs on past the page.
  std::optional<double> LastDayMinutes;
  // Where "Show older" goes on from; none when no older session exists.
  std::optional<repository::SessionCursor> OlderSessions;
  // The local year now: dates of other years show theirs.
  int ThisYear = 0;
  // The time lines as the invoice would print them.
  exact::Decimal TotalHours;
  exact::Ore TotalAmount;
  // The rounding rule of billed time, and under a rule each task's billed
  // hours (without one a task's hours are its kept total's).
  invoice::RoundingRule Rounding;
  std::unordered_map<int64_t, exact::Decimal> TaskHours;
  // Every open session of the program, whichever assignment is selected,
  // earliest start first, each with its assignment (CompanyName included;
  // a default record when the store could not find it). One timer runs at
  // a time; a store from before that rule may hold more, which are all
  // listed until they are stopped.
  std::vector<repository::WorkSession> OpenSessions;
  std::vector<repository::Assignment> OpenAssignments;  // one per OpenSessions entry
  // The running bar's session: the earliest open one.
  const repository::WorkSession* Running = nullptr;           // into OpenSessions
  const repository::Assignment* RunningAssignment = nullptr;  // into OpenAssignments
  // How long the running timer has run, and whether that is past
  // long_timer_hours (the bar then asks whether work goes on and offers
  // "Stop at"); when it is not yet, the moment it will be.
  int64_t RunningMinutes = 0;
  bool RunningLong = false;
  std::optional<Time> RunningLongAt;
  // The "Stop at" fields as typed, for a refused stop; empty shows the
  // defaults (the start's date, no time).
  std::optional<std::string> StopAtDate;
  std::optional<std::string> StopAtTime;
  // The assignment's invoices and credit notes, newest first.
  std::vector<repository::Invoice> Invoices;
  // Once some of its time is on an invoice: the time lines of what is not.
  bool HasBilledTime = false;
  exact::Decimal UnbilledHours;
  exact::Ore UnbilledAmount;
  int64_t EditingTaskID = 0;
  bool AddingTask = false;
  // The name typed into the open add or rename form when its save was
  // refused; absent otherwise (the rename form then holds the stored name).
  std::optional<std::string> TypedTaskName;
  std::string Notice;
  // Said after a change that was made but may be a mistake; empty for none.
  std::string Warning;
  std::string AppError;
};

// The template data of the `page` and `main` templates: every flag, query
// string, hx-vals text and formatted figure the templates show, computed
// here because mustache cannot compute. The task and session lists are
// rows of their own templates (`main_task_row`, `main_session_row`), which
// Server::renderMain renders into `TaskRows` and `SessionRows`.
mustache::data mainViewData(const mainView& v);
std::vector<TemplateRow> mainTaskRows(const mainView& v);
std::vector<TemplateRow> mainSessionRows(const mainView& v);
// The session rows of one page, grouped by the local date of their start,
// each day's first row bringing the day's heading and total: the sum of the
// page's rows of that day, or `lastDayMinutes` for the last row's day when
// it runs on past the page. A first row of day `dayBefore` (the day the
// page before ended with) has no heading. The rows' links name the company
// and assignment.
std::vector<TemplateRow> sessionRows(const std::vector<repository::WorkSession>& sessions,
                                     std::optional<int64_t> dayBefore, std::optional<double> lastDayMinutes,
                                     int64_t companyID, int64_t assignmentID, int thisYear);
// "/sessions/older?company_id=C&assignment_id=A&before_start=NS&before_id=ID",
// the request of "Show older".
std::string olderSessionsURL(int64_t companyID, int64_t assignmentID,
                             const repository::SessionCursor& after);
std::vector<TemplateRow> mainInvoiceRows(const mainView& v);

}  // namespace brindlow
