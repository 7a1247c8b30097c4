/*
 * Checks how typed lengths of time are read into whole minutes and how minutes are put back into
 * words. A table pairs each text with its minutes or with a refusal, and one test runs every row
 * through readDuration. A second test calls durationText directly. They share no state, so a new
 * spelling needs only a new row.
 */
#include "handlers/session_duration.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace brindlow {
namespace {

struct DurationCase {
  std::string_view text;
  // Zero is a length in its own right, as "0:00" and "0m" show, so a refusal cannot be written as
  // 0.
  std::optional<int> minutes;  // none: refused
};

// A full day is the upper limit in every form: 1440 minutes pass, 1441 do not. Decimals round to
// the nearest minute, so 1.33 h is 79.8 and gives 80.
const DurationCase kDurationCases[] = {
    // H:MM
    {"1:30", 90},
    {"0:45", 45},
    {"10:05", 605},
    {"0:00", 0},
    {"24:00", 1440},
    {" 1:30 ", 90},
    {"1:5", std::nullopt},
    {"1:60", std::nullopt},
    {"1:300", std::nullopt},
    {"24:01", std::nullopt},
    {":30", std::nullopt},
    {"1:30h", std::nullopt},
    // hours, then minutes
    {"1h30", 90},
    {"1h30m", 90},
    {"1h 30m", 90},
    {"1H30M", 90},
    {"1h5", 65},
    {"1h05min", 65},
    {"2h", 120},
    {"2 h", 120},
    {"0h45", 45},
    {"24h", 1440},
    {"25h", std::nullopt},
    {"1h60", std::nullopt},
    {"1h30mm", std::nullopt},
    {"1h30s", std::nullopt},
    {"1h 30 m x", std::nullopt},
    {"h30", std::nullopt},
    // minutes
    {"90m", 90},
    {"90 min", 90},
    {"90MIN", 90},
    {"5m", 5},
    {"1440m", 1440},
    {"1441m", std::nullopt},
    {"0m", 0},
    {"m", std::nullopt},
    {"90mins", std::nullopt},
    // decimal hours, to the nearest minute
    {"1.5h", 90},
    {"1,5h", 90},
    {"0.25h", 15},
    {"1.33h", 80},
    {"0.01h", 1},
    {"1.5 h", 90},
    {"24.0h", 1440},
    {"24.1h", std::nullopt},
    {"1.333h", std::nullopt},
    {".5h", std::nullopt},
    {"1.h", std::nullopt},
    {"1.5", std::nullopt},
    {"1.5m", std::nullopt},
    // no unit, or not a length
    {"90", std::nullopt},
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"-1h", std::nullopt},
    {"+1h", std::nullopt},
    {"1h-30", std::nullopt},
    {"one hour", std::nullopt},
    {"1 h 30 min", 90},
    {"１h", std::nullopt},  // a full-width digit
};

TEST(ReadDuration, TextsGoodAndBad) {
  for (const DurationCase& c : kDurationCases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(readDuration(c.text), c.minutes);
  }
}

TEST(DurationText, HoursAndMinutesAsTheFormSaysThem) {
  EXPECT_EQ(durationText(90), "1 h 30 min");
  // A part that is zero is left out, except that 0 itself still reads "0 min".
  EXPECT_EQ(durationText(120), "2 h");
  EXPECT_EQ(durationText(45), "45 min");
  EXPECT_EQ(durationText(0), "0 min");
  EXPECT_EQ(durationText(1440), "24 h");
}

}  // namespace
}  // namespace brindlow
