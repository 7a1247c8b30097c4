/*
 * Checks the strict reading of dates and clock times typed into a form, and the label built for a
 * task. The two readers are driven by tables in which each row holds a text, whether it is
 * accepted, and the parts expected from it. Each test first compares acceptance and looks at the
 * parts only for accepted texts. The label test keeps its own small table, and nothing is shared
 * between the tests.
 */
#include "handlers/session_input.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace brindlow {
namespace {

struct DateCase {
  std::string_view text;
  bool ok;
  // Meaningful only when ok is true; refused rows carry zeros that are never compared.
  int year, month, day;
};

// Day and month need two digits and the year four, with no spaces or signs around them, and the
// day must exist in that month and year.
constexpr DateCase kDateCases[] = {
    {"14-03-2025", true, 2025, 3, 14},
    {"01-01-2025", true, 2025, 1, 1},
    {"31-12-1999", true, 1999, 12, 31},
    {"29-02-2024", true, 2024, 2, 29},  // leap year
    {"29-02-2000", true, 2000, 2, 29},  // divisible by 400
    {"29-02-2025", false, 0, 0, 0},
    {"29-02-1900", false, 0, 0, 0},     // divisible by 100 only
    {"31-02-2025", false, 0, 0, 0},
    {"31-04-2025", false, 0, 0, 0},
    {"30-04-2025", true, 2025, 4, 30},
    {"00-01-2025", false, 0, 0, 0},
    {"01-00-2025", false, 0, 0, 0},
    {"01-13-2025", false, 0, 0, 0},
    {"1-2-2025", false, 0, 0, 0},
    {"01-2-2025", false, 0, 0, 0},
    {"2025-02-01", false, 0, 0, 0},
    {"01-02-25", false, 0, 0, 0},
    {"01-02-20255", false, 0, 0, 0},
    {"01/02/2025", false, 0, 0, 0},
    {" 01-02-2025", false, 0, 0, 0},
    {"01-02-2025 ", false, 0, 0, 0},
    {"+1-02-2025", false, 0, 0, 0},
    {"01-+2-2025", false, 0, 0, 0},
    {"01-02--025", false, 0, 0, 0},
    {"aa-02-2025", false, 0, 0, 0},
    {"", false, 0, 0, 0},
};

TEST(ReadDate, AcceptsOnlyExistingDaysInDayMonthYearForm) {
  for (const auto& c : kDateCases) {
    SCOPED_TRACE(c.text);
    std::optional<Date> d = readDate(c.text);
    // An assertion, not an expectation, because the lines below dereference the optional.
    ASSERT_EQ(d.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(d->year, c.year);
    EXPECT_EQ(d->month, c.month);
    EXPECT_EQ(d->day, c.day);
  }
}

struct TimeCase {
  std::string_view text;
  bool ok;
  int hour, minute;
};

// The hour may have one digit or two, the minute exactly two. The last time is 23:59; "24:00" is
// refused here.
constexpr TimeCase kTimeCases[] = {
    {"09:00", true, 9, 0},
    {"9:30", true, 9, 30},
    {"0:00", true, 0, 0},
    {"00:00", true, 0, 0},
    {"23:59", true, 23, 59},
    {"17:05", true, 17, 5},
    {"24:00", false, 0, 0},
    {"12:60", false, 0, 0},
    {"09:5", false, 0, 0},
    {"09:005", false, 0, 0},
    {"009:00", false, 0, 0},
    {"09:00:00", false, 0, 0},
    {" 09:00", false, 0, 0},
    {"09:00 ", false, 0, 0},
    {"09 :00", false, 0, 0},
    {":30", false, 0, 0},
    {"09:", false, 0, 0},
    {"0900", false, 0, 0},
    {"09.00", false, 0, 0},
    {"+9:00", false, 0, 0},
    {"-1:00", false, 0, 0},
    {"9:-5", false, 0, 0},
    {"ab:cd", false, 0, 0},
    {"", false, 0, 0},
};

TEST(ReadClockTime, AcceptsOnlyHoursAndTwoDigitMinutes) {
  for (const auto& c : kTimeCases) {
    SCOPED_TRACE(c.text);
    std::optional<ClockTime> t = readClockTime(c.text);
    ASSERT_EQ(t.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(t->hour, c.hour);
    EXPECT_EQ(t->minute, c.minute);
  }
}

TEST(TaskLabel, IsNumberDashName) {
  struct Case {
    int64_t number;
    std::string_view name;
    std::string_view label;
  };
  // The name is taken as it stands: spaces are not trimmed, markup is not escaped, and an empty
  // name still leaves the separator with its trailing space, as in "12 - ".
  constexpr Case kCases[] = {
      {3, "Design", "3 - Design"},
      {12, "", "12 - "},
      {1, "  spaced  ", "1 -   spaced  "},
      {7, "a - b", "7 - a - b"},
      {2, "Møde & <plan>", "2 - Møde & <plan>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(taskLabel(c.number, c.name), c.label);
  }
}

}  // namespace
}  // namespace brindlow
