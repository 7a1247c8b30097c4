/*
 * Turns rounding rules into texts and back, and applies a rule to a session's seconds. One
 * compile-time table holds the rules on offer, and parsing compares the input with the key
 * generated for each entry, so the accepted texts follow the table and the key function. The
 * billing arithmetic does not consult the table and takes whatever step the rule carries.
 */
#include "invoice/rounding.h"

#include <fmt/format.h>

#include <array>

namespace brindlow::invoice {

namespace {

constexpr std::size_t kStepCount = std::size(kRoundingMinutes);

// Slot 0 keeps its default value, which is the "none" rule; filling starts at 1, so the size must
// stay one plus two entries per step.
constexpr std::array<RoundingRule, 1 + 2 * kStepCount> makeRules() {
  std::array<RoundingRule, 1 + 2 * kStepCount> rules{};
  std::size_t i = 1;
  for (int m : kRoundingMinutes) rules[i++] = {RoundingRule::Mode::Up, m};
  for (int m : kRoundingMinutes) rules[i++] = {RoundingRule::Mode::Nearest, m};
  return rules;
}

constexpr auto kRules = makeRules();

}  // namespace

std::span<const RoundingRule> allRoundingRules() { return kRules; }

Result<RoundingRule> parseRoundingRule(std::string_view text) {
  for (const RoundingRule& r : kRules) {
    if (roundingRuleKey(r) == text) return r;
  }
  return Error::New(fmt::format(
      "rounding must be \"none\", \"up N\" or \"nearest N\" with N one of 1, 5, 6, 10, 15, "
      "30; got \"{}\"",
      text));
}

std::string roundingRuleKey(const RoundingRule& r) {
  switch (r.mode) {
    case RoundingRule::Mode::Up:
      return fmt::format("up {}", r.minutes);
    case RoundingRule::Mode::Nearest:
      return fmt::format("nearest {}", r.minutes);
    case RoundingRule::Mode::None:
      break;
  }
  return "none";
}

std::string roundingRuleLabel(const RoundingRule& r) {
  switch (r.mode) {
    case RoundingRule::Mode::Up:
      return fmt::format("Each session up to {} min", r.minutes);
    case RoundingRule::Mode::Nearest:
      return fmt::format("Each session to the nearest {} min", r.minutes);
    case RoundingRule::Mode::None:
      break;
  }
  return "None (hours to 0.01)";
}

int64_t billedSeconds(int64_t elapsedSeconds, const RoundingRule& r) {
  if (r.mode == RoundingRule::Mode::None || r.minutes <= 0 || elapsedSeconds <= 0) {
    return elapsedSeconds;
  }
  const int64_t step = int64_t{r.minutes} * 60;
  const int64_t whole = elapsedSeconds / step;
  const int64_t rest = elapsedSeconds % step;
  if (rest == 0) return elapsedSeconds;
  if (r.mode == RoundingRule::Mode::Up) return (whole + 1) * step;
  // Doubling the rest avoids a fraction: with a 360-second step, 540 leaves 180 and goes up to
  // 720, while 539 leaves 179 and goes down to 360.
  return (2 * rest >= step ? whole + 1 : whole) * step;
}

}  // namespace brindlow::invoice
