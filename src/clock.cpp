#include "clock.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace brindlow {
namespace {

int64_t clampToInt64(__int128 v) {
  constexpr __int128 lo = std::numeric_limits<int64_t>::min();
  constexpr __int128 hi = std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(v < lo ? lo : (v > hi ? hi : v));
}

// The wall-clock time `seconds` after the epoch, held at the ends of what
// the clock's nanoseconds can hold (years 1677 to 2262).
Time::WallClock::time_point wallFromSeconds(std::time_t seconds) {
  using Wall = Time::WallClock;
  const __int128 ticks = static_cast<__int128>(seconds) * Wall::period::den / Wall::period::num;
  return Wall::time_point(Wall::duration(clampToInt64(ticks)));
}

// A local date and clock time as given to mktime, not normalised.
struct LocalFields {
  int year, month, day, hour, minute, second;
  friend bool operator==(const LocalFields&, const LocalFields&) = default;
};

struct LocalFieldsHash {
  std::size_t operator()(const LocalFields& f) const {
    std::size_t h = 0;
    for (const int v : {f.year, f.month, f.day, f.hour, f.minute, f.second}) {
      h = (h ^ static_cast<std::size_t>(static_cast<unsigned>(v))) * 0x100000001b3ULL;
    }
    return h;
  }
};

// localtime_r takes the C library's zone lock, which every request thread
// shares, and a screen shows the same times request after request; mktime
// also looks up the zone's file on every call, a system call. So each
// thread keeps the conversions it made lately, both ways. The C library
// reads the zone again only when TZ changes (to another text), and so do
// these.
struct LocalSeconds {
  std::string tz;  // TZ as it was when these were converted; unset is ""
  std::unordered_map<std::time_t, LocalTime> bySecond;
  std::unordered_map<LocalFields, std::time_t, LocalFieldsHash> byFields;
};
constexpr std::size_t kLocalSecondsKept = 4096;
thread_local LocalSeconds localSeconds;

// This thread's conversions, emptied when TZ has changed since they were made.
LocalSeconds& conversionsKept() {
  LocalSeconds& kept = localSeconds;
  const char* tz = std::getenv("TZ");
  const std::string_view zone = tz == nullptr ? std::string_view() : std::string_view(tz);
  if (zone != kept.tz) {
    kept.tz = zone;
    kept.bySecond.clear();
    kept.byFields.clear();
  }
  return kept;
}

LocalTime localSecond(std::time_t seconds) {
  LocalSeconds& kept = conversionsKept();
  if (auto hit = kept.bySecond.find(seconds); hit != kept.bySecond.end()) return hit->second;
  std::tm tm{};
  localtime_r(&seconds, &tm);
  const LocalTime l{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                    tm.tm_sec,         0,              static_cast<int>(tm.tm_gmtoff)};
  if (kept.bySecond.size() >= kLocalSecondsKept) kept.bySecond.clear();
  kept.bySecond.emplace(seconds, l);
  return l;
}

class SystemClock final : public Clock {
 public:
  Time now() const override {
    return Time(Time::WallClock::now(), Time::SteadyClock::now());
  }
};

}  // namespace

int64_t Time::nanosSince(const Time& earlier) const {
  if (steady_ && earlier.steady_) {
    return clampToInt64(static_cast<__int128>(steady_->time_since_epoch().count()) -
                        earlier.steady_->time_since_epoch().count());
  }
  using std::chrono::duration_cast;
  using std::chrono::nanoseconds;
  return clampToInt64(
      static_cast<__int128>(duration_cast<nanoseconds>(wall_.time_since_epoch()).count()) -
      duration_cast<nanoseconds>(earlier.wall_.time_since_epoch()).count());
}

// Both readings saturate at the ends of their range instead of wrapping.
Time Time::add(std::chrono::nanoseconds d) const {
  static_assert(std::is_same_v<WallClock::duration, std::chrono::nanoseconds> &&
                std::is_same_v<SteadyClock::duration, std::chrono::nanoseconds>);
  Time t = *this;
  t.wall_ = WallClock::time_point(WallClock::duration(
      clampToInt64(static_cast<__int128>(wall_.time_since_epoch().count()) + d.count())));
  if (t.steady_) {
    t.steady_ = SteadyClock::time_point(SteadyClock::duration(
        clampToInt64(static_cast<__int128>(steady_->time_since_epoch().count()) + d.count())));
  }
  return t;
}

Time Time::addCalendarDays(int64_t days) const {
  // Beyond about 550 years the result is past the clock's range anyway and
  // saturates there; the limit keeps the day count within an int for mktime.
  constexpr int64_t kMaxDays = 200'000;
  days = std::clamp(days, -kMaxDays, kMaxDays);
  LocalTime l = toLocal(*this);
  Time moved = fromLocal(l.year, l.month, l.day + static_cast<int>(days), l.hour, l.minute, l.second);
  return moved.add(std::chrono::nanoseconds(l.nanos));
}

LocalTime toLocal(const Time& t) {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(t.wall().time_since_epoch()).count();
  int64_t secs = ns / 1'000'000'000;
  int64_t frac = ns % 1'000'000'000;
  if (frac < 0) {
    frac += 1'000'000'000;
    secs -= 1;
  }
  LocalTime l = localSecond(static_cast<std::time_t>(secs));
  l.nanos = frac;
  return l;
}

Time fromLocal(int year, int month, int day, int hour, int minute, int second) {
  LocalSeconds& kept = conversionsKept();
  const LocalFields fields{year, month, day, hour, minute, second};
  if (auto hit = kept.byFields.find(fields); hit != kept.byFields.end()) return Time(wallFromSeconds(hit->second));
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;  // let the zone's rules decide
  const std::time_t tt = std::mktime(&tm);
  if (kept.byFields.size() >= kLocalSecondsKept) kept.byFields.clear();
  kept.byFields.emplace(fields, tt);
  return Time(wallFromSeconds(tt));
}

const Clock& systemClock() {
  static const SystemClock clock;
  return clock;
}

ManualClock::ManualClock(Time start)
    : wallNanos_(std::chrono::duration_cast<std::chrono::nanoseconds>(start.wall().time_since_epoch()).count()),
      steadyNanos_(1'000'000'000'000) {}

Time ManualClock::now() const {
  return Time(Time::WallClock::time_point(std::chrono::duration_cast<Time::WallClock::duration>(
                  std::chrono::nanoseconds(wallNanos_.load()))),
              Time::SteadyClock::time_point(std::chrono::duration_cast<Time::SteadyClock::duration>(
                  std::chrono::nanoseconds(steadyNanos_.load()))));
}

void ManualClock::set(Time t) {
  const int64_t target =
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.wall().time_since_epoch()).count();
  const int64_t delta = target - wallNanos_.exchange(target);
  steadyNanos_ += delta;
}

void ManualClock::advance(std::chrono::nanoseconds d) {
  wallNanos_ += d.count();
  steadyNanos_ += d.count();
}

}  // namespace brindlow
