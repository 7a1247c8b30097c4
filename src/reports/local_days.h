// The local dates (TZ) of instants over a run of days, for the reports
// that sort thousands of sessions into days: a few zone conversions per
// day instead of one per session.
//
//   LocalDays days({2025, 3, 24}, 7);
//   days.indexOf(s.start)   // 0 for a start on 24-03-2025, nullopt after the 30th
//
// The answer is that of localDateOf. A day is found among the instants
// where the days start; a day whose start or end the zone's rules make
// irregular (the change of the clocks falls in it, or its first instant
// is not its midnight) asks localDateOf for each instant in it.
#pragma once

#include <optional>
#include <vector>

#include "clock.h"
#include "reports/calendar.h"

namespace brindlow::reports {

class LocalDays {
 public:
  LocalDays(CalendarDate first, int count);

  // The index of t's local date from `first`, or nullopt when the date
  // is not one of the days.
  std::optional<int> indexOf(const Time& t) const { return indexOf(t.wall()); }
  std::optional<int> indexOf(Time::WallClock::time_point wall) const;

 private:
  std::optional<int> inRange(int64_t index) const;

  CalendarDate first_;
  int count_ = 0;
  // The first instants of the days from the day before `first` to the
  // day after the last, and the end of that one: an instant outside them
  // is at least a day away from the days asked for.
  std::vector<Time::WallClock::time_point> starts_;
  // Per day of starts_: every instant from its start to the next day's
  // start lies on its own date, at one offset from UTC.
  std::vector<bool> regular_;
};

}  // namespace brindlow::reports
