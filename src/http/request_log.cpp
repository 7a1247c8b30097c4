/*
 * Times a handler and logs one line once it has returned; formatSpan does its arithmetic on whole
 * milliseconds, after rounding.
 */
#include "http/request_log.h"

#include <cstdint>
#include <fmt/format.h>

namespace brindlow::http {

std::string formatSpan(std::chrono::nanoseconds span) {
  const int64_t ns = span.count();
  // The magnitude as unsigned, so that the most negative span has one too.
  const uint64_t magnitude = ns < 0 ? 0 - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);
  // Rounds by the remainder: 1'499'999 ns gives 1 ms, 1'500'000 gives 2, and 499'999 ends as "0s"
  // without a sign.
  const uint64_t ms = magnitude / 1'000'000 + (magnitude % 1'000'000 >= 500'000 ? 1 : 0);
  if (ms == 0) return "0s";
  const std::string_view sign = ns < 0 ? "-" : "";
  if (ms < 1000) return fmt::format("{}{}ms", sign, ms);

  const uint64_t hours = ms / 3'600'000;
  const uint64_t minutes = ms / 60'000 % 60;
  const uint64_t seconds = ms / 1000 % 60;
  const uint64_t millis = ms % 1000;
  std::string out(sign);
  if (hours > 0) out += fmt::format("{}h", hours);
  if (hours > 0 || minutes > 0) out += fmt::format("{}m", minutes);
  out += fmt::format("{}", seconds);
  if (millis > 0) {
    // Padding keeps the place value: 40 ms becomes "040", then "04", so 3'723'040 ms reads
    // "1h2m3.04s". A nonzero digit always stops the trimming.
    std::string fraction = fmt::format("{:03}", millis);
    while (fraction.back() == '0') fraction.pop_back();
    out += "." + fraction;
  }
  out += 's';
  return out;
}

Handler logging(Handler next, const Logger& info, const Clock& clock) {
  // The clock is held by reference and must outlive the returned handler. If `next` throws, no
  // line is written.
  return [next = std::move(next), info, &clock](Response& resp, Request& req) {
    const Time start = clock.now();
    next(resp, req);
    const auto span = std::chrono::nanoseconds(clock.now().nanosSince(start));
    info.log(fmt::format("{} {} {}", req.method, printable(req.path), formatSpan(span)));
  };
}

}  // namespace brindlow::http
