// The strict readers behind the session form, and the task label that
// every work session carries.
//
//   std::optional<Date> d = readDate("29-02-2024");      // {2024, 2, 29}
//   std::optional<ClockTime> t = readClockTime("9:30");  // {9, 30}
//   taskLabel(3, "Design") == "3 - Design"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindlow {

struct Date {
  int year = 0, month = 0, day = 0;  // month 1..12
};

struct ClockTime {
  int hour = 0, minute = 0;
};

// "DD-MM-YYYY": exactly two, two and four digits joined by hyphens, a day
// that exists in that month and year (1678 to 2261, what the clock holds),
// nothing before or after.
std::optional<Date> readDate(std::string_view text);

// "H:MM" or "HH:MM": hours 0 to 23, minutes 00 to 59, nothing before or
// after (no seconds).
std::optional<ClockTime> readClockTime(std::string_view text);

// The session label of a task: its number, " - ", its name.
std::string taskLabel(int64_t number, std::string_view name);

}  // namespace brindlow
