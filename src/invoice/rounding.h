// How each work session's time is rounded before it is billed. The rule
// changes only what is billed and shown as billed, never a stored time.
//
//   RoundingRule r = parseRoundingRule("up 15").value();   // up to 15 min
//   billedSeconds(61, r) == 900;
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "error.h"

namespace brindlow::invoice {

struct RoundingRule {
  enum class Mode { None, Up, Nearest };
  Mode mode = Mode::None;
  int minutes = 0;  // one of kRoundingMinutes; 0 with Mode::None

  bool operator==(const RoundingRule&) const = default;
};

// The steps a session may be rounded to.
inline constexpr int kRoundingMinutes[] = {1, 5, 6, 10, 15, 30};

// Every rule on offer, "none" first: the settings' choices.
std::span<const RoundingRule> allRoundingRules();

// "none", "up N" or "nearest N" with N one of kRoundingMinutes; anything else
// is refused with a message that names the accepted texts.
Result<RoundingRule> parseRoundingRule(std::string_view text);
// The text parseRoundingRule reads back: "none", "up 15", "nearest 6".
std::string roundingRuleKey(const RoundingRule& r);
// What the user reads: "None (hours to 0.01)", "Each session up to 15 min",
// "Each session to the nearest 6 min".
std::string roundingRuleLabel(const RoundingRule& r);

// A session's elapsed whole seconds as billed under the rule. Nearest rounds
// half a step up (half away from zero); a session of no time stays at no time.
int64_t billedSeconds(int64_t elapsedSeconds, const RoundingRule& r);

}  // namespace brindlow::invoice
