// Typed clock times on the nights the clocks change, in two zones.
#include "handlers/local_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace brindlow {
namespace {

class InZone {
 public:
  explicit InZone(const char* tz) {
    if (const char* was = std::getenv("TZ")) saved_ = was;
    setenv("TZ", tz, 1);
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

}  // namespace
}  // namespace brindlow
