// How long a session lasted, as both stores record it.
#pragma once

#include <cstdint>

#include "clock.h"

namespace brindlow::repository {

// Whole minutes plus the rest as a fraction (a long session keeps its
// nanoseconds instead of losing them in one large division), on the steady
// clock when both times have a reading, so a clock step never bends a
// timed session.
inline double durationMinutes(const Time& start, const Time& end) {
  constexpr int64_t kNanosPerMinute = 60'000'000'000;
  const int64_t d = end.nanosSince(start);
  const int64_t whole = d / kNanosPerMinute;
  const int64_t rest = d % kNanosPerMinute;
  return static_cast<double>(whole) + static_cast<double>(rest) / static_cast<double>(kNanosPerMinute);
}

}  // namespace brindlow::repository
