// Typed local dates and clock times as instants, on every night of the year:
// a clock time the zone skips (the spring-forward gap) is reported, one it
// passes twice (the fall-back overlap) is taken at its first occurrence.
//
//   LocalInstant at = resolveLocal({2025, 3, 30}, {2, 30});
//   at.kind == LocalInstant::Kind::Missing; at.gapStart == ClockTime{2, 0}
#pragma once

#include <string>
#include <string_view>

#include "clock.h"
#include "handlers/session_input.h"

namespace brindlow {

struct LocalInstant {
  enum class Kind {
    Exact,       // the clock time happens once on that date
    FirstOfTwo,  // it happens twice; `time` is the first
    Missing,     // the clocks skip it; `time` is unset
  };
  Kind kind = Kind::Exact;
  Time time;
  ClockTime gapStart;  // Missing: the clock time at which the clocks go forward
};

// The instant at which the local clock shows `t` on date `d` (in the zone
// of TZ, whole minutes).
LocalInstant resolveLocal(Date d, ClockTime t);

// The calendar day after `d`.
Date nextDay(Date d);

// The refusal of a clock time the clocks skip: "02:30 does not exist on
// 30-03-2025: the clocks go forward at 02:00."
std::string missingTimeMessage(Date d, ClockTime t, ClockTime gapStart);

// A typed date and clock time as an instant, or why it is none.
struct TypedTime {
  Time time;
  bool firstOfTwo = false;  // the clocks show it twice; `time` is the first
  std::string error;        // missingTimeMessage when the clocks skip it
};
TypedTime typedTime(Date d, ClockTime t);

// The typed end of a session that starts at clock time `start` on `date`:
// on that date, or on the next calendar day when it is before the start's
// clock time, each resolved in the local zone. An end equal to the start
// is the start itself. The date it falls on is `endDate`.
TypedTime typedEnd(Date date, ClockTime start, ClockTime end, Date* endDate = nullptr);

// Which occurrence of its local clock reading a time is: on the night the
// clocks go back, the readings of the repeated hour happen twice. Read from
// the instant, so a stored session needs no flag for it.
enum class Occurrence { Only, First, Second };
Occurrence occurrenceOf(const Time& t);

// " (first of two)", " (second of two)", or empty for Only: what follows a
// clock time shown to the user.
std::string occurrenceSuffix(Occurrence o);

// The notice for a clock time taken at its first occurrence: "The start
// 02:30 on 26-10-2025 happens twice: taken as 02:30 (first of two)."
std::string firstOfTwoNotice(std::string_view what, Date d, ClockTime t);

}  // namespace brindlow
