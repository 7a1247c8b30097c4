// The main screen: building its view from the store, turning the view into
// template data, and the two routes that show it.
#include <string>
#include <utility>

#include <fmt/format.h>

#include "handlers/main_fragment_cache.h"
#include "handlers/main_view.h"
#include "http/readers.h"
#include "server.h"

namespace brindlow {

mainView Server::buildMainView(int64_t companyID, int64_t assignmentID) {
  mainView v;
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
  // The store answers 0 alongside an error, which is what the total shows.
  v.TotalHours = repo->TotalHoursForAssignment(assignmentID).value();
  v.TotalAmount = v.TotalHours * v.Assignment->HourlyRate;
  return v;
}

namespace {

std::string num(int64_t n) { return std::to_string(n); }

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

mustache::data taskRows(const mainView& v) {
  TemplateList list(v.Tasks.size());
  for (const auto& t : v.Tasks) {
    mustache::data o;
    bool runningHere = v.Running != nullptr && v.Running->TaskID == t.ID;
    o["ID"] = num(t.ID);
    o["Number"] = num(t.Number);
    o["Name"] = t.Name;
    o["Hours"] = hours(t.TotalMinutes);
    o["Editing"] = t.ID == v.EditingTaskID;
    // Exactly one of the three start controls shows per row.
    o["CanStart"] = v.Running == nullptr;
    o["RunningHere"] = runningHere;
    o["Blocked"] = v.Running != nullptr && !runningHere;
    o["StartVals"] = fmt::format(R"({{"company_id":{},"assignment_id":{},"task_id":{}}})",
                                 v.CompanyID, v.AssignmentID, t.ID);
    list.add(std::move(o));
  }
  return std::move(list).data();
}

mustache::data sessionRows(const mainView& v) {
  TemplateList list(v.Sessions.size());
  for (const auto& s : v.Sessions) {
    mustache::data o;
    o["ID"] = num(s.ID);
    o["Date"] = datef(s.StartTime);
    o["Start"] = hm(s.StartTime);
    o["End"] = timef(s.EndTime);
    o["Hours"] = s.EndTime ? hours(s.DurationMinutes) : std::string("—");
    o["TaskDescription"] = s.TaskDescription;
    o["Open"] = !s.EndTime.has_value();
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

mustache::data mainViewData(const mainView& v) {
  mustache::data d;
  d["Version"] = v.Version;
  d["ResetAt"] = rfc3339(v.ResetAt);
  d["ResetIntervalMinutes"] = num(v.ResetIntervalMinutes);
  d["AppError"] = v.AppError;
  d["HasAppError"] = !v.AppError.empty();
  d["Notice"] = v.Notice;
  d["HasNotice"] = !v.Notice.empty();
  d["Running"] = runningBar(v);

  d["CompanyID"] = num(v.CompanyID);
  d["AssignmentID"] = num(v.AssignmentID);
  d["CA"] = fmt::format("company_id={}&assignment_id={}", v.CompanyID, v.AssignmentID);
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

  d["Tasks"] = taskRows(v);
  d["HasTasks"] = !v.Tasks.empty();
  d["AddingTask"] = v.AddingTask;
  d["Sessions"] = sessionRows(v);
  d["HasSessions"] = !v.Sessions.empty();
  d["TotalHours"] = money(v.TotalHours);
  d["TotalAmount"] = money(v.TotalAmount);
  return d;
}

void Server::renderMainWith(Response& w, int64_t companyID, int64_t assignmentID,
                            std::string_view notice, std::string_view appErr) {
  mainView v = buildMainView(companyID, assignmentID);
  if (!notice.empty()) v.Notice = notice;
  // The caller's error replaces one that building the view produced.
  if (!appErr.empty()) v.AppError = appErr;
  render(w, "main", mainViewData(v));
}

void Server::handleIndex(Response& w, const Request& r) {
  mainView v = buildMainView(http::qInt64(r, "company_id"), http::qInt64(r, "assignment_id"));
  mustache::data d = mainViewData(v);
  // The fragment is rendered on its own and handed to the shell as finished
  // HTML: a partial would be parsed afresh on every render.
  Response fragment;
  render(fragment, "main", d);
  if (fragment.status != 200) {
    w = std::move(fragment);
    return;
  }
  d["MainHTML"] = std::move(fragment.body);
  render(w, "page", d);
}

void Server::handleMain(Response& w, const Request& r) {
  const int64_t companyID = http::qInt64(r, "company_id");
  const int64_t assignmentID = http::qInt64(r, "assignment_id");
  // The fragment depends on nothing but the selection and the store's
  // content, so while the store is unchanged the last rendering stands. The
  // generation is read before the store is: a write that lands meanwhile
  // makes the entry stale at once.
  const auto* counter = dynamic_cast<const repository::ChangeCounter*>(repo.get());
  const uint64_t generation = counter ? counter->Generation() : 0;
  if (counter) {
    if (auto html = mainFragments->find(companyID, assignmentID, generation)) {
      w.status = 200;
      w.setHeader("Content-Type", "text/html; charset=utf-8");
      w.body = *html;
      return;
    }
  }
  mainView v = buildMainView(companyID, assignmentID);
  render(w, "main", mainViewData(v));
  if (counter && w.status == 200 && v.AppError.empty()) {
    mainFragments->put(companyID, assignmentID, generation, w.body);
  }
}

}  // namespace brindlow
