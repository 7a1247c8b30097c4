/*
 * Splits an instant into whole seconds and nanoseconds, finds the UTC hour it falls in, and adds
 * that hour's offset before civil turns the sum into a date and clock time. Calling of may change
 * the table of offsets, so threads must not share one LocalHours without a lock.
 */
#include "reports/local_hours.h"

#include <chrono>

namespace brindlow::reports {
namespace {

constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 86400;
constexpr std::size_t kHoursKept = 4096;

// Rounds down where '/' rounds towards zero: second -1 belongs to hour -1, not hour 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

// The calendar date and clock time `seconds` after the epoch, without any
// zone (the civil-from-days algorithm on the proleptic Gregorian calendar).
LocalTime civil(int64_t seconds) {
  int64_t days = floorDiv(seconds, kDay);
  const int64_t rest = seconds - days * kDay;
  // Days now count from 1 March of year 0, which puts a leap day last in its year; 1 January 1970
  // is day 719468.
  days += 719468;
  const int64_t era = floorDiv(days, 146097);
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // March is 0
  LocalTime l;
  l.day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  l.month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  // January and February close a year begun in March: 1 January 1970 has yearOfEra 369 in era 4,
  // so 1969, and needs the 1.
  l.year = static_cast<int>(yearOfEra + era * 400 + (l.month <= 2 ? 1 : 0));
  l.hour = static_cast<int>(rest / kHour);
  l.minute = static_cast<int>(rest % kHour / 60);
  l.second = static_cast<int>(rest % 60);
  return l;
}

Time atSecond(int64_t seconds) {
  return Time(Time::WallClock::time_point(std::chrono::duration_cast<Time::WallClock::duration>(
      std::chrono::seconds(seconds))));
}

bool sameClock(const LocalTime& a, const LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second;
}

}  // namespace

int LocalHours::offsetOf(int64_t hour) {
  if (auto kept = offsets_.find(hour); kept != offsets_.end()) return kept->second;
  const int64_t first = hour * kHour;
  const int64_t last = first + kHour - 1;
  const LocalTime a = toLocal(atSecond(first));
  const LocalTime b = toLocal(atSecond(last));
  // Equal offsets alone do not settle an hour; civil must also reproduce toLocal's clock reading
  // at both ends.
  const bool settled = a.utcOffsetSeconds == b.utcOffsetSeconds && sameClock(civil(first + a.utcOffsetSeconds), a) &&
                       sameClock(civil(last + b.utcOffsetSeconds), b);
  // Bounds the table; a dropped hour is simply looked up again.
  if (offsets_.size() >= kHoursKept) offsets_.clear();
  const int offset = settled ? a.utcOffsetSeconds : kUnsettled;
  offsets_.emplace(hour, offset);
  return offset;
}

LocalTime LocalHours::of(const Time& t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.wall().time_since_epoch()).count();
  const int64_t seconds = floorDiv(ns, 1'000'000'000);
  const int offset = offsetOf(floorDiv(seconds, kHour));
  if (offset == kUnsettled) return toLocal(t);
  LocalTime l = civil(seconds + offset);
  // Stays within 0 to 999999999 before 1970 too, since seconds was rounded down.
  l.nanos = ns - seconds * 1'000'000'000;
  l.utcOffsetSeconds = offset;
  return l;
}

}  // namespace brindlow::reports
