#include "reports/week.h"

#include <algorithm>
#include <deque>
#include <map>
#include <utility>

#include "reports/local_days.h"
#include "reports/row_order.h"

namespace brindlow::reports {
namespace {

struct RowTally {
  WeekRow row;
  std::array<SecondSplit, 7> seconds;
  ChargeTally charge;
};

// The report order's key of each owner (task 0), and for each the first
// owner of the same key, whose rows it shares.
std::vector<RowKey> ownerKeys(const ReportTimes& times, std::vector<uint32_t>& sameRows) {
  std::vector<RowKey> keys;
  keys.reserve(times.owners.size());
  sameRows.resize(times.owners.size());
  std::map<RowKey, uint32_t> first;
  for (std::size_t i = 0; i < times.owners.size(); ++i) {
    const ReportOwner& o = times.owners[i];
    keys.push_back(rowKey(o.companyName, o.companyID, o.assignmentName, o.assignmentID, 0));
    sameRows[i] = first.try_emplace(keys.back(), static_cast<uint32_t>(i)).first->second;
  }
  return keys;
}

}  // namespace

TimeRange weekRange(CalendarDate date) {
  const CalendarDate monday = mondayOf(date);
  return {startOfLocalDay(monday), startOfLocalDay(addDays(monday, 7))};
}

WeekGrid buildWeekGridOfTimes(const ReportTimes& times, const WeekQuery& query) {
  WeekGrid g;
  const CalendarDate monday = mondayOf(query.date);
  for (int i = 0; i < 7; ++i) g.days[static_cast<std::size_t>(i)] = addDays(monday, i);
  g.isoWeek = isoWeekOf(monday);
  g.previousMonday = addDays(monday, -7);
  g.nextMonday = addDays(monday, 7);
  const TimeRange range = weekRange(monday);
  g.from = range.from;
  g.to = range.to;

  std::vector<uint32_t> sameRows;
  const std::vector<RowKey> ownerKey = ownerKeys(times, sameRows);
  const LocalDays days(monday, 7);
  std::map<std::pair<uint32_t, int64_t>, std::size_t> rowOf;  // (owner of the rows, task)
  std::deque<RowTally> tallies;  // stays in place as it grows
  for (const SessionTime& s : times.sessions) {
    const ReportOwner& owner = times.owners[s.owner];
    if (query.companyID != 0 && owner.companyID != query.companyID) continue;
    const std::optional<int> day = days.indexOf(s.start);
    if (!day) continue;
    auto [it, isNew] = rowOf.try_emplace({sameRows[s.owner], s.taskID}, tallies.size());
    if (isNew) {
      RowTally& t = tallies.emplace_back();
      t.row.companyID = owner.companyID;
      t.row.companyName = owner.companyName;
      t.row.assignmentID = owner.assignmentID;
      t.row.assignmentName = owner.assignmentName;
      t.row.taskID = s.taskID;
      if (s.label < times.taskLabels.size()) t.row.taskLabel = times.taskLabels[s.label];
    }
    RowTally& t = tallies[it->second];
    t.seconds[static_cast<std::size_t>(*day)].add(s.invoiceID != 0, s.seconds);
    t.charge.add(s.invoiceID, owner.rate, s.seconds, query.rule);
  }

  // The report order: by the owner's key, then task.
  struct Placed {
    const RowKey* owner;
    int64_t taskID;
    std::size_t index;
  };
  std::vector<Placed> order;
  order.reserve(rowOf.size());
  for (const auto& [ownerTask, index] : rowOf) order.push_back({&ownerKey[ownerTask.first], ownerTask.second, index});
  // Owners of one key share one entry (sameRows): two entries never tie.
  std::sort(order.begin(), order.end(), [](const Placed& a, const Placed& b) {
    return a.owner != b.owner ? *a.owner < *b.owner : a.taskID < b.taskID;
  });

  g.rows.reserve(order.size());
  for (const Placed& placed : order) {
    RowTally& t = tallies[placed.index];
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

WeekGrid buildWeekGrid(std::span<const ReportSession> sessions, const WeekQuery& query) {
  return buildWeekGridOfTimes(reportTimesOf(sessions), query);
}

}  // namespace brindlow::reports
