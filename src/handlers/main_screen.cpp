// The main screen: building its view from the store, turning the view into
// template data, and the two routes that show it.
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "handlers/invoice_rows.h"
#include "handlers/local_clock.h"
#include "handlers/main_rows_html.h"
#include "handlers/main_view.h"
#include "handlers/session_page.h"
#include "http/readers.h"
#include "invoice/invoice_lines.h"
#include "page_stream.h"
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
  v.ThisYear = localYear(clock.now());
  // The screen's reads see one state of the store.
  repo->ReadTogether([&] { readMainView(v); });
  return v;
}

void Server::readMainView(mainView& v) {
  const int64_t companyID = v.CompanyID;
  const int64_t assignmentID = v.AssignmentID;
  auto companies = repo->AllCompanies();
  if (!companies.ok()) {
    v.AppError = companies.error().text();
    return;
  }
  v.Companies = std::move(companies).value();
  // The running bar shows on every screen; a failed read shows none.
  findOpenSessions(v);
  if (companyID == 0) return;

  auto assignments = repo->AssignmentsByCompany(companyID);
  if (!assignments.ok()) {
    v.AppError = assignments.error().text();
    return;
  }
  v.Assignments = std::move(assignments).value();
  if (assignmentID == 0) return;

  for (const auto& a : v.Assignments) {
    if (a.ID == assignmentID) {
      v.Assignment = &a;
      break;
    }
  }
  // An assignment of another company (or of none) counts as no selection.
  if (v.Assignment == nullptr) {
    v.AssignmentID = 0;
    return;
  }

  if (auto tasks = repo->TasksByAssignment(assignmentID); tasks.ok()) {
    v.Tasks = std::move(tasks).value();
  }
  sessionPage page = firstSessionPage(*repo, assignmentID);
  v.OlderSessions = page.next();
  v.LastDayMinutes = page.lastDayMinutes;
  v.Sessions = std::move(page.sessions);
  // The total is the assignment's time lines as its invoice prints them,
  // at the rate the invoice uses; a store that cannot list the tasks
  // shows a total of 0 rather than no screen.
  double rate = v.Assignment->HourlyRate;
  if (rate == 0) {
    for (const repository::Company& c : v.Companies) {
      if (c.ID == v.CompanyID) rate = c.HourlyRate;
    }
  }
  // Under a rounding rule each session is rounded on its own, so the
  // figures need the sessions, not the tasks' kept totals.
  v.Rounding = roundingRule();
  const bool rounded = v.Rounding.mode != invoice::RoundingRule::Mode::None;
  std::optional<std::vector<repository::WorkSession>> all;
  if (rounded) {
    all = repo->WorkSessionsByAssignment(assignmentID, 0).value_or({});
    for (const invoice::TaskHours& t : invoice::hoursByTask(*all, v.Rounding)) v.TaskHours.emplace(t.taskID, t.hours);
    const invoice::TimeTotal total =
        invoice::sumOf(invoice::timeLines(*all, exact::fromDouble(rate), v.Rounding));
    v.TotalHours = total.hours;
    v.TotalAmount = total.amount;
  } else {
    const invoice::TimeTotal total = invoice::timeTotal(v.Tasks, exact::fromDouble(rate));
    v.TotalHours = total.hours;
    v.TotalAmount = total.amount;
  }

  if (auto invoices = repo->ListInvoices(assignmentID); invoices.ok()) {
    v.Invoices = std::move(invoices).value();
  }
  // Only once some time is on an invoice is the whole session list read,
  // to leave out what is billed.
  v.HasBilledTime = repo->HasBilledTime(assignmentID).value_or(false);
  if (v.HasBilledTime) {
    if (!all) all = repo->WorkSessionsByAssignment(assignmentID, 0).value_or({});
    const invoice::TimeTotal unbilled = invoice::sumOf(
        invoice::timeLines(invoice::unbilled(std::move(*all)), exact::fromDouble(rate), v.Rounding));
    v.UnbilledHours = unbilled.hours;
    v.UnbilledAmount = unbilled.amount;
  }
}

