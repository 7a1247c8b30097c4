#include "reports/calendar.h"

#include <fmt/format.h>

namespace brindlow::reports {
namespace {

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

// The proleptic Gregorian day count by eras of 400 years (146097 days),
// with years starting in March so that the leap day comes last.
int64_t dayNumber(CalendarDate d) {
  const int64_t y = d.year - (d.month <= 2 ? 1 : 0);
  const int64_t era = floorDiv(y, 400);
  const int64_t yearOfEra = y - era * 400;
  const int64_t monthFromMarch = (d.month + 9) % 12;
  const int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + d.day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

CalendarDate dateOfDayNumber(int64_t days) {
  days += 719468;
  const int64_t era = floorDiv(days, 146097);
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  const int month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day};
}

CalendarDate addDays(CalendarDate d, int64_t days) { return dateOfDayNumber(dayNumber(d) + days); }

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && isLeap(year)) return 29;
  return kDays[month - 1];
}

int isoWeekday(CalendarDate d) {
  // 1970-01-01 was a Thursday (4).
  return static_cast<int>(((dayNumber(d) + 3) % 7 + 7) % 7) + 1;
}

CalendarDate mondayOf(CalendarDate d) { return addDays(d, 1 - isoWeekday(d)); }

IsoWeek isoWeekOf(CalendarDate d) {
  // A week belongs to the year of its Thursday, and week 1 is the one
  // holding the year's first Thursday.
  const CalendarDate thursday = addDays(mondayOf(d), 3);
  const int64_t dayOfYear = dayNumber(thursday) - dayNumber({thursday.year, 1, 1});
  return {thursday.year, static_cast<int>(dayOfYear / 7 + 1)};
}

CalendarDate localDateOf(const Time& t) {
  const LocalTime l = toLocal(t);
  return {l.year, l.month, l.day};
}

Time startOfLocalDay(CalendarDate d) {
  // mktime moves a skipped midnight to either side of the gap; the day
  // starts at the first hour that lands on the day itself.
  for (int hour = 0; hour < 4; ++hour) {
    const Time t = fromLocal(d.year, d.month, d.day, hour, 0, 0);
    if (localDateOf(t) == d) return t;
  }
  return fromLocal(d.year, d.month, d.day, 0, 0, 0);
}

std::optional<CalendarDate> parseIsoDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto number = [&](std::size_t from, std::size_t len) -> std::optional<int> {
    int n = 0;
    for (std::size_t i = from; i < from + len; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      n = n * 10 + (text[i] - '0');
    }
    return n;
  };
  const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
  if (!year || !month || !day) return std::nullopt;
  // The years the clock's nanoseconds hold.
  if (*year < 1678 || *year > 2261 || *month < 1 || *month > 12) return std::nullopt;
  if (*day < 1 || *day > daysInMonth(*year, *month)) return std::nullopt;
  return CalendarDate{*year, *month, *day};
}

std::string isoDateText(CalendarDate d) { return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day); }

}  // namespace brindlow::reports
