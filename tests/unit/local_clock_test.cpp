// Typed clock times on the nights the clocks change, in two zones.
#include "handlers/local_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace brindlow {
namespace {

// Switches the process to another time zone while the object lives, then puts the earlier setting
// back. TZ is shared by the whole process, so the local-time calls under test have to run within
// this lifetime, and no other thread should be using the zone meanwhile.
class InZone {
 public:
  explicit InZone(const char* tz) {
    // The value is copied into a string because the setenv below may invalidate the pointer that
    // getenv returned.
    if (const char* was = std::getenv("TZ")) saved_ = was;
    setenv("TZ", tz, 1);
    // Makes the C library read the changed TZ. The destructor needs the same call after it has
    // restored the variable.
    tzset();
  }
  ~InZone() {
    if (saved_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", saved_.c_str(), 1);
    }
    tzset();
  }

 private:
  std::string saved_;
};

using Kind = LocalInstant::Kind;

// A typed date and clock time with the outcome expected from resolveLocal. The kind decides which
// of the last two fields is compared; the other is ignored.
struct Case {
  Date date;
  ClockTime time;
  Kind kind;
  int64_t unixSeconds;  // when not Missing
  ClockTime gapStart;   // when Missing
};

int64_t seconds(const Time& t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.wall().time_since_epoch()).count();
}

void check(const char* zone, std::initializer_list<Case> cases) {
  InZone in(zone);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << zone << ' ' << c.date.day << '-' << c.date.month << '-'
                                      << c.date.year << ' ' << c.time.hour << ':' << c.time.minute);
    const LocalInstant got = resolveLocal(c.date, c.time);
    EXPECT_EQ(got.kind, c.kind);
    if (c.kind == Kind::Missing) {
      EXPECT_EQ(got.gapStart.hour, c.gapStart.hour);
      EXPECT_EQ(got.gapStart.minute, c.gapStart.minute);
    } else {
      EXPECT_EQ(seconds(got.time), c.unixSeconds);
    }
  }
}

TEST(ResolveLocal, Copenhagen2025) {
  // The expected seconds show the jumps: 01:59 and 03:00 on 30 March are 60 seconds apart, while
  // 02:00 and 03:00 on 26 October are 7200 apart. A time that happens twice resolves to its
  // earlier instant, so 02:30 is 1761438600 and not the instant 3600 seconds later.
  check("Europe/Copenhagen",
        {
            // An ordinary winter and summer night.
            {{2025, 1, 15}, {23, 0}, Kind::Exact, 1736978400, {}},
            {{2025, 7, 1}, {9, 30}, Kind::Exact, 1751355000, {}},
            // 30 March: 02:00 CET becomes 03:00 CEST.
            {{2025, 3, 30}, {1, 59}, Kind::Exact, 1743296340, {}},
            {{2025, 3, 30}, {2, 0}, Kind::Missing, 0, {2, 0}},
            {{2025, 3, 30}, {2, 30}, Kind::Missing, 0, {2, 0}},
            {{2025, 3, 30}, {2, 59}, Kind::Missing, 0, {2, 0}},
            {{2025, 3, 30}, {3, 0}, Kind::Exact, 1743296400, {}},
            // 26 October: 03:00 CEST becomes 02:00 CET; 02:xx happens twice.
            {{2025, 10, 26}, {1, 59}, Kind::Exact, 1761436740, {}},
            {{2025, 10, 26}, {2, 0}, Kind::FirstOfTwo, 1761436800, {}},
            {{2025, 10, 26}, {2, 30}, Kind::FirstOfTwo, 1761438600, {}},
            {{2025, 10, 26}, {3, 0}, Kind::Exact, 1761444000, {}},
        });
}