void Server::findOpenSessions(mainView& v) {
  auto open = repo->OpenWorkSessions();
  if (!open.ok() || open.value().empty()) return;
  v.OpenSessions = std::move(open).value();
  v.OpenAssignments.reserve(v.OpenSessions.size());
  for (const repository::WorkSession& s : v.OpenSessions) {
    // Normally the one lookup of the running timer's assignment.
    repository::Assignment a = repo->GetAssignmentByID(s.AssignmentID).value_or({});
    v.OpenAssignments.push_back(std::move(a));
  }
  v.Running = &v.OpenSessions.front();
  v.RunningAssignment = &v.OpenAssignments.front();
  const Time now = clock.now();
  v.RunningMinutes = std::max<int64_t>(0, now.nanosSince(v.Running->StartTime) / 60'000'000'000);
  const Time longAt = v.Running->StartTime.add(std::chrono::hours(initialCfg.LongTimerHours));
  v.RunningLong = !now.before(longAt);
  if (!v.RunningLong) v.RunningLongAt = longAt;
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

// "Acme · Backend", and the query that selects that assignment.
std::string whereText(const repository::Assignment& a) {
  if (a.ID == 0) return "an assignment no longer found";
  return a.CompanyName + " · " + a.Name;
}
std::string whereQuery(const repository::Assignment& a) {
  return fmt::format("company_id={}&assignment_id={}", a.CompanyID, a.ID);
}

// "11 h 20 min"
std::string runningForText(int64_t minutes) {
  return fmt::format("{} h {} min", minutes / 60, minutes % 60);
}

// One open session as the running bar and the list of other open timers
// show it; Stop keeps the screen's own selection.
mustache::data openSessionData(const mainView& v, const repository::WorkSession& s,
                               const repository::Assignment& a) {
  mustache::data o;
  o["ID"] = num(s.ID);
  o["Start"] = rfc3339(s.StartTime);
  o["Started"] = datef(s.StartTime) + " " + hm(s.StartTime) + occurrenceSuffix(occurrenceOf(s.StartTime));
  o["TaskDescription"] = s.TaskDescription;
  o["Where"] = whereText(a);
  o["Found"] = a.ID != 0;
  o["WhereQuery"] = whereQuery(a);
  o["StopVals"] =
      fmt::format(R"({{"company_id":{},"assignment_id":{}}})", v.CompanyID, v.AssignmentID);
  return o;
}

mustache::data runningBar(const mainView& v) {
  if (v.Running == nullptr) return mustache::data(false);
  mustache::data o = openSessionData(v, *v.Running, *v.RunningAssignment);
  o["Long"] = v.RunningLong;
  o["RunningFor"] = runningForText(v.RunningMinutes);
  o["StopDate"] = v.StopAtDate.value_or(dateInput(v.Running->StartTime));
  o["StopTime"] = v.StopAtTime.value_or("");
  o["CompanyID"] = num(v.CompanyID);
  o["AssignmentID"] = num(v.AssignmentID);
  return o;
}

// The open sessions after the running bar's: only a store from before the
// one-timer rule has any.
mustache::data otherOpenSessions(const mainView& v) {
  TemplateList list(v.OpenSessions.empty() ? 0 : v.OpenSessions.size() - 1);
  for (size_t i = 1; i < v.OpenSessions.size(); ++i) {
    list.add(openSessionData(v, v.OpenSessions[i], v.OpenAssignments[i]));
  }
  return std::move(list).data();
}

bool runsTask(const mainView& v, int64_t taskID) {
  return std::any_of(v.OpenSessions.begin(), v.OpenSessions.end(),
                     [&](const repository::WorkSession& s) { return s.TaskID == taskID; });
}

}  // namespace

// The task and session rows name the selection themselves: a row's template
// sees its own fields only, so that equal rows render alike everywhere.
namespace {

// A task's hours as its time line would bill them.
std::string taskHoursText(const mainView& v, const repository::Task& t) {
  if (v.Rounding.mode == invoice::RoundingRule::Mode::None) return hours(t.TotalMinutes);
  const auto found = v.TaskHours.find(t.ID);
  return exact::print(found == v.TaskHours.end() ? exact::Decimal{} : found->second);
}

}  // namespace

std::vector<TemplateRow> mainTaskRows(const mainView& v) {
  std::vector<TemplateRow> rows;
  rows.reserve(v.Tasks.size());
  const std::string ca = selectionQuery(v);
  const std::string companyID = num(v.CompanyID);
  const std::string assignmentID = num(v.AssignmentID);
  for (const repository::Task& t : v.Tasks) {
    const bool runningHere = runsTask(v, t.ID);
    const bool editing = t.ID == v.EditingTaskID;
    rows.emplace_back(13)
        .text("ID", num(t.ID))
        .text("Number", num(t.Number))
        .text("Name", t.Name)
        .text("EditName", editing && v.TypedTaskName ? *v.TypedTaskName : t.Name)
        .text("Hours", taskHoursText(v, t))
        .text("CompanyID", companyID)
        .text("AssignmentID", assignmentID)
        .text("CA", ca)
        .flag("Editing", editing)
        // Exactly one of the three start controls shows per row; while any
        // timer runs, on whichever assignment, no Start is offered.
        .flag("CanStart", v.Running == nullptr)
        .flag("RunningHere", runningHere)
        .flag("Blocked", v.Running != nullptr && !runningHere)
        .text("StartVals", fmt::format(R"({{"company_id":{},"assignment_id":{},"task_id":{}}})",
                                       v.CompanyID, v.AssignmentID, t.ID));
  }
  return rows;
}

std::vector<TemplateRow> sessionRows(const std::vector<repository::WorkSession>& sessions,
                                     std::optional<int64_t> dayBefore, std::optional<double> lastDayMinutes,
                                     int64_t companyID, int64_t assignmentID, int thisYear) {
  std::vector<TemplateRow> rows;
  rows.reserve(sessions.size());
  const std::string ca = fmt::format("company_id={}&assignment_id={}", companyID, assignmentID);
  // Each conversion to local time takes the C library's zone lock, which
  // every request thread wants: one per time.
  std::vector<LocalTime> starts;
  starts.reserve(sessions.size());
  for (const repository::WorkSession& s : sessions) starts.push_back(toLocal(s.StartTime));
  for (size_t i = 0; i < sessions.size(); ++i) {
    const repository::WorkSession& s = sessions[i];
    const LocalTime& start = starts[i];
    const int64_t day = dayNumber(start);
    const std::optional<int64_t> previousDay = i == 0 ? dayBefore : std::optional(dayNumber(starts[i - 1]));
    const bool dayStart = previousDay != day;
    std::string dayHours;
    if (dayStart) {
      // Minutes of closed sessions, whole for typed ones: the day's sum is exact.
      double minutes = 0;
      size_t j = i;
      for (; j < sessions.size() && dayNumber(starts[j]) == day; ++j) {
        if (sessions[j].EndTime) minutes += sessions[j].DurationMinutes;
      }
      if (j == sessions.size() && lastDayMinutes) minutes = *lastDayMinutes;
      dayHours = hours(minutes);
    }
    std::string endText;
    std::string laterDays;
    std::string endDay;
    if (!s.EndTime) {
      endText = timef(s.EndTime);
    } else {
      const LocalTime end = toLocal(*s.EndTime);
      endText = hm(end) + occurrenceSuffix(occurrenceOf(*s.EndTime));
      if (const int64_t later = dayNumber(end) - day; later > 0) {
        laterDays = std::to_string(later);
        endDay = dayf(end, thisYear);
      }
    }
    rows.emplace_back(16)
        .text("ID", num(s.ID))
        // Names the row's buttons for a screen reader: "Edit session Fri 19 Dec 09:00".
        .text("Label", dayf(start, thisYear) + " " + hm(start))
        .flag("DayStart", dayStart)
        .text("Day", dayStart ? dayf(start, thisYear) : std::string())
        .text("DayHours", dayHours)
        // A clock time the clocks show twice says which of the two it is.
        .text("Start", hm(start) + occurrenceSuffix(occurrenceOf(s.StartTime)))
        .text("End", endText)
        .flag("EndsLater", !laterDays.empty())
        .text("LaterDays", laterDays)
        .text("EndDay", endDay)
        .text("Hours", s.EndTime ? hours(s.DurationMinutes) : "—")
        .text("TaskDescription", s.TaskDescription)
        .flag("HasNote", !s.Note.empty())
        .text("Note", s.Note)
        .text("CA", ca)
        .flag("Open", !s.EndTime.has_value())
        // Billed time is locked: no edit or delete is offered for it.
        .flag("Billed", s.InvoiceID != 0);
  }
  return rows;
}

std::vector<TemplateRow> mainSessionRows(const mainView& v) {
  return sessionRows(v.Sessions, std::nullopt, v.LastDayMinutes, v.CompanyID, v.AssignmentID, v.ThisYear);
}

std::string olderSessionsURL(int64_t companyID, int64_t assignmentID,
                             const repository::SessionCursor& after) {
  const int64_t startNanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(after.Start.wall().time_since_epoch()).count();
  return fmt::format("/sessions/older?company_id={}&assignment_id={}&before_start={}&before_id={}", companyID,
                     assignmentID, startNanos, after.ID);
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
  d["Warning"] = v.Warning;
  d["HasWarning"] = !v.Warning.empty();
  d["Running"] = runningBar(v);
  d["OtherOpen"] = otherOpenSessions(v);
  d["HasOtherOpen"] = v.OpenSessions.size() > 1;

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
  d["NewTaskName"] = v.AddingTask && v.TypedTaskName ? *v.TypedTaskName : std::string();
  d["HasSessions"] = !v.Sessions.empty();
  d["OlderURL"] = v.OlderSessions ? olderSessionsURL(v.CompanyID, v.AssignmentID, *v.OlderSessions) : std::string();
  d["HasOlder"] = v.OlderSessions.has_value();
  d["SelectionURL"] = "/?" + selectionQuery(v);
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
  appendTaskRowsHtml(tasks, mainTaskRows(v));
  appendSessionRowsHtml(sessions, mainSessionRows(v));
  std::string invoices;
  Error err = tmpl ? tmpl->renderRows("invoice_row", mainInvoiceRows(v), invoices, *renderedRows)
                   : Error::New("templates are not parsed");
  if (err) {
    renderFailed(w, "main", err);
    return;
  }
  // The rows go in after rendering (spliceFragments): the engine would copy
  // their tens of kilobytes several times.
  d["TaskRows"] = spliceMarker("TaskRows");
  d["SessionRows"] = spliceMarker("SessionRows");
  d["InvoiceRows"] = spliceMarker("InvoiceRows");
  render(w, "main", d);
  if (w.status == 200) {
    const Fragment rows[] = {
        {"TaskRows", std::move(tasks)}, {"SessionRows", std::move(sessions)}, {"InvoiceRows", std::move(invoices)}};
    spliceFragments(w.body, rows);
  }
  // The address bar names the selection shown, so that a reload, back and
  // forward and a bookmark come back to it.
  if (w.status == 200) w.setHeader("HX-Push-Url", "/?" + selectionQuery(v));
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
  d["MainHTML"] = spliceMarker("MainHTML");
  d["LoginOn"] = loginOn;
  render(w, "page", d);
  if (w.status == 200) {
    const Fragment main[] = {{"MainHTML", std::move(fragment.body)}};
    spliceFragments(w.body, main);
  }
}

void Server::wrapInPage(Response& w, int64_t companyID, int64_t assignmentID, std::vector<Fragment> fragments) {
  mustache::data d = mainViewData(buildMainView(companyID, assignmentID));
  // Put in after rendering: a report's fragment can be a megabyte.
  fragments.push_back({"MainHTML", std::move(w.body)});
  d["MainHTML"] = spliceMarker("MainHTML");
  d["LoginOn"] = loginOn;
  render(w, "page", d);
  if (w.status == 200) answerSpliced(w, std::move(fragments));
}

namespace {

int64_t wallNanos(const Time& t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.wall().time_since_epoch()).count();
}

// The year is in the key: dates of other years show theirs, so the same
// store renders another fragment on New Year's Day. So is the rounding
// rule, a setting that changes the figures but not the store.
std::string mainFragmentKey(int64_t companyID, int64_t assignmentID, int thisYear,
                            const invoice::RoundingRule& rule) {
  return fmt::format("main {} {} {} {}", companyID, assignmentID, thisYear, invoice::roundingRuleKey(rule));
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
  const std::string key = mainFragmentKey(companyID, assignmentID, localYear(clock.now()), roundingRule());
  // A kept fragment shows a running timer without the forgotten-timer
  // warning; once that timer passes long_timer_hours, every kept fragment
  // may be stale although the store has not changed.
  const int64_t nowNanos = wallNanos(clock.now());
  if (int64_t staleAt = fragmentsStaleAt.load(std::memory_order_acquire); nowNanos >= staleAt) {
    if (fragmentsStaleAt.compare_exchange_strong(staleAt, INT64_MAX, std::memory_order_acq_rel)) {
      mainFragments->clear();
    }
  }
  if (counter) {
    if (RenderCache::Html html = mainFragments->find(key, generation)) {
      w.status = 200;
      w.setHeader("Content-Type", "text/html; charset=utf-8");
      // Only selections that name records are kept, so the view would
      // have shown the selection as asked.
      w.setHeader("HX-Push-Url", fmt::format("/?company_id={}&assignment_id={}", companyID, assignmentID));
      w.body = *html;
      return;
    }
  }
  mainView v = buildMainView(companyID, assignmentID);
  renderMain(w, v);
  // The warning's minutes change while the store does not: not kept.
  if (counter && w.status == 200 && v.AppError.empty() && !v.RunningLong &&
      namesRecords(v, companyID, assignmentID)) {
    if (v.RunningLongAt) {
      const int64_t longAt = wallNanos(*v.RunningLongAt);
      if (wallNanos(clock.now()) >= longAt) return;
      // The deadline is lowered before the entry is kept, so no reader
      // finds the entry without it, and again after, in case a clear came
      // between the two.
      auto lowerDeadline = [&] {
        int64_t staleAt = fragmentsStaleAt.load(std::memory_order_acquire);
        while (longAt < staleAt &&
               !fragmentsStaleAt.compare_exchange_weak(staleAt, longAt, std::memory_order_acq_rel)) {
        }
      };
      lowerDeadline();
      mainFragments->put(key, generation, std::make_shared<const std::string>(w.body));
      lowerDeadline();
      return;
    }
    mainFragments->put(key, generation, std::make_shared<const std::string>(w.body));
  }
}

void Server::handleSessionsOlder(Response& w, const Request& r) {
  const int64_t companyID = http::qInt64(r, "company_id");
  const int64_t assignmentID = http::qInt64(r, "assignment_id");
  const repository::SessionCursor after{
      .Start = Time(Time::WallClock::time_point(std::chrono::duration_cast<Time::WallClock::duration>(
          std::chrono::nanoseconds(http::qInt64(r, "before_start"))))),
      .ID = http::qInt64(r, "before_id")};
  sessionPage page = olderSessionPage(*repo, assignmentID, after);
  std::string rows;
  appendSessionRowsHtml(rows, sessionRows(page.sessions, page.dayBefore, page.lastDayMinutes, companyID,
                                          assignmentID, localYear(clock.now())));
  mustache::data d;
  d["SessionRows"] = templateText(std::move(rows));
  const auto next = page.next();
  d["HasOlder"] = next.has_value();
  d["OlderURL"] = next ? olderSessionsURL(companyID, assignmentID, *next) : std::string();
  render(w, "older_sessions", d);
}

}  // namespace brindlow
