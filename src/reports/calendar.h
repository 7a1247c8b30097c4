// Calendar dates without a zone, the ISO week they fall in, and the bridge
// to instants in the server's local zone (TZ).
//
//   CalendarDate d{2025, 12, 29};
//   isoWeekOf(d) == IsoWeek{2026, 1};
//   mondayOf({2026, 1, 1}) == CalendarDate{2025, 12, 29};
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clock.h"

namespace brindlow::reports {

struct CalendarDate {
  int year = 1970, month = 1, day = 1;  // month 1..12
  friend auto operator<=>(const CalendarDate&, const CalendarDate&) = default;
};

struct IsoWeek {
  int year = 1970;  // the ISO week-numbering year: that of the week's Thursday
  int week = 1;     // 1..53
  friend bool operator==(const IsoWeek&, const IsoWeek&) = default;
};

// Days since 1970-01-01 (negative before it), and back.
int64_t dayNumber(CalendarDate d);
CalendarDate dateOfDayNumber(int64_t days);

CalendarDate addDays(CalendarDate d, int64_t days);
int daysInMonth(int year, int month);
// 1 for Monday up to 7 for Sunday.
int isoWeekday(CalendarDate d);
CalendarDate mondayOf(CalendarDate d);
IsoWeek isoWeekOf(CalendarDate d);

// The local calendar date at instant t.
CalendarDate localDateOf(const Time& t);
// The first instant of the local day: its midnight, or the first minute
// that exists when the clocks skip midnight.
Time startOfLocalDay(CalendarDate d);

// A span of instants [from, to), such as the local days of a week.
struct TimeRange {
  Time from, to;
};

// "YYYY-MM-DD" of a date that exists, nothing before or after; what a
// browser's date field sends.
std::optional<CalendarDate> parseIsoDate(std::string_view text);
std::string isoDateText(CalendarDate d);  // "2025-03-30"

}  // namespace brindlow::reports