TEST(ResolveLocal, NewYork2025) {
  // On 2 November 01:30 resolves to its EDT instant, 5400 seconds before 02:00 EST, although the
  // clock readings are only 30 minutes apart.
  check("America/New_York",
        {
            {{2025, 1, 15}, {23, 0}, Kind::Exact, 1737000000, {}},
            {{2025, 7, 1}, {9, 30}, Kind::Exact, 1751376600, {}},
            // 9 March: 02:00 EST becomes 03:00 EDT.
            {{2025, 3, 9}, {2, 30}, Kind::Missing, 0, {2, 0}},
            {{2025, 3, 9}, {3, 0}, Kind::Exact, 1741503600, {}},
            // 2 November: 02:00 EDT becomes 01:00 EST; 01:xx happens twice.
            {{2025, 11, 2}, {1, 30}, Kind::FirstOfTwo, 1762061400, {}},
            {{2025, 11, 2}, {2, 0}, Kind::Exact, 1762066800, {}},
        });
}

TEST(ResolveLocal, MessageAndNextDay) {
  EXPECT_EQ(missingTimeMessage({2025, 3, 30}, {2, 30}, {2, 0}),
            "02:30 does not exist on 30-03-2025: the clocks go forward at 02:00.");
  struct DayCase {
    Date from, to;
  };
  for (const DayCase& c : {DayCase{{2025, 3, 29}, {2025, 3, 30}}, DayCase{{2024, 2, 28}, {2024, 2, 29}},
                           DayCase{{2025, 2, 28}, {2025, 3, 1}}, DayCase{{2025, 12, 31}, {2026, 1, 1}}}) {
    const Date n = nextDay(c.from);
    EXPECT_EQ(n.year, c.to.year);
    EXPECT_EQ(n.month, c.to.month);
    EXPECT_EQ(n.day, c.to.day);
  }
}

// The end typed after a start on a date: the next calendar day when its
// clock time is before the start's, and the elapsed minutes between them.
struct EndCase {
  Date date;
  ClockTime start, end;
  int64_t minutes;   // elapsed; -1 when the end is refused
  bool firstOfTwo;
  const char* error;  // when refused
};

void checkEnds(const char* zone, std::initializer_list<EndCase> cases) {
  InZone in(zone);
  for (const EndCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << zone << ' ' << c.date.day << '-' << c.date.month << ' ' << c.start.hour
                                      << ':' << c.start.minute << "-" << c.end.hour << ':' << c.end.minute);
    const TypedTime start = typedTime(c.date, c.start);
    // The elapsed minutes mean nothing without a valid start, so a failure here leaves the helper
    // and skips the rest of the table.
    ASSERT_TRUE(start.error.empty()) << start.error;
    const TypedTime end = typedEnd(c.date, c.start, c.end);
    // A refused end is checked by its message alone; its time and its flag are not read.
    if (c.minutes < 0) {
      EXPECT_EQ(end.error, c.error);
      continue;
    }
    EXPECT_EQ(end.error, "");
    // The difference is taken between instants, not clock readings, so an hour lost or gained
    // during the night is counted.
    EXPECT_EQ((seconds(end.time) - seconds(start.time)) / 60, c.minutes);
    EXPECT_EQ(end.firstOfTwo, c.firstOfTwo);
  }
}

TEST(TypedEnd, Copenhagen2025) {
  // From 23:00 to 04:00 the clock suggests 300 minutes, but 240 pass in the March night and 360 in
  // the October one. Equal clock times stay on the same day and give 0, not 24 hours. A refusal
  // names the day of the end, so a start on 29 March is answered with 30-03-2025.
  checkEnds("Europe/Copenhagen",
            {
                // Ordinary nights, winter and summer.
                {{2025, 1, 15}, {23, 0}, {1, 0}, 120, false, ""},
                {{2025, 7, 1}, {17, 0}, {9, 0}, 960, false, ""},
                {{2025, 7, 1}, {9, 0}, {9, 0}, 0, false, ""},
                // The night to 30 March loses an hour, the one to 26 October gains one.
                {{2025, 3, 29}, {23, 0}, {4, 0}, 240, false, ""},
                {{2025, 10, 25}, {23, 0}, {4, 0}, 360, false, ""},
                {{2025, 3, 30}, {1, 0}, {3, 30}, 90, false, ""},
                {{2025, 10, 26}, {1, 0}, {2, 30}, 90, true, ""},
                {{2025, 10, 25}, {23, 0}, {2, 30}, 210, true, ""},
                {{2025, 3, 29}, {23, 0}, {2, 30}, -1, false,
                 "02:30 does not exist on 30-03-2025: the clocks go forward at 02:00."},
                {{2025, 3, 30}, {1, 0}, {2, 15}, -1, false,
                 "02:15 does not exist on 30-03-2025: the clocks go forward at 02:00."},
            });
}

