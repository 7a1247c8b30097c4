// The session form's date reader takes only dates the clock can hold: a
// four-digit year outside 1678..2261 would otherwise be stored as another
// date (the clock saturates at the ends of its 64-bit nanosecond range).
#include "handlers/session_input.h"

#include <gtest/gtest.h>

namespace brindlow {
namespace {

TEST(HardeningSessionDateTest, YearsTheClockCannotHoldAreInvalid) {
  struct Case {
    const char* text;
    bool valid;
  };
  constexpr Case kCases[] = {
      {"01-01-0000", false}, {"01-01-0001", false}, {"31-12-1677", false},
      {"01-01-1678", true},  {"14-03-2025", true},  {"31-12-2261", true},
      {"01-01-2262", false}, {"31-12-9999", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readDate(c.text).has_value(), c.valid);
  }
}

}  // namespace
}  // namespace brindlow
