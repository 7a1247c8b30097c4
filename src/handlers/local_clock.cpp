#include "handlers/local_clock.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

namespace brindlow {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int y, int m, int d) {
  return std::chrono::sys_days(std::chrono::year(y) / m / d).time_since_epoch().count();
}

// The wall-clock reading as seconds counted as if the zone were UTC.
int64_t civilSeconds(Date d, ClockTime t) {
  return daysFromCivil(d.year, d.month, d.day) * 86400 + t.hour * 3600 + t.minute * 60;
}

Time atSecond(int64_t s) {
  return Time(Time::WallClock::time_point(std::chrono::seconds(s)));
}

int offsetAt(int64_t s) { return toLocal(atSecond(s)).utcOffsetSeconds; }

bool shows(int64_t s, Date d, ClockTime t) {
  const LocalTime l = toLocal(atSecond(s));
  return l.year == d.year && l.month == d.month && l.day == d.day && l.hour == t.hour &&
         l.minute == t.minute && l.second == 0;
}

// Whether the offset is the same more than a day either side of the hour
// holding second `s`, so that no clock reading in that hour happens twice.
// Kept per thread by hour: the session table asks this of every start and
// end it shows, and nearly all of them are far from any change. Cleared
// when TZ changes, as the C library's zone is.
bool noChangeNear(int64_t s) {
  struct Kept {
    std::string tz;
    std::unordered_map<int64_t, bool> byHour;
  };
  constexpr std::size_t kHoursKept = 4096;
  thread_local Kept kept;
  const char* tz = std::getenv("TZ");
  const std::string_view zone = tz == nullptr ? std::string_view() : std::string_view(tz);
  if (zone != kept.tz) {
    kept.tz = zone;
    kept.byHour.clear();
  }
  const int64_t hour = s >= 0 ? s / 3600 : (s - 3599) / 3600;
  if (auto hit = kept.byHour.find(hour); hit != kept.byHour.end()) return hit->second;
  const bool quiet = offsetAt(hour * 3600 - 27 * 3600) == offsetAt(hour * 3600 + 28 * 3600);
  if (kept.byHour.size() >= kHoursKept) kept.byHour.clear();
  kept.byHour.emplace(hour, quiet);
  return quiet;
}

}  // namespace

LocalInstant resolveLocal(Date d, ClockTime t) {
  const int64_t wall = civilSeconds(d, t);
  // A zone changes its offset at most once within a day or so on either
  // side, so the offsets a day before and after are the only candidates.
  const int before = offsetAt(wall - 86400 - 3600 * 14);
  const int after = offsetAt(wall + 86400 + 3600 * 14);
  int64_t first = wall - before;
  int64_t second = wall - after;
  if (first > second) std::swap(first, second);
  const bool firstShows = shows(first, d, t);
  const bool secondShows = first != second && shows(second, d, t);
  if (firstShows && secondShows) return {LocalInstant::Kind::FirstOfTwo, atSecond(first), {}};
  if (firstShows) return {LocalInstant::Kind::Exact, atSecond(first), {}};
  if (secondShows) return {LocalInstant::Kind::Exact, atSecond(second), {}};

  // Skipped: the clocks moved from `before` to `after` at an instant between
  // the two readings; find it to say when.
  int64_t lo = std::min(wall - before, wall - after);
  int64_t hi = std::max(wall - before, wall - after);
  while (hi - lo > 1) {
    const int64_t mid = lo + (hi - lo) / 2;
    (offsetAt(mid) == before ? lo : hi) = mid;
  }
  const int64_t gapWall = hi + before;
  const int64_t ofDay = ((gapWall % 86400) + 86400) % 86400;
  return {LocalInstant::Kind::Missing, Time(),
          ClockTime{static_cast<int>(ofDay / 3600), static_cast<int>(ofDay % 3600 / 60)}};
}

Date nextDay(Date d) {
  using namespace std::chrono;
  const year_month_day next{sys_days(year(d.year) / d.month / d.day) + days(1)};
  return {static_cast<int>(next.year()), static_cast<int>(static_cast<unsigned>(next.month())),
          static_cast<int>(static_cast<unsigned>(next.day()))};
}

std::string missingTimeMessage(Date d, ClockTime t, ClockTime gapStart) {
  return fmt::format("{:02}:{:02} does not exist on {:02}-{:02}-{:04}: the clocks go forward at "
                     "{:02}:{:02}.",
                     t.hour, t.minute, d.day, d.month, d.year, gapStart.hour, gapStart.minute);
}

TypedTime typedTime(Date d, ClockTime t) {
  const LocalInstant at = resolveLocal(d, t);
  if (at.kind == LocalInstant::Kind::Missing) return {Time(), false, missingTimeMessage(d, t, at.gapStart)};
  return {at.time, at.kind == LocalInstant::Kind::FirstOfTwo, {}};
}

TypedTime typedEnd(Date date, ClockTime start, ClockTime end, Date* endDate) {
  const bool nextDayEnd = end.hour * 60 + end.minute < start.hour * 60 + start.minute;
  const Date on = nextDayEnd ? nextDay(date) : date;
  if (endDate != nullptr) *endDate = on;
  return typedTime(on, end);
}

Occurrence occurrenceOf(const Time& t) {
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  const int64_t s = duration_cast<seconds>(t.wall().time_since_epoch()).count();
  if (noChangeNear(s)) return Occurrence::Only;
  const LocalTime l = toLocal(t);
  const LocalInstant at = resolveLocal({l.year, l.month, l.day}, {l.hour, l.minute});
  if (at.kind != LocalInstant::Kind::FirstOfTwo) return Occurrence::Only;
  // The seconds of a timer's reading do not make it another occurrence.
  const Time minute = t.add(-(std::chrono::seconds(l.second) + std::chrono::nanoseconds(l.nanos)));
  return minute.wall() == at.time.wall() ? Occurrence::First : Occurrence::Second;
}

std::string occurrenceSuffix(Occurrence o) {
  switch (o) {
    case Occurrence::First:
      return " (first of two)";
    case Occurrence::Second:
      return " (second of two)";
    case Occurrence::Only:
      break;
  }
  return {};
}

std::string firstOfTwoNotice(std::string_view what, Date d, ClockTime t) {
  return fmt::format("The {} {:02}:{:02} on {:02}-{:02}-{:04} happens twice: taken as {:02}:{:02} (first of two).",
                     what, t.hour, t.minute, d.day, d.month, d.year, t.hour, t.minute);
}

}  // namespace brindlow
