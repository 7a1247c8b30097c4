#include "clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace brindlow {
namespace {

using namespace std::chrono_literals;

TEST(TimeTest, DifferenceUsesSteadyReadingsWhenBothHaveThem) {
  ManualClock clock(Time(Time::WallClock::from_time_t(1'700'000'000)));
  Time a = clock.now();
  clock.advance(90s);
  Time b = clock.now();
  EXPECT_EQ(b.nanosSince(a), 90'000'000'000);
  // A wall-only copy of b falls back to the wall clock.
  Time wallOnly(b.wall());
  EXPECT_EQ(wallOnly.nanosSince(a), 90'000'000'000);
  EXPECT_TRUE(a.before(b));
  EXPECT_TRUE(b.after(a));
}

TEST(TimeTest, DifferenceClampsToInt64Range) {
  Time early(Time::WallClock::time_point::min());
  Time late(Time::WallClock::time_point::max());
  EXPECT_EQ(late.nanosSince(early), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(early.nanosSince(late), std::numeric_limits<int64_t>::min());
}

TEST(TimeTest, CalendarDaysKeepTheClockTime) {
  setenv("TZ", "Europe/Copenhagen", 1);
  tzset();
  // 2025-03-29 10:15 local, across the switch to summer time.
  Time t = fromLocal(2025, 3, 29, 10, 15, 0);
  LocalTime l = toLocal(t.addCalendarDays(2));
  EXPECT_EQ(l.day, 31);
  EXPECT_EQ(l.hour, 10);
  EXPECT_EQ(l.minute, 15);
  EXPECT_EQ(l.utcOffsetSeconds, 7200);
}

// Each thread keeps the conversions it made; a change of TZ must not leave
// one zone's answer in place for the next. The same local times and the
// same instant, converted in turn under zones 1, 5 and 0 hours from UTC.
TEST(TimeTest, KeptConversionsFollowTheZone) {
  struct Case {
    const char* tz;
    int offsetHours;
  };
  const Case cases[] = {{"UTC-1", 1}, {"UTC+5", -5}, {"UTC0", 0}, {"UTC-1", 1}};
  const std::time_t noonUtc = 1'751'371'200;  // 2025-07-01 12:00 UTC
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    setenv("TZ", c.tz, 1);
    tzset();
    const Time t = fromLocal(2025, 7, 1, 12, 0, 0);
    EXPECT_EQ(std::chrono::system_clock::to_time_t(t.wall()), noonUtc - c.offsetHours * 3600);
    const LocalTime l = toLocal(Time(Time::WallClock::from_time_t(noonUtc)));
    EXPECT_EQ(l.hour, 12 + c.offsetHours);
    EXPECT_EQ(l.utcOffsetSeconds, c.offsetHours * 3600);
  }
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace brindlow
