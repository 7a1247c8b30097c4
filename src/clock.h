// A point in time as the program uses it: the wall-clock instant and, when
// the time was read from the clock, a steady-clock reading. Differences and
// order use the steady readings when both times have one, so that a clock
// step (NTP, a manual change) never bends a measured duration.
//
//   Time start = clock.now();
//   ...
//   int64_t ns = clock.now().nanosSince(start);
//
// All calendar work and formatting happens in the server's local zone (TZ).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace brindlow {

class Time {
 public:
  using WallClock = std::chrono::system_clock;
  using SteadyClock = std::chrono::steady_clock;

  // The zero time: the Unix epoch, without a steady reading.
  Time() = default;
  explicit Time(WallClock::time_point wall,
                std::optional<SteadyClock::time_point> steady = std::nullopt)
      : wall_(wall), steady_(steady) {}

  WallClock::time_point wall() const { return wall_; }
  bool hasSteady() const { return steady_.has_value(); }
  const std::optional<SteadyClock::time_point>& steady() const { return steady_; }

  // This time minus `earlier` in nanoseconds, on the steady clock when both
  // carry a reading, else on the wall clock; clamped to the int64 range.
  int64_t nanosSince(const Time& earlier) const;
  bool before(const Time& other) const { return nanosSince(other) < 0; }
  bool after(const Time& other) const { return nanosSince(other) > 0; }

  // Elapsed-time arithmetic: both readings move by the same amount.
  Time add(std::chrono::nanoseconds d) const;

  // The same local clock time `days` calendar days later (or earlier);
  // the result carries no steady reading.
  Time addCalendarDays(int64_t days) const;

 private:
  WallClock::time_point wall_{};
  std::optional<SteadyClock::time_point> steady_;
};

// The parts of a time in the server's local zone.
struct LocalTime {
  int year = 1970, month = 1, day = 1;  // month 1..12
  int hour = 0, minute = 0, second = 0;
  int64_t nanos = 0;        // fraction of the second
  int utcOffsetSeconds = 0;  // east of UTC is positive
};
LocalTime toLocal(const Time& t);

// The local wall-clock time with these parts; fields out of range are
// normalised the way mktime does. No steady reading.
Time fromLocal(int year, int month, int day, int hour, int minute, int second);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Time now() const = 0;
};

// The real clock: wall and steady readings taken together.
const Clock& systemClock();

// A clock that tests set and move by hand; it hands out times with steady
// readings, like the real one. Safe to use from several threads.
class ManualClock : public Clock {
 public:
  explicit ManualClock(Time start);
  Time now() const override;
  void set(Time t);
  void advance(std::chrono::nanoseconds d);

 private:
  std::atomic<int64_t> wallNanos_;
  std::atomic<int64_t> steadyNanos_;
};

}  // namespace brindlow
