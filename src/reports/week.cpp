#include "reports/week.h"

#include <map>

#include "reports/row_order.h"

namespace brindlow::reports {
namespace {

struct RowTally {
  WeekRow row;
  std::array<SecondSplit, 7> seconds;
  ChargeTally charge;
};

}  // namespace

TimeRange weekRange(CalendarDate date) {
  const CalendarDate monday = mondayOf(date);
  return {startOfLocalDay(monday), startOfLocalDay(addDays(monday, 7))};
}

WeekGrid buildWeekGrid(std::span<const ReportSession> sessions, const WeekQuery& query) {
  WeekGrid g;
  const CalendarDate monday = mondayOf(query.date);
  for (int i = 0; i < 7; ++i) g.days[static_cast<std::size_t>(i)] = addDays(monday, i);
  g.isoWeek = isoWeekOf(monday);
  g.previousMonday = addDays(monday, -7);
  g.nextMonday = addDays(monday, 7);
  const TimeRange range = weekRange(monday);
  g.from = range.from;
  g.to = range.to;

  const int64_t mondayNumber = dayNumber(monday);
  std::map<RowKey, RowTally> tallies;
  for (const ReportSession& s : sessions) {
    if (query.companyID != 0 && s.companyID != query.companyID) continue;
    const int64_t day = dayNumber(localDateOf(s.start)) - mondayNumber;
    if (day < 0 || day >= 7) continue;
    auto [it, isNew] = tallies.try_emplace(
        rowKey(s.companyName, s.companyID, s.assignmentName, s.assignmentID, s.taskID));
    RowTally& t = it->second;
    if (isNew) {
      t.row.companyID = s.companyID;
      t.row.companyName = s.companyName;
      t.row.assignmentID = s.assignmentID;
      t.row.assignmentName = s.assignmentName;
      t.row.taskID = s.taskID;
      t.row.taskLabel = s.taskLabel;
    }
    t.seconds[static_cast<std::size_t>(day)].add(s, elapsedSeconds(s));
    t.charge.add(s, query.rule);
  }

  g.rows.reserve(tallies.size());
  for (auto& [key, t] : tallies) {
    WeekRow& row = t.row;
    for (std::size_t d = 0; d < 7; ++d) {
      row.days[d] = t.seconds[d].hours();
      row.total += row.days[d];
      g.dayTotals[d] += row.days[d];
    }
    row.rate = t.charge.rate();
    row.charge = t.charge.charge();
    g.total += row.total;
    g.charge += row.charge;
    g.rows.push_back(std::move(row));
  }
  return g;
}

}  // namespace brindlow::reports
