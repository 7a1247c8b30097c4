// Calendar dates, ISO weeks and the local days they map to.
#include "reports/calendar.h"

#include <gtest/gtest.h>

#include "reports_fixture.h"

namespace brindlow::reports {
namespace {

using testing::InZone;
using testing::unixTime;

TEST(IsoWeek, WeeksAcrossYearEnds) {
  struct Case {
    CalendarDate date;
    IsoWeek week;
    CalendarDate monday;
    int weekday;
  };
  constexpr Case kCases[] = {
      {{2025, 3, 30}, {2025, 13}, {2025, 3, 24}, 7},
      {{2025, 3, 31}, {2025, 14}, {2025, 3, 31}, 1},
      {{2025, 10, 26}, {2025, 43}, {2025, 10, 20}, 7},
      // Monday 29 December 2025 opens week 1 of 2026: its Thursday is 1 January.
      {{2025, 12, 28}, {2025, 52}, {2025, 12, 22}, 7},
      {{2025, 12, 29}, {2026, 1}, {2025, 12, 29}, 1},
      {{2026, 1, 1}, {2026, 1}, {2025, 12, 29}, 4},
      {{2026, 1, 4}, {2026, 1}, {2025, 12, 29}, 7},
      // 2026 has 53 weeks: its last one holds Friday 1 January 2027.
      {{2026, 12, 28}, {2026, 53}, {2026, 12, 28}, 1},
      {{2027, 1, 1}, {2026, 53}, {2026, 12, 28}, 5},
      {{2027, 1, 3}, {2026, 53}, {2026, 12, 28}, 7},
      {{2027, 1, 4}, {2027, 1}, {2027, 1, 4}, 1},
      // A leap day, and the epoch's own week.
      {{2024, 2, 29}, {2024, 9}, {2024, 2, 26}, 4},
      {{1970, 1, 1}, {1970, 1}, {1969, 12, 29}, 4},
      {{1969, 12, 31}, {1970, 1}, {1969, 12, 29}, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(isoDateText(c.date));
    EXPECT_EQ(isoWeekOf(c.date), c.week) << c.week.year << "-W" << c.week.week;
    EXPECT_EQ(mondayOf(c.date), c.monday) << isoDateText(mondayOf(c.date));
    EXPECT_EQ(isoWeekday(c.date), c.weekday);
  }
}

TEST(CalendarDate, DayNumbersRoundTripOverCenturies) {
  EXPECT_EQ(dayNumber({1970, 1, 1}), 0);
  EXPECT_EQ(dayNumber({2000, 3, 1}), 11017);
  EXPECT_EQ(dayNumber({1969, 12, 31}), -1);
  // Every day from 1678 to 2262 comes back as itself, one after the other.
  CalendarDate expected{1678, 1, 1};
  for (int64_t n = dayNumber({1678, 1, 1}); n <= dayNumber({2262, 1, 1}); ++n) {
    const CalendarDate d = dateOfDayNumber(n);
    ASSERT_EQ(d, expected) << n;
    ASSERT_EQ(dayNumber(d), n);
    expected.day++;
    if (expected.day > daysInMonth(expected.year, expected.month)) {
      expected.day = 1;
      if (++expected.month > 12) {
        expected.month = 1;
        ++expected.year;
      }
    }
  }
}

TEST(CalendarDate, ParsesWhatADateFieldSends) {
  struct Case {
    const char* text;
    bool ok;
    CalendarDate date;
  };
  const Case kCases[] = {
      {"2025-03-30", true, {2025, 3, 30}}, {"2024-02-29", true, {2024, 2, 29}},
      {"2025-02-29", false, {}},           {"2100-02-29", false, {}},
      {"2025-13-01", false, {}},           {"2025-00-10", false, {}},
      {"2025-04-31", false, {}},           {"2025-3-30", false, {}},
      {"30-03-2025", false, {}},           {"2025-03-30 ", false, {}},
      {"", false, {}},                     {"2025-03-3x", false, {}},
      {"1677-12-31", false, {}},           {"2262-01-01", false, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto got = parseIsoDate(c.text);
    ASSERT_EQ(got.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*got, c.date);
      EXPECT_EQ(isoDateText(*got), c.text);
    }
  }
}

TEST(CalendarDate, LocalDaysOnTheNightsTheClocksChange) {
  InZone zone("Europe/Copenhagen");
  // 23:30 UTC on 29 March is 00:30 CET on the 30th; 22:30 UTC on 25 October
  // is 00:30 CEST on the 26th.
  EXPECT_EQ(localDateOf(unixTime(1743291000)), (CalendarDate{2025, 3, 30}));
  EXPECT_EQ(localDateOf(unixTime(1743289199)), (CalendarDate{2025, 3, 29}));
  EXPECT_EQ(localDateOf(unixTime(1761431400)), (CalendarDate{2025, 10, 26}));
  // The days start at their local midnight, 23 and 25 hours apart.
  const auto seconds = [](const Time& t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.wall().time_since_epoch()).count();
  };
  EXPECT_EQ(seconds(startOfLocalDay({2025, 3, 30})), 1743289200);
  EXPECT_EQ(seconds(startOfLocalDay({2025, 3, 31})) - seconds(startOfLocalDay({2025, 3, 30})), 23 * 3600);
  EXPECT_EQ(seconds(startOfLocalDay({2025, 10, 27})) - seconds(startOfLocalDay({2025, 10, 26})), 25 * 3600);
}

TEST(CalendarDate, DayThatSkipsMidnightStartsAtItsFirstMinute) {
  // Chile moved its clocks from 00:00 to 01:00 on 7 September 2025.
  InZone zone("America/Santiago");
  const Time start = startOfLocalDay({2025, 9, 7});
  EXPECT_EQ(localDateOf(start), (CalendarDate{2025, 9, 7}));
  const LocalTime l = toLocal(start);
  EXPECT_EQ(l.hour, 1);
  EXPECT_EQ(l.minute, 0);
}

}  // namespace
}  // namespace brindlow::reports
