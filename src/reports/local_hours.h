// The local times of many instants, such as the starts and ends of an
// export's sessions, at a fraction of the cost of toLocal for each: the
// zone's offset is looked up once for each hour of UTC and the rest is
// calendar arithmetic. An hour whose start and end disagree with that
// arithmetic (the clocks change in it, or the zone counts leap seconds)
// is left to toLocal, so every answer is toLocal's.
//
//   LocalHours local;
//   LocalTime start = local.of(session.start);
#pragma once

#include <cstdint>
#include <unordered_map>

#include "clock.h"

namespace brindlow::reports {

class LocalHours {
 public:
  LocalTime of(const Time& t);

 private:
  static constexpr int kUnsettled = INT32_MIN;  // an hour left to toLocal
  // The offset of each UTC hour seen, or kUnsettled.
  int offsetOf(int64_t hour);

  std::unordered_map<int64_t, int> offsets_;
};

}  // namespace brindlow::reports
