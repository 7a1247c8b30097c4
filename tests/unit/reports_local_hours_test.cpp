// LocalHours against toLocal, instant by instant: nights the clocks change
// on (whole hours, and Lord Howe's half hour), zones off the whole hour, a
// zone that counts leap seconds, instants before 1970 and fractions of a
// second.
#include "reports/local_hours.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "reports_fixture.h"

namespace brindlow::reports {
namespace {

Time at(int64_t seconds, int64_t nanos = 0) {
  return Time(Time::WallClock::time_point(std::chrono::duration_cast<Time::WallClock::duration>(
      std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos))));
}

std::string text(const LocalTime& l) {
  return std::to_string(l.year) + "-" + std::to_string(l.month) + "-" + std::to_string(l.day) + " " +
         std::to_string(l.hour) + ":" + std::to_string(l.minute) + ":" + std::to_string(l.second) + "." +
         std::to_string(l.nanos) + " " + std::to_string(l.utcOffsetSeconds);
}

struct ZoneCase {
  const char* zone;
  int64_t around;  // an instant near a change of its clocks (UTC seconds)
};

TEST(LocalHoursTest, EveryInstantAsToLocalHasIt) {
  const ZoneCase cases[] = {
      {"Europe/Copenhagen", 1'743'296'400},    // 2025-03-30 01:00 UTC: 02:00 becomes 03:00
      {"Europe/Copenhagen", 1'761'440'400},    // 2025-10-26 01:00 UTC: 03:00 becomes 02:00
      {"America/New_York", 1'741'503'600},     // 2025-03-09 07:00 UTC
      {"America/New_York", 1'762'063'200},     // 2025-11-02 06:00 UTC
      {"Australia/Lord_Howe", 1'743'865'200},  // 2025-04-05 15:00 UTC: back by half an hour
      {"Asia/Kolkata", 1'743'296'400},         // +05:30 all year
      {"Asia/Kathmandu", 1'743'296'400},       // +05:45
      {"UTC", 0},
      {"right/Europe/Copenhagen", 1'743'296'400},  // leap seconds counted
      {"Europe/Copenhagen", -1'000'000'000},       // 1938, before the epoch
  };
  for (const ZoneCase& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " around " + std::to_string(c.around));
    reports::testing::InZone zone(c.zone);
    LocalHours local;
    // Two days either side, in steps that fall on every minute and second
    // of the hour sooner or later, with a fraction on some.
    int mismatches = 0;
    for (int64_t s = c.around - 2 * 86400; s < c.around + 2 * 86400 && mismatches < 5; s += 61) {
      const int64_t nanos = s % 7 == 0 ? 999'999'999 : (s % 5 == 0 ? 1 : 0);
      const LocalTime want = toLocal(at(s, nanos));
      const LocalTime got = local.of(at(s, nanos));
      if (text(got) != text(want)) {
        ADD_FAILURE() << "at " << s << ": " << text(got) << " instead of " << text(want);
        ++mismatches;
      }
    }
  }
}

}  // namespace
}  // namespace brindlow::reports
