// The main screen: building its view from the store, turning the view into
// template data, and the two routes that show it.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "handlers/invoice_rows.h"
#include "handlers/main_view.h"
#include "http/readers.h"
#include "invoice/invoice_lines.h"
#include "server.h"

namespace brindlow {

mainView Server::buildMainView(int64_t companyID, int64_t assignmentID) {
  mainView v;
  v.Resets = isDemo();
  v.ResetAt = nextResetAt();
  v.Version = Version;
  v.ResetIntervalMinutes = kResetIntervalMinutes;
  v.CompanyID = companyID;
  v.AssignmentID = assignmentID;

  auto companies = repo->AllCompanies();
  if (!companies.ok()) {
    v.AppError = companies.error().text();
    return v;
  }
  v.Companies = std::move(companies).value();
  if (companyID == 0) return v;

  auto assignments = repo->AssignmentsByCompany(companyID);
  if (!assignments.ok()) {
    v.AppError = assignments.error().text();
    return v;
  }
  v.Assignments = std::move(assignments).value();
  if (assignmentID == 0) return v;

  for (const auto& a : v.Assignments) {
    if (a.ID == assignmentID) {
      v.Assignment = &a;
      break;
    }
  }
  // An assignment of another company (or of none) counts as no selection.
  if (v.Assignment == nullptr) {
    v.AssignmentID = 0;
    return v;
  }

  if (auto tasks = repo->TasksByAssignment(assignmentID); tasks.ok()) {
    v.Tasks = std::move(tasks).value();
  }
  if (auto sessions = repo->WorkSessionsByAssignment(assignmentID, 20); sessions.ok()) {
    v.Sessions = std::move(sessions).value();
    for (const auto& s : v.Sessions) {
      if (!s.EndTime) {
        v.Running = &s;
        break;
      }
    }
  }
  // The total is the assignment's time lines as its invoice prints them,
  // at the rate the invoice uses; a store that cannot list the tasks
  // shows a total of 0 rather than no screen.
  double rate = v.Assignment->HourlyRate;
  if (rate == 0) {
    for (const repository::Company& c : v.Companies) {
      if (c.ID == v.CompanyID) rate = c.HourlyRate;
    }
  }
  const invoice::TimeTotal total = invoice::timeTotal(v.Tasks, exact::fromDouble(rate));
  v.TotalHours = total.hours;
  v.TotalAmount = total.amount;

  if (auto invoices = repo->ListInvoices(assignmentID); invoices.ok()) {
    v.Invoices = std::move(invoices).value();
  }
  // Only once some time is on an invoice is the whole session list read,
  // to leave out what is billed.
  v.HasBilledTime = repo->HasBilledTime(assignmentID).value_or(false);
  if (v.HasBilledTime) {
    auto all = repo->WorkSessionsByAssignment(assignmentID, 0);
    const invoice::TimeTotal unbilled = invoice::sumOf(invoice::timeLines(
        invoice::unbilled(all.ok() ? std::move(all).value() : std::vector<repository::WorkSession>{}),
        exact::fromDouble(rate)));
    v.UnbilledHours = unbilled.hours;
    v.UnbilledAmount = unbilled.amount;
  }
  return v;
}

namespace {

std::string num(int64_t n) { return std::to_string(n); }

// "company_id=C&assignment_id=A", the query of the screen's links.
std::string selectionQuery(const mainView& v) {
  return fmt::format("company_id={}&assignment_id={}", v.CompanyID, v.AssignmentID);
}

mustache::data companyOptions(const mainView& v, bool& anySelected) {
  TemplateList list(v.Companies.size());
  for (const auto& c : v.Companies) {
    mustache::data o;
    bool selected = c.ID == v.CompanyID;
    anySelected = anySelected || selected;
    o["ID"] = num(c.ID);
    o["Name"] = c.Name;
    o["Selected"] = selected;
    list.add(std::move(o));
  }
  return std::move(list).data();
}

mustache::data assignmentOptions(const mainView& v, bool& anySelected) {
  TemplateList list(v.Assignments.size());
  for (const auto& a : v.Assignments) {
    mustache::data o;
    bool selected = a.ID == v.AssignmentID;
    anySelected = anySelected || selected;
    o["ID"] = num(a.ID);
    o["Name"] = a.Name;
    o["Status"] = a.Status;
    o["Selected"] = selected;
    list.add(std::move(o));
  }
  return std::move(list).data();
}

mustache::data runningBar(const mainView& v) {
  if (v.Running == nullptr) return mustache::data(false);
  mustache::data o;
  o["ID"] = num(v.Running->ID);
  o["Start"] = rfc3339(v.Running->StartTime);
  o["TaskDescription"] = v.Running->TaskDescription;
  o["StopVals"] =
      fmt::format(R"({{"company_id":{},"assignment_id":{}}})", v.CompanyID, v.AssignmentID);
  return o;
}

}  // namespace

// The task and session rows name the selection themselves: a row's template
// sees its own fields only, so that equal rows render alike everywhere.
std::vector<TemplateRow> mainTaskRows(const mainView& v) {
  std::vector<TemplateRow> rows;
  rows.reserve(v.Tasks.size());
  const std::string ca = selectionQuery(v);
  const std::string companyID = num(v.CompanyID);
  const std::string assignmentID = num(v.AssignmentID);
  for (const repository::Task& t : v.Tasks) {
    const bool runningHere = v.Running != nullptr && v.Running->TaskID == t.ID;
    rows.emplace_back(12)
        .text("ID", num(t.ID))
        .text("Number", num(t.Number))
        .text("Name", t.Name)
        .text("Hours", hours(t.TotalMinutes))
        .text("CompanyID", companyID)
        .text("AssignmentID", assignmentID)
        .text("CA", ca)
        .flag("Editing", t.ID == v.EditingTaskID)
        // Exactly one of the three start controls shows per row.
        .flag("CanStart", v.Running == nullptr)
        .flag("RunningHere", runningHere)
        .flag("Blocked", v.Running != nullptr && !runningHere)
        .text("StartVals", fmt::format(R"({{"company_id":{},"assignment_id":{},"task_id":{}}})",
                                       v.CompanyID, v.AssignmentID, t.ID));
  }
  return rows;
}

std::vector<TemplateRow> mainSessionRows(const mainView& v) {
  std::vector<TemplateRow> rows;
  rows.reserve(v.Sessions.size());
  const std::string ca = selectionQuery(v);
  for (const repository::WorkSession& s : v.Sessions) {
    // Each conversion to local time takes the C library's zone lock, which
    // every request thread wants: one per time.
    const LocalTime start = toLocal(s.StartTime);
    rows.emplace_back(8)
        .text("ID", num(s.ID))
        .text("Date", datef(start))
        .text("Start", hm(start))
        .text("End", timef(s.EndTime))
        .text("Hours", s.EndTime ? hours(s.DurationMinutes) : "—")
        .text("TaskDescription", s.TaskDescription)
        .text("CA", ca)
        .flag("Open", !s.EndTime.has_value())
        // Billed time is locked: no edit or delete is offered for it.
        .flag("Billed", s.InvoiceID != 0);
  }
  return rows;
}

std::vector<TemplateRow> mainInvoiceRows(const mainView& v) {
  return invoiceRows(v.Invoices, v.CompanyID, v.AssignmentID);
}

mustache::data mainViewData(const mainView& v) {
  mustache::data d;
  d["Version"] = v.Version;
  d["Resets"] = v.Resets;
  d["ResetAt"] = rfc3339(v.ResetAt);
  d["ResetIntervalMinutes"] = num(v.ResetIntervalMinutes);
  d["AppError"] = v.AppError;
  d["HasAppError"] = !v.AppError.empty();
  d["Notice"] = v.Notice;
  d["HasNotice"] = !v.Notice.empty();
  d["Running"] = runningBar(v);

  d["CompanyID"] = num(v.CompanyID);
  d["AssignmentID"] = num(v.AssignmentID);
  d["CA"] = selectionQuery(v);
  d["CompanyVals"] = fmt::format(R"({{"company_id":{}}})", v.CompanyID);

  bool companySelected = false;
  d["Companies"] = companyOptions(v, companySelected);
  d["NoCompanySelected"] = !companySelected;
  d["HasCompany"] = v.CompanyID != 0;

  bool assignmentSelected = false;
  d["Assignments"] = assignmentOptions(v, assignmentSelected);
  d["NoAssignmentSelected"] = !assignmentSelected;
  d["HasCompanyAndAssignment"] = v.CompanyID != 0 && v.AssignmentID != 0;
  d["HasAssignment"] = v.Assignment != nullptr;

  d["HasTasks"] = !v.Tasks.empty();
  d["AddingTask"] = v.AddingTask;
  d["HasSessions"] = !v.Sessions.empty();
  d["TotalHours"] = exact::print(v.TotalHours);
  d["TotalAmount"] = exact::print(v.TotalAmount);
  d["HasBilledTime"] = v.HasBilledTime;
  d["UnbilledHours"] = exact::print(v.UnbilledHours);
  d["UnbilledAmount"] = exact::print(v.UnbilledAmount);
  d["HasInvoices"] = !v.Invoices.empty();
  return d;
}

void Server::renderMain(Response& w, const mainView& v) {
  mustache::data d = mainViewData(v);
  renderMain(w, v, d);
}

void Server::renderMain(Response& w, const mainView& v, mustache::data& d) {
  std::string tasks;
  std::string sessions;
  Error err = tmpl ? tmpl->renderRows("main_task_row", mainTaskRows(v), tasks, *renderedRows)
                   : Error::New("templates are not parsed");
  std::string invoices;
  if (!err) err = tmpl->renderRows("main_session_row", mainSessionRows(v), sessions, *renderedRows);
  if (!err) err = tmpl->renderRows("invoice_row", mainInvoiceRows(v), invoices, *renderedRows);
  if (err) {
    renderFailed(w, "main", err);
    return;
  }
  d["TaskRows"] = templateText(std::move(tasks));
  d["SessionRows"] = templateText(std::move(sessions));
  d["InvoiceRows"] = templateText(std::move(invoices));
  render(w, "main", d);
}

void Server::renderMainWith(Response& w, int64_t companyID, int64_t assignmentID,
                            std::string_view notice, std::string_view appErr) {
  mainView v = buildMainView(companyID, assignmentID);
  if (!notice.empty()) v.Notice = notice;
  // The caller's error replaces one that building the view produced.
  if (!appErr.empty()) v.AppError = appErr;
  renderMain(w, v);
}

void Server::handleIndex(Response& w, const Request& r) {
  mainView v = buildMainView(http::qInt64(r, "company_id"), http::qInt64(r, "assignment_id"));
  // The fragment is rendered on its own and handed to the shell as finished
  // HTML: a partial would be parsed afresh on every render.
  mustache::data d = mainViewData(v);
  Response fragment;
  renderMain(fragment, v, d);
  if (fragment.status != 200) {
    w = std::move(fragment);
    return;
  }
  d["MainHTML"] = templateText(std::move(fragment.body));
  render(w, "page", d);
}

void Server::wrapInPage(Response& w, int64_t companyID, int64_t assignmentID) {
  mustache::data d = mainViewData(buildMainView(companyID, assignmentID));
  d["MainHTML"] = templateText(std::move(w.body));
  render(w, "page", d);
}

namespace {

std::string mainFragmentKey(int64_t companyID, int64_t assignmentID) {
  return fmt::format("main {} {}", companyID, assignmentID);
}

// Whether the selection names records (or none at all): a fragment is kept
// only for those, so that identifiers a browser makes up take no room.
bool namesRecords(const mainView& v, int64_t companyID, int64_t assignmentID) {
  if (companyID == 0) return assignmentID == 0;
  const bool companyFound = std::any_of(v.Companies.begin(), v.Companies.end(),
                                        [&](const repository::Company& c) { return c.ID == companyID; });
  return companyFound && (assignmentID == 0 || v.Assignment != nullptr);
}

}  // namespace

void Server::handleMain(Response& w, const Request& r) {
  const int64_t companyID = http::qInt64(r, "company_id");
  const int64_t assignmentID = http::qInt64(r, "assignment_id");
  // The fragment depends on nothing but the selection and the store's
  // content, so while the store is unchanged the last rendering stands. The
  // generation is read before the store is: a write that lands meanwhile
  // makes the entry stale at once.
  const auto* counter = dynamic_cast<const repository::ChangeCounter*>(repo.get());
  const uint64_t generation = counter ? counter->Generation() : 0;
  const std::string key = mainFragmentKey(companyID, assignmentID);
  if (counter) {
    if (RenderCache::Html html = mainFragments->find(key, generation)) {
      w.status = 200;
      w.setHeader("Content-Type", "text/html; charset=utf-8");
      w.body = *html;
      return;
    }
  }
  mainView v = buildMainView(companyID, assignmentID);
  renderMain(w, v);
  if (counter && w.status == 200 && v.AppError.empty() && namesRecords(v, companyID, assignmentID)) {
    mainFragments->put(key, generation, std::make_shared<const std::string>(w.body));
  }
}

}  // namespace brindlow