TEST(TypedEnd, NewYork2025) {
  // The end at 01:30 is taken as the first of the two, 150 minutes after 23:00; the second would
  // make it 210. The gap includes its own first minute, so 02:00 is refused as well.
  checkEnds("America/New_York",
            {
                {{2025, 1, 15}, {23, 0}, {1, 0}, 120, false, ""},
                {{2025, 3, 8}, {23, 0}, {4, 0}, 240, false, ""},
                {{2025, 11, 1}, {23, 0}, {4, 0}, 360, false, ""},
                {{2025, 11, 1}, {23, 0}, {1, 30}, 150, true, ""},
                {{2025, 3, 8}, {22, 0}, {2, 0}, -1, false,
                 "02:00 does not exist on 09-03-2025: the clocks go forward at 02:00."},
            });
}

TEST(OccurrenceOf, FollowsAChangeOfZone) {
  // This instant is 01:30 UTC on 26 October 2025. It is asked about under two zones, so the answer
  // has to come from the zone in force at the call; the inner block ends the first zone before the
  // second is set.
  const Time secondHalfPastTwo(Time::WallClock::time_point(std::chrono::seconds(1761442200)));
  {
    InZone in("UTC");
    EXPECT_EQ(occurrenceOf(secondHalfPastTwo), Occurrence::Only);
  }
  InZone in("Europe/Copenhagen");
  EXPECT_EQ(occurrenceOf(secondHalfPastTwo), Occurrence::Second);
}

TEST(OccurrenceOf, TheRepeatedHourOnly) {
  InZone in("Europe/Copenhagen");
  struct OccurrenceCase {
    int64_t unixSeconds;
    Occurrence want;
  };
  // The values sit on the edges of the repeated hour: 1761436800 opens its first run, 1761440400
  // its second, 3600 seconds later, and 1761444000 is the first instant after both.
  const OccurrenceCase cases[] = {
      {1761436740, Occurrence::Only},    // 26-10-2025 01:59 CEST
      {1761436800, Occurrence::First},   // 02:00 CEST
      {1761438600 + 17, Occurrence::First},  // 02:30:17 CEST: seconds keep the occurrence
      {1761440400, Occurrence::Second},  // 02:00 CET
      {1761442200, Occurrence::Second},  // 02:30 CET
      {1761444000, Occurrence::Only},    // 03:00 CET
      {1743296400, Occurrence::Only},    // 30-03-2025 03:00 CEST, just after the gap
      {1736978400, Occurrence::Only},    // an ordinary winter night
  };
  for (const OccurrenceCase& c : cases) {
    SCOPED_TRACE(c.unixSeconds);
    EXPECT_EQ(occurrenceOf(Time(Time::WallClock::time_point(std::chrono::seconds(c.unixSeconds)))), c.want);
  }
  // The suffixes begin with a space so that they can follow a clock time directly, as in the
  // notice below.
  EXPECT_EQ(occurrenceSuffix(Occurrence::First), " (first of two)");
  EXPECT_EQ(occurrenceSuffix(Occurrence::Second), " (second of two)");
  EXPECT_EQ(occurrenceSuffix(Occurrence::Only), "");
  EXPECT_EQ(firstOfTwoNotice("start", {2025, 10, 26}, {2, 30}),
            "The start 02:30 on 26-10-2025 happens twice: taken as 02:30 (first of two).");
}

}  // namespace
}  // namespace brindlow
