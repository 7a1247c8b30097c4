/*
 * Checks how the length of a session is rounded for billing and how a rounding rule is written as
 * text. Lengths are in seconds but the steps of a rule are in minutes, so a step of 5 is 300
 * seconds. One test runs a table through billedSeconds; the others take each listed rule to its
 * key and back, and try texts that must be refused.
 */
#include "invoice/rounding.h"

#include <gtest/gtest.h>

namespace brindlow::invoice {
namespace {

using Mode = RoundingRule::Mode;

struct BilledCase {
  RoundingRule rule;
  int64_t elapsed;
  int64_t billed;
};

TEST(BilledSeconds, RoundsEachSessionByItsRule) {
  // Up leaves exact multiples alone: 60 stays 60 and 61 becomes 120. Nearest turns at the middle
  // of a step: with 6 minutes, 539 seconds fall back to 360 and 540 rise to 720.
  const BilledCase cases[] = {
      {{Mode::None, 0}, 0, 0},
      {{Mode::None, 0}, 3599, 3599},
      {{Mode::Up, 1}, 1, 60},
      {{Mode::Up, 1}, 60, 60},
      {{Mode::Up, 1}, 61, 120},
      {{Mode::Up, 5}, 0, 0},  // no time stays no time
      {{Mode::Up, 6}, 6 * 60 + 1, 12 * 60},
      {{Mode::Up, 10}, 10 * 60, 10 * 60},
      {{Mode::Up, 15}, 1, 15 * 60},
      {{Mode::Up, 30}, 31 * 60, 60 * 60},
      {{Mode::Nearest, 1}, 29, 0},
      {{Mode::Nearest, 1}, 30, 60},  // half a step goes up
      {{Mode::Nearest, 5}, 2 * 60 + 29, 0},
      {{Mode::Nearest, 5}, 2 * 60 + 30, 5 * 60},
      {{Mode::Nearest, 6}, 9 * 60 - 1, 6 * 60},
      {{Mode::Nearest, 6}, 9 * 60, 12 * 60},
      {{Mode::Nearest, 15}, 7 * 60 + 29, 0},
      {{Mode::Nearest, 15}, 22 * 60 + 30, 30 * 60},
      {{Mode::Nearest, 30}, 100 * 3600 + 14 * 60, 100 * 3600},
      {{Mode::Nearest, 30}, 100 * 3600 + 15 * 60, 100 * 3600 + 30 * 60},
  };
  for (const BilledCase& c : cases) {
    EXPECT_EQ(billedSeconds(c.elapsed, c.rule), c.billed)
        << roundingRuleKey(c.rule) << " of " << c.elapsed << " s";
  }
}

TEST(RoundingRuleText, EveryRuleReadsBackFromItsKey) {
  // The fixed count keeps the loop below from passing on an empty or shortened list.
  ASSERT_EQ(allRoundingRules().size(), 13u);
  EXPECT_EQ(allRoundingRules().front(), RoundingRule{});
  for (const RoundingRule& r : allRoundingRules()) {
    Result<RoundingRule> back = parseRoundingRule(roundingRuleKey(r));
    ASSERT_TRUE(back.ok()) << roundingRuleKey(r);
    EXPECT_EQ(back.value(), r);
  }
  EXPECT_EQ(roundingRuleLabel({Mode::Up, 15}), "Each session up to 15 min");
  EXPECT_EQ(roundingRuleLabel({}), "None (hours to 0.01)");
}

TEST(RoundingRuleText, RefusesOtherTexts) {
  // Matching is exact: letter case, the number of spaces and the steps on offer all count.
  for (const char* text : {"", "up", "up 7", "nearest 0", "down 15", "UP 15", "up  15", "up 15 ",
                           "nearest 60", "none "}) {
    EXPECT_FALSE(parseRoundingRule(text).ok()) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace brindlow::invoice
