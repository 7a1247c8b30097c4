// The length of a session typed instead of its end, and how the form names
// a length back.
//
//   readDuration("1:30") == 90;  readDuration("1h30") == 90;
//   readDuration("90m") == 90;   readDuration("1.5h") == 90;
//   readDuration("90") == std::nullopt;  // a bare number has no unit
//   durationText(90) == "1 h 30 min"
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brindlow {

// The longest length the form takes: a day.
inline constexpr int kMaxDurationMinutes = 24 * 60;

// Whole minutes from 0 to kMaxDurationMinutes, written as one of:
//   H:MM          hours, a colon, two digits of minutes 00 to 59 ("1:30", "0:45")
//   Nh, NhM[m]    hours, "h", optionally minutes 0 to 59 with or without "m"
//                 ("2h", "1h30", "1h 30m", "1h5m")
//   Nm, Nmin      minutes ("90m", "45 min")
//   N.Dh, N,Dh    hours with one or two decimals, to the nearest minute
//                 ("1.5h", "0,25h", "1.33h" is 80 minutes)
// Letters in either case; blanks around the text and between a number and
// its unit are ignored. Anything else, a bare number included (hours or
// minutes?), is refused.
std::optional<int> readDuration(std::string_view text);

// "1 h 30 min", "2 h", "45 min", "0 min".
std::string durationText(int minutes);

}  // namespace brindlow
