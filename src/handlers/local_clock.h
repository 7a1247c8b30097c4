// Typed local dates and clock times as instants, on every night of the year:
// a clock time the zone skips (the spring-forward gap) is reported, one it
// passes twice (the fall-back overlap) is taken at its first occurrence.
//
//   LocalInstant at = resolveLocal({2025, 3, 30}, {2, 30});
//   at.kind == LocalInstant::Kind::Missing; at.gapStart == ClockTime{2, 0}
#pragma once

#include <string>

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

}  // namespace brindlow
