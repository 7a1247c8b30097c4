#include "reports/week.h"

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>

#include "reports/local_days.h"
#include "reports/row_order.h"

namespace brindlow::reports {
namespace {

// A row's sums, and the session whose names it shows (its first).
struct RowTally {
  const SessionTime* first = nullptr;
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
  struct OwnerTaskHash {
    std::size_t operator()(const std::pair<uint32_t, int64_t>& k) const {
      return std::hash<int64_t>{}(k.second) * 31 + k.first;
    }
  };
  // (owner of the rows, task): a week of many tasks has a thousand rows and
  // thousands of sessions to find theirs.
  std::unordered_map<std::pair<uint32_t, int64_t>, std::size_t, OwnerTaskHash> rowOf;
  std::vector<RowTally> tallies;
  // Never more rows than sessions: room taken once, only what is used
  // touched, where growing would copy and touch fresh pages each time.
  tallies.reserve(times.sessions.size());
  for (const SessionTime& s : times.sessions) {
    const ReportOwner& owner = times.owners[s.owner];
    if (query.companyID != 0 && owner.companyID != query.companyID) continue;
    const std::optional<int> day = days.indexOf(s.start);
    if (!day) continue;
    auto [it, isNew] = rowOf.try_emplace({sameRows[s.owner], s.taskID}, tallies.size());
    if (isNew) tallies.emplace_back().first = &s;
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
    const RowTally& t = tallies[placed.index];
    const SessionTime& first = *t.first;
    const ReportOwner& owner = times.owners[first.owner];
    WeekRow& row = g.rows.emplace_back();
    row.companyID = owner.companyID;
    row.companyName = owner.companyName;
    row.assignmentID = owner.assignmentID;
    row.assignmentName = owner.assignmentName;
    row.taskID = first.taskID;
    if (first.label < times.taskLabels.size()) row.taskLabel = times.taskLabels[first.label];
    for (std::size_t d = 0; d < 7; ++d) {
      row.days[d] = t.seconds[d].hours();
      row.total += row.days[d];
      g.dayTotals[d] += row.days[d];
    }
    row.rate = t.charge.rate();
    row.charge = t.charge.charge();
    g.total += row.total;
    g.charge += row.charge;
  }
  return g;
}

WeekGrid buildWeekGrid(std::span<const ReportSession> sessions, const WeekQuery& query) {
  return buildWeekGridOfTimes(reportTimesOf(sessions), query);
}

}  // namespace brindlow::reports
