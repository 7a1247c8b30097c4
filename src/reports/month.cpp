/*
 * Sums sessions into a month in two passes. The first tallies seconds and charges per task in a
 * map sorted by RowKey; the second walks that order, turns each tally into hours and a Charge, and
 * adds them to the assignment, the company and the month. The grouping in the second pass relies
 * on the map's order.
 */
#include "reports/month.h"

#include <fmt/format.h>

#include <map>

#include "reports/row_order.h"

namespace brindlow::reports {
namespace {

// Points into the caller's sessions, which must stay in place until the summary is built.
struct TaskTally {
  const ReportSession* first = nullptr;  // names the company and assignment
  SecondSplit seconds;
  ChargeTally charge;
};

}  // namespace

YearMonth previousMonth(YearMonth m) { return m.month == 1 ? YearMonth{m.year - 1, 12} : YearMonth{m.year, m.month - 1}; }

YearMonth nextMonth(YearMonth m) { return m.month == 12 ? YearMonth{m.year + 1, 1} : YearMonth{m.year, m.month + 1}; }

YearMonth monthOf(CalendarDate d) { return {d.year, d.month}; }

std::optional<YearMonth> parseYearMonth(std::string_view text) {
  if (text.size() != 7) return std::nullopt;
  // Adding a first day lets parseIsoDate do the checking: "2025-10" is read as "2025-10-01".
  const auto day = parseIsoDate(std::string(text) + "-01");
  if (!day) return std::nullopt;
  return monthOf(*day);
}

std::string yearMonthText(YearMonth m) { return fmt::format("{:04}-{:02}", m.year, m.month); }

TimeRange monthRange(YearMonth m) {
  // The end comes from the calendar, not from a count of hours, as a change of the clocks makes a
  // month longer or shorter.
  const YearMonth after = nextMonth(m);
  return {startOfLocalDay({m.year, m.month, 1}), startOfLocalDay({after.year, after.month, 1})};
}

MonthSummary buildMonthSummary(std::span<const ReportSession> sessions, const MonthQuery& query) {
  MonthSummary m;
  m.month = query.month;
  m.firstDay = {query.month.year, query.month.month, 1};
  m.lastDay = {query.month.year, query.month.month, daysInMonth(query.month.year, query.month.month)};
  m.previous = previousMonth(query.month);
  m.next = nextMonth(query.month);
  const TimeRange range = monthRange(query.month);
  m.from = range.from;
  m.to = range.to;

  std::map<RowKey, TaskTally> tasks;
  for (const ReportSession& s : sessions) {
    if (query.companyID != 0 && s.companyID != query.companyID) continue;
    if (monthOf(localDateOf(s.start)) != query.month) continue;
    TaskTally& t = tasks[rowKey(s.companyName, s.companyID, s.assignmentName, s.assignmentID, s.taskID)];
    // Sessions of one task whose names differ only in case share a tally, and the earliest in the
    // input supplies the spelling.
    if (t.first == nullptr) t.first = &s;
    t.seconds.add(s, elapsedSeconds(s));
    t.charge.add(s, query.rule);
  }

  // The map's order puts a company's tasks together, and within it an
  // assignment's, so each new identifier starts the next group.
  for (const auto& [key, t] : tasks) {
    if (m.companies.empty() || m.companies.back().companyID != t.first->companyID) {
      MonthCompany company;
      company.companyID = t.first->companyID;
      company.companyName = t.first->companyName;
      m.companies.push_back(std::move(company));
    }
    MonthCompany& company = m.companies.back();
    // A company just added has no assignments, so the empty test comes first: it opens the group
    // and keeps back() off an empty vector.
    if (company.assignments.empty() || company.assignments.back().assignmentID != t.first->assignmentID) {
      MonthAssignment assignment;
      assignment.assignmentID = t.first->assignmentID;
      assignment.assignmentName = t.first->assignmentName;
      company.assignments.push_back(std::move(assignment));
    }
    MonthAssignment& assignment = company.assignments.back();
    // Converted once per task; all three levels add this same figure, so their totals agree.
    const HourSplit hours = t.seconds.hours();
    const Charge charge = t.charge.charge();
    assignment.hours += hours;
    assignment.charge += charge;
    company.hours += hours;
    company.charge += charge;
    m.hours += hours;
    m.charge += charge;
  }
  return m;
}

}  // namespace brindlow::reports
