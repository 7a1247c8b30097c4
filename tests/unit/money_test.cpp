#include "money.h"

#include <gtest/gtest.h>

namespace brindlow {
namespace {

// Two decimals of the exact binary value, halves to even: what every
// screen and the invoice print.
TEST(MoneyTest, TwoDecimalsOfTheExactValue) {
  struct Case {
    double value;
    const char* expected;
  };
  constexpr Case kCases[] = {
      {0, "0.00"},          {12, "12.00"},        {1234.5, "1234.50"},
      {1000000, "1000000.00"}, {-250, "-250.00"}, {1e7, "10000000.00"},
      {1e15, "1000000000000000.00"},
      {-3.456, "-3.46"},    {1234567.891, "1234567.89"},
      {2.005, "2.00"},      {2.675, "2.67"},  // stored just below the half
      {0.125, "0.12"},      {0.375, "0.38"},  // exact halves go to even
      {1.0 / 3, "0.33"},    {100.0 / 3, "33.33"},
      {-0.001, "-0.00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(money(c.value), c.expected);
  }
}

}  // namespace
}  // namespace brindlow
