#include "reports/local_days.h"

#include <algorithm>
#include <chrono>

namespace brindlow::reports {

LocalDays::LocalDays(CalendarDate first, int count) : first_(first), count_(count < 0 ? 0 : count) {
  for (int i = -1; i <= count_ + 1; ++i) starts_.push_back(startOfLocalDay(addDays(first_, i)).wall());
  for (std::size_t j = 0; j + 1 < starts_.size(); ++j) {
    const CalendarDate day = addDays(first_, static_cast<int64_t>(j) - 1);
    const Time from(starts_[j]);
    const Time lastInstant(starts_[j + 1] - std::chrono::nanoseconds(1));
    // One offset at both ends: no change of the clocks in between, so the
    // local time runs on evenly from the first date to the last.
    const LocalTime a = toLocal(from), b = toLocal(lastInstant);
    regular_.push_back(starts_[j] < starts_[j + 1] && localDateOf(from) == day && localDateOf(lastInstant) == day &&
                       a.utcOffsetSeconds == b.utcOffsetSeconds);
  }
}

std::optional<int> LocalDays::inRange(int64_t index) const {
  if (index < 0 || index >= count_) return std::nullopt;
  return static_cast<int>(index);
}

std::optional<int> LocalDays::indexOf(Time::WallClock::time_point wall) const {
  if (wall < starts_.front() || !(wall < starts_.back())) return std::nullopt;
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), wall);
  const auto j = static_cast<std::size_t>(after - starts_.begin()) - 1;
  if (regular_[j]) return inRange(static_cast<int64_t>(j) - 1);
  return inRange(dayNumber(localDateOf(Time(wall))) - dayNumber(first_));
}

}  // namespace brindlow::reports
