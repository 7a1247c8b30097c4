// LocalDays answers as localDateOf does, for every instant around the days
// asked for, in zones whose clocks change at night and at midnight.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "reports/local_days.h"
#include "reports_fixture.h"

namespace brindlow::reports {
namespace {

using testing::InZone;
using testing::local;

std::optional<int> expectedIndex(const Time& t, CalendarDate first, int count) {
  const int64_t index = dayNumber(localDateOf(t)) - dayNumber(first);
  if (index < 0 || index >= count) return std::nullopt;
  return static_cast<int>(index);
}

TEST(LocalDays, AgreeWithLocalDateOfAcrossChangesOfTheClocks) {
  struct Case {
    const char* zone;
    CalendarDate first;
    int count;
  };
  const Case kCases[] = {
      {"UTC", {2025, 12, 15}, 7},
      {"Europe/Copenhagen", {2025, 3, 24}, 7},    // spring forward at 02:00
      {"Europe/Copenhagen", {2025, 10, 1}, 30},   // fall back at 03:00
      {"Atlantic/Faroe", {2025, 3, 30}, 1},       // the short day alone
      {"America/Santiago", {2025, 4, 1}, 10},     // back from 00:00 to 23:00 the day before
      {"America/Santiago", {2025, 9, 1}, 10},     // 00:00 skipped to 01:00
      {"America/Havana", {2025, 3, 3}, 14},       // 00:00 skipped to 01:00
      {"Australia/Lord_Howe", {2025, 4, 1}, 10},  // a change of half an hour
      {"Asia/Kolkata", {2025, 1, 1}, 3},          // half hours from UTC, no change
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.zone);
    SCOPED_TRACE(isoDateText(c.first));
    InZone zone(c.zone);
    const LocalDays days(c.first, c.count);
    // Every 15 minutes from three days before to three days after, and the
    // instants next to each day's first.
    const Time from = startOfLocalDay(addDays(c.first, -3));
    const Time to = startOfLocalDay(addDays(c.first, c.count + 3));
    int mismatches = 0;
    for (Time t = from; t.wall() < to.wall(); t = t.add(std::chrono::minutes(15))) {
      if (days.indexOf(t) != expectedIndex(t, c.first, c.count)) ++mismatches;
    }
    for (int i = -2; i <= c.count + 2; ++i) {
      const Time start = startOfLocalDay(addDays(c.first, i));
      for (const Time& t : {start, start.add(-std::chrono::nanoseconds(1)), start.add(std::chrono::seconds(1))}) {
        if (days.indexOf(t) != expectedIndex(t, c.first, c.count)) ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(LocalDays, NoDaysHoldNothing) {
  InZone zone("Europe/Copenhagen");
  const LocalDays days({2025, 3, 24}, 0);
  EXPECT_EQ(days.indexOf(local(2025, 3, 24, 12, 0)), std::nullopt);
}

}  // namespace
}  // namespace brindlow::reports
