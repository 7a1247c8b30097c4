// The week at a glance (with the chart of the last 30 days) and the month
// summary: figures from src/reports over the store's closed sessions.
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "handlers/week_html.h"
#include "http/readers.h"
#include "reports/chart_svg.h"
#include "reports/export_name.h"
#include "reports/month.h"
#include "reports/week.h"
#include "page_stream.h"
#include "server.h"

namespace brindlow {
namespace {

// Indexed in step with g.days in handleWeek, so the first name must be that of the grid's first
// day.
constexpr const char* kDayNames[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// Day first, for reading: 5 March 2024 comes out as 05-03-2024. Links use isoDateText instead,
// because handleWeek reads its date with parseIsoDate.
std::string shownDate(reports::CalendarDate d) { return fmt::format("{:02}-{:02}-{:04}", d.day, d.month, d.year); }
std::string shortDate(reports::CalendarDate d) { return fmt::format("{:02}-{:02}", d.day, d.month); }

// Empty for no time, so that a week of few sessions reads at a glance.
std::string cellHours(const reports::HourSplit& h) { return h.isZero() ? "" : exact::print(h.hours()); }

// Unbilled looks at the unbilled part alone, so a cell whose time is only partly billed is flagged
// too.
mustache::data hourCell(const reports::HourSplit& h) {
  mustache::data cell;
  cell["Hours"] = cellHours(h);
  cell["Unbilled"] = !h.unbilled.isZero();
  return cell;
}

// Both pages use these keys, for a whole week or month as well as for one company or assignment.
// HasUnbilled tests the stored number, not the printed text.
mustache::data chargeData(const reports::Charge& c) {
  mustache::data d;
  d["Hours"] = exact::print(c.hours);
  d["Amount"] = exact::print(c.amount);
  d["Billed"] = exact::print(c.billedAmount);
  d["Unbilled"] = exact::print(c.unbilledAmount);
  d["HasUnbilled"] = c.unbilledAmount.value != 0;
  return d;
}

// The company filter's options, the chosen one selected.
mustache::data companyOptions(repository::Repository& repo, int64_t chosen) {
  mustache::data list{mustache::data::type::list};
  auto companies = repo.AllCompanies();
  // When the companies cannot be read the filter has none to choose from, and the page is still
  // shown.
  if (!companies.ok()) return list;
  for (const repository::Company& c : companies.value()) {
    mustache::data o;
    o["ID"] = std::to_string(c.ID);
    o["Name"] = c.Name;
    o["Selected"] = c.ID == chosen;
    list.push_back(o);
  }
  return list;
}

// Begins with "&", so it has to follow a query that already has a parameter. Company 7 gives
// "&company_id=7"; 0 stands for all companies and adds nothing.
std::string companyQuery(int64_t companyID) {
  return companyID == 0 ? "" : fmt::format("&company_id={}", companyID);
}

mustache::data chartData(const reports::HoursChart& chart) {
  mustache::data d;
  d["Svg"] = chartSvg(chart);
  mustache::data companies{mustache::data::type::list};
  for (const reports::ChartCompany& c : chart.companies) {
    mustache::data o;
    o["Name"] = c.companyName;
    o["Series"] = std::to_string(c.series);
    o["Hours"] = exact::print(c.hours);
    companies.push_back(o);
  }
  d["Companies"] = std::move(companies);
  // A placeholder that the fragment of the same name replaces after rendering, so handleWeek has
  // to add a FigureRows fragment when it renders this data.
  d["FigureRows"] = spliceMarker("FigureRows");
  d["HasCompanies"] = !chart.companies.empty();
  return d;
}

}  // namespace

// Reads the session times once, builds the grid and the chart from that one list, renders the
// template with markers for the two long tables and hands the tables to finishReportPage as
// fragments. A missing or unreadable date means today.
void Server::handleWeek(Response& w, const Request& r) {
  const Config cfg = cfgCopy();
  const reports::CalendarDate today = reports::localDateOf(clock.now());
  const reports::CalendarDate date = reports::parseIsoDate(r.query.get("date")).value_or(today);
  const int64_t companyID = http::qInt64(r, "company_id");
  const reports::TimeRange range = reports::weekRange(date);

  // The 30 days up to today, or up to the shown week's Sunday when that
  // week lies in the past, so a week looked back on has its own chart.
  const reports::CalendarDate chartEnd = std::min(reports::addDays(reports::mondayOf(date), 6), today);
  // With 30 days and a chart ending on 30 June, the range starts at the beginning of 1 June (29
  // days back) and stops at the beginning of 1 July, so the last day counts whole.
  const reports::TimeRange chartRange = {
      reports::startOfLocalDay(reports::addDays(chartEnd, 1 - reports::kChartDays)),
      reports::startOfLocalDay(reports::addDays(chartEnd, 1))};
  // One read for both: the week and the chart's days overlap (the week
  // lies inside them but for its days after today), and each builder
  // leaves out the sessions outside its own days. The chart's days before
  // the week need only the sessions' times.
  const Time from = std::min(range.from, chartRange.from,
                             [](const Time& a, const Time& b) { return a.wall() < b.wall(); });
  // On a Wednesday of the current week the chart stops with that day while the week runs on to its
  // Sunday, so the week gives the end.
  const Time to = std::max(range.to, chartRange.to,
                           [](const Time& a, const Time& b) { return a.wall() < b.wall(); });
  // A failed read does not stop the page: the builders then work on an empty list, and the reason
  // is shown through AppError.
  std::string error;
  auto times = repo->ReportSessionTimes({.From = from, .To = to, .CompanyID = companyID}, range.from);
  if (!times.ok()) error = times.error().text();
  const reports::ReportTimes list = times.ok() ? std::move(times).value() : reports::ReportTimes{};
  // Shared with the answer, which writes its rows while it is sent.
  const auto grid = std::make_shared<const reports::WeekGrid>(
      reports::buildWeekGridOfTimes(list, {.date = date, .companyID = companyID, .rule = cfg.Rounding}));
  const reports::WeekGrid& g = *grid;
  const reports::HoursChart chart = reports::buildHoursChartOfTimes(list, chartEnd, companyID);

  mustache::data d;
  const std::string dateText = reports::isoDateText(date);
  d["Date"] = dateText;
  d["Week"] = std::to_string(g.isoWeek.week);
  // The year of the ISO week, which can differ from the calendar year of the date: 30 December
  // 2024 lies in week 1 of 2025.
  d["WeekYear"] = std::to_string(g.isoWeek.year);
  d["FirstDay"] = shownDate(g.days[0]);
  d["LastDay"] = shownDate(g.days[6]);
  d["PreviousURL"] = "/week?date=" + reports::isoDateText(g.previousMonday) + companyQuery(companyID);
  d["NextURL"] = "/week?date=" + reports::isoDateText(g.nextMonday) + companyQuery(companyID);
  d["ExportQuery"] = "date=" + dateText + companyQuery(companyID);
  d["Companies"] = companyOptions(*repo, companyID);
  d["AllCompanies"] = companyID == 0;
  mustache::data days{mustache::data::type::list};
  for (std::size_t i = 0; i < 7; ++i) {
    mustache::data day;
    day["Name"] = std::string(kDayNames[i]);
    day["Date"] = shortDate(g.days[i]);
    day["Today"] = g.days[i] == today;
    days.push_back(day);
  }
  d["Days"] = std::move(days);
  // The two long tables go in after rendering (spliceFragments).
  d["GridRows"] = spliceMarker("GridRows");
  // Taken from the grid itself, since the template data holds a marker in place of the rows.
  d["HasRows"] = !g.rows.empty();
  mustache::data totals{mustache::data::type::list};
  for (const reports::HourSplit& h : g.dayTotals) {
    mustache::data cell = hourCell(h);
    // hourCell leaves a zero blank, which suits the grid; the totals row prints it, so the cell's
    // text is replaced and its Unbilled flag kept.
    cell["Hours"] = exact::print(h.hours());
    totals.push_back(cell);
  }
  d["DayTotals"] = std::move(totals);
  d["WeekHours"] = exact::print(g.total.hours());
  d["WeekUnbilledHours"] = exact::print(g.total.unbilled);
  d["Charge"] = chargeData(g.charge);
  d["Chart"] = chartData(chart);
  // Needs at least one day in the chart, also when the list is empty.
  d["ChartFrom"] = shownDate(chart.days.front().date);
  d["ChartTo"] = shownDate(chart.days.back().date);
  d["AppError"] = error;
  d["HasAppError"] = !error.empty();
  render(w, "week_page", d);
  std::vector<Fragment> fragments;
  // The markers are there to be filled only when the template was rendered; finishReportPage
  // leaves other answers as they are.
  if (w.status == 200) {
    // Runs while the answer is being sent, after this handler has returned. The captured shared
    // pointer keeps the grid alive until then; a reference to g would dangle.
    fragments.push_back({.name = "GridRows", .write = [grid](std::string& out, size_t& next) {
                           return appendWeekGridRows(out, *grid, next);
                         }});
    // Called right here, while the local chart still exists, unlike the grid's rows.
    fragments.push_back({"FigureRows", chartFigureRows(chart)});
  }
  // The date is named even when the request had none, so a bookmark made today still opens this
  // week later.
  finishReportPage(w, r, "/week?date=" + dateText + companyQuery(companyID), std::move(fragments));
}

// Works as handleWeek does, but its rows go through the template as ordinary lists, so it passes
// no fragments. A missing or unreadable month means the current one.
void Server::handleMonth(Response& w, const Request& r) {
  const Config cfg = cfgCopy();
  const reports::CalendarDate today = reports::localDateOf(clock.now());
  const reports::YearMonth month = reports::parseYearMonth(r.query.get("month")).value_or(reports::monthOf(today));
  const int64_t companyID = http::qInt64(r, "company_id");
  const reports::TimeRange range = reports::monthRange(month);

  std::string error;
  auto sessions = repo->ReportSessions({.From = range.from, .To = range.to, .CompanyID = companyID});
  if (!sessions.ok()) error = sessions.error().text();
  const std::vector<reports::ReportSession> list =
      sessions.ok() ? std::move(sessions).value() : std::vector<reports::ReportSession>{};
  const reports::MonthSummary m =
      reports::buildMonthSummary(list, {.month = month, .companyID = companyID, .rule = cfg.Rounding});

  mustache::data d;
  const std::string monthText = reports::yearMonthText(month);
  d["Month"] = monthText;
  d["FirstDay"] = shownDate(m.firstDay);
  d["LastDay"] = shownDate(m.lastDay);
  d["PreviousURL"] = "/month?month=" + reports::yearMonthText(m.previous) + companyQuery(companyID);
  d["NextURL"] = "/month?month=" + reports::yearMonthText(m.next) + companyQuery(companyID);
  d["ExportQuery"] = "month=" + monthText + companyQuery(companyID);
  d["Companies"] = companyOptions(*repo, companyID);
  d["AllCompanies"] = companyID == 0;
  mustache::data companies{mustache::data::type::list};
  for (const reports::MonthCompany& c : m.companies) {
    // Starts from the charge's keys and adds to them: Hours is the charge's figure, RealHours that
    // of the company's sessions, and the template can show both.
    mustache::data cd = chargeData(c.charge);
    cd["Company"] = c.companyName;
    cd["RealHours"] = exact::print(c.hours.hours());
    mustache::data assignments{mustache::data::type::list};
    for (const reports::MonthAssignment& a : c.assignments) {
      mustache::data ad = chargeData(a.charge);
      ad["Assignment"] = a.assignmentName;
      ad["RealHours"] = exact::print(a.hours.hours());
      assignments.push_back(ad);
    }
    // Has to be set before cd goes into the list, which takes a copy.
    cd["Assignments"] = std::move(assignments);
    companies.push_back(cd);
  }
  // Companies already holds the filter's options, so the summary's rows need a key of their own.
  d["CompanyRows"] = std::move(companies);
  d["HasRows"] = !m.companies.empty();
  d["Charge"] = chargeData(m.charge);
  d["RealHours"] = exact::print(m.hours.hours());
  d["AppError"] = error;
  d["HasAppError"] = !error.empty();
  render(w, "month_page", d);
  finishReportPage(w, r, "/month?month=" + monthText + companyQuery(companyID));
}

// An htmx request gets the fragment and the address to show for it; a
// direct load (a bookmark, a reload) the whole page around it.
void Server::finishReportPage(Response& w, const Request& r, const std::string& address,
                              std::vector<Fragment> fragments) {
  // A failed render goes out unwrapped and without HX-Push-Url, so htmx is not told to change the
  // address.
  if (w.status != 200) return;
  if (r.header("HX-Request").empty()) {
    wrapInPage(w, 0, 0, std::move(fragments));
  } else {
    answerSpliced(w, std::move(fragments));
    // Makes htmx put the address into the browser's history; without it a reload would load the
    // page shown before.
    w.setHeader("HX-Push-Url", address);
  }
}

}  // namespace brindlow
