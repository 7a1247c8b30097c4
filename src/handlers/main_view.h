// The view record of the page shell and the main fragment.
//
//   mainView v = s.buildMainView(companyID, assignmentID);
//   v.AddingTask = true;
//   s.renderMain(w, v);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "repository/repository.h"
#include "templates.h"
#include "clock.h"

namespace brindlow {

struct mainView {
  // `Assignment` and `Running` point into the view's own lists: a copy would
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
  std::vector<repository::WorkSession> Sessions;
  // The time lines as the invoice would print them.
  exact::Decimal TotalHours;
  exact::Ore TotalAmount;
  // The assignment's invoices and credit notes, newest first.
  std::vector<repository::Invoice> Invoices;
  // Once some of its time is on an invoice: the time lines of what is not.
  bool HasBilledTime = false;
  exact::Decimal UnbilledHours;
  exact::Ore UnbilledAmount;
  const repository::WorkSession* Running = nullptr;  // into Sessions
  int64_t EditingTaskID = 0;
  bool AddingTask = false;
  std::string Notice;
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
std::vector<TemplateRow> mainInvoiceRows(const mainView& v);

}  // namespace brindlow
