// Times beyond what the clock's 64-bit nanoseconds hold (years before 1678
// or after 2261) come from user input: the session form accepts any
// four-digit year, the invoice form any number of payment days. Building
// and moving such times must saturate at the ends of the range, never
// overflow (undefined behaviour, reported by the sanitizers).
#include "clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

namespace brindlow {
namespace {

using namespace std::chrono_literals;

TEST(HardeningClockTest, LocalTimesBeyondTheRangeSaturate) {
  struct Case {
    int year, month, day;
  };
  constexpr Case kCases[] = {{0, 1, 1}, {1, 1, 1}, {1000, 6, 15}, {1677, 1, 1},
                             {2263, 1, 1}, {9999, 12, 31}};
  const Time earliest(Time::WallClock::time_point::min());
  const Time latest(Time::WallClock::time_point::max());
  const Time ordinary = fromLocal(2025, 3, 14, 9, 0, 0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.year);
    const Time t = fromLocal(c.year, c.month, c.day, 9, 30, 0);
    if (c.year < 2000) {
      EXPECT_TRUE(t.before(ordinary));
      EXPECT_LT(t.nanosSince(earliest), 2 * 86'400'000'000'000);
    } else {
      EXPECT_TRUE(t.after(ordinary));
      EXPECT_LT(latest.nanosSince(t), 2 * 86'400'000'000'000);
    }
    // What the session form then does with its end time.
    EXPECT_FALSE(t.add(24h).before(t));
    EXPECT_FALSE(t.add(-24h).after(t));
  }
}

TEST(HardeningClockTest, AddingSaturatesAtTheEnds) {
  const Time latest(Time::WallClock::time_point::max());
  const Time earliest(Time::WallClock::time_point::min());
  EXPECT_EQ(latest.add(24h).wall(), latest.wall());
  EXPECT_EQ(earliest.add(-24h).wall(), earliest.wall());
  EXPECT_EQ(latest.add(-1s).nanosSince(latest), -1'000'000'000);
}

TEST(HardeningClockTest, HugeCalendarDaysSaturateInTheirDirection) {
  const Time start = fromLocal(2025, 3, 14, 9, 0, 0);
  constexpr int64_t kDays[] = {2'147'483'647, 2'147'483'648, 4'294'967'297,
                               std::numeric_limits<int64_t>::max()};
  for (const int64_t days : kDays) {
    SCOPED_TRACE(days);
    EXPECT_TRUE(start.addCalendarDays(days).after(start));
    EXPECT_TRUE(start.addCalendarDays(-days).before(start));
  }
  EXPECT_TRUE(start.addCalendarDays(std::numeric_limits<int64_t>::min()).before(start));
  // Ordinary spans are untouched.
  const LocalTime l = toLocal(start.addCalendarDays(30));
  EXPECT_EQ(l.month, 4);
  EXPECT_EQ(l.day, 13);
  EXPECT_EQ(l.hour, 9);
}

}  // namespace
}  // namespace brindlow
