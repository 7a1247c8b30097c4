// The time lines of billed time as the store hands it out: one line per
// task in the order of the labels, each summing that task's sessions.
#include "invoice/invoice_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brindlow::invoice {
namespace {

using repository::BillableSession;
using repository::BillableTime;
using repository::TaskLabel;

BillableSession session(int64_t taskID, double minutes) {
  return {.ID = 0, .TaskID = taskID, .StartTime = {}, .DurationMinutes = minutes};
}

TEST(TimeLines, FollowTheLabelsAndSumEachTasksSessions) {
  struct Line {
    std::string description;
    int64_t tenThousandths;  // hours
  };
  struct Case {
    const char* name;
    BillableTime billed;
    RoundingRule rule;
    std::vector<Line> lines;
  };
  const Case kCases[] = {
      {"sessions interleaved, labels in the order first met",
       {{session(2, 30), session(1, 60), session(2, 90)}, {{2, "2 - Build"}, {1, "1 - Design"}}},
       {},
       {{"2 - Build", 20'000}, {"1 - Design", 10'000}}},
      {"each session rounded before its task sums it",
       {{session(1, 1), session(1, 14)}, {{1, "1 - Design"}}},
       {RoundingRule::Mode::Up, 15},
       {{"1 - Design", 5'000}}},
      // Not what a store hands out, but never a crash or lost time.
      {"a task without a label still bills, unlabelled, after the others",
       {{session(3, 60), session(1, 30)}, {{1, "1 - Design"}}},
       {},
       {{"1 - Design", 5'000}, {"", 10'000}}},
      {"a label without a session gives no line",
       {{session(1, 30)}, {{4, "4 - Idle"}, {1, "1 - Design"}}},
       {},
       {{"1 - Design", 5'000}}},
      {"nothing billed", {}, {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<InvoiceLine> got = timeLines(c.billed, exact::Decimal{100'0000}, c.rule);
    ASSERT_EQ(got.size(), c.lines.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].description, c.lines[i].description);
      EXPECT_EQ(got[i].quantity.tenThousandths, c.lines[i].tenThousandths);
      EXPECT_EQ(got[i].amount, exact::times(got[i].quantity, exact::Decimal{100'0000}));
    }
  }
}

}  // namespace
}  // namespace brindlow::invoice
