/*
 * Turns typed dates (DD-MM-YYYY) and clock times (H:MM or HH:MM) into numbers, and writes a task's
 * label. Both readers check the layout first, then the digits, then the ranges, and answer nullopt
 * at the first failure, without saying which check failed.
 */
#include "handlers/session_input.h"

#include <fmt/format.h>

namespace brindlow {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of `text`, which must be all digits (and not empty).
std::optional<int> digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int v = 0;
  for (char c : text) {
    if (!isDigit(c)) return std::nullopt;
    // The callers pass at most four digits, so v stays within 9999; a long text could overflow it.
    v = v * 10 + (c - '0');
  }
  return v;
}

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<Date> readDate(std::string_view text) {
  if (text.size() != 10 || text[2] != '-' || text[5] != '-') return std::nullopt;
  auto day = digits(text.substr(0, 2));
  auto month = digits(text.substr(3, 2));
  auto year = digits(text.substr(6, 4));
  if (!day || !month || !year) return std::nullopt;
  // Outside these years the clock's nanoseconds cannot hold the date.
  if (*year < 1678 || *year > 2261) return std::nullopt;
  // Has to come before the day's check, because daysInMonth uses month - 1 as an index.
  if (*month < 1 || *month > 12) return std::nullopt;
  // 29-02-2024 passes, 29-02-2023 does not.
  if (*day < 1 || *day > daysInMonth(*year, *month)) return std::nullopt;
  return Date{*year, *month, *day};
}

std::optional<ClockTime> readClockTime(std::string_view text) {
  auto colon = text.find(':');
  // One or two digits of hours: "9:05" and "09:05" are both read.
  if (colon == std::string_view::npos || colon < 1 || colon > 2) return std::nullopt;
  std::string_view minutesText = text.substr(colon + 1);
  if (minutesText.size() != 2) return std::nullopt;
  auto hour = digits(text.substr(0, colon));
  auto minute = digits(minutesText);
  if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
  return ClockTime{*hour, *minute};
}

std::string taskLabel(int64_t number, std::string_view name) {
  return fmt::format("{} - {}", number, name);
}

}  // namespace brindlow
