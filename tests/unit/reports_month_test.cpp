// The month summary against sessions at the ends of months and on the
// night the clocks go back.
#include "reports/month.h"

#include <gtest/gtest.h>

#include <vector>

#include "reports_fixture.h"

namespace brindlow::reports {
namespace {

using exact::dec;
using exact::Ore;
using testing::InZone;
using testing::local;
using testing::session;
using testing::Work;

// Checks how buildMonthSummary picks, groups and totals one fixed set of sessions around October
// 2025. A session counts whole in the month its local start falls in, even when it ends in the
// next. The first test follows the figures from assignment to company to month; the next two reuse
// the sessions with a company filter, other months and a rounding rule. The last covers stepping
// between months and their text form.
const Work kDesign{2, "nólsoy", 20, "Web shop", 201, "1 - Design", "950"};
const Work kBuild{2, "nólsoy", 20, "Web shop", 202, "2 - Build", "950"};
const Work kSupport{2, "nólsoy", 21, "Support", 211, "1 - Calls", "700"};
const Work kAudit{1, "Argir", 10, "Audit", 101, "1 - Books", "600"};

// Call this with an InZone alive, since local depends on TZ. Four of the six sessions are
// October's: 4 h, 40 minutes, 2 h and 20 minutes, 7 h together.
std::vector<ReportSession> octoberSessions() {
  return {
      // Starts on 30 September: not October's.
      session(kDesign, local(2025, 9, 30, 23, 0), local(2025, 10, 1, 1, 0)),
      // 26 October, 01:00 CEST to 04:00 CET: four hours, billed.
      session(kDesign, local(2025, 10, 26, 1, 0), local(2025, 10, 26, 4, 0), "2025-11-01_1"),
      // 40 minutes of building on the first of the month.
      session(kBuild, local(2025, 10, 1, 0, 30), local(2025, 10, 1, 1, 10)),
      // 31 October into November: October's, whole.
      session(kSupport, local(2025, 10, 31, 23, 0), local(2025, 11, 1, 1, 0)),
      session(kAudit, local(2025, 10, 15, 9, 0), local(2025, 10, 15, 9, 20)),
      // November's.
      session(kAudit, local(2025, 11, 1, 9, 0), local(2025, 11, 1, 10, 0)),
  };
}

TEST(MonthSummary, OctoberByCompanyAndAssignment) {
  InZone zone("Europe/Copenhagen");
  const auto sessions = octoberSessions();
  // A companyID of 0 takes in all companies, and the empty rule leaves the times unrounded.
  const MonthSummary m = buildMonthSummary(sessions, {.month = {2025, 10}, .companyID = 0, .rule = {}});

  EXPECT_EQ(m.firstDay, (CalendarDate{2025, 10, 1}));
  EXPECT_EQ(m.lastDay, (CalendarDate{2025, 10, 31}));
  EXPECT_EQ(m.previous, (YearMonth{2025, 9}));
  EXPECT_EQ(m.next, (YearMonth{2025, 11}));
  // 1 October 00:00 CEST to 1 November 00:00 CET: 31 days and an hour.
  EXPECT_EQ(m.to.nanosSince(m.from), (31 * 24 + 1) * 3600LL * 1'000'000'000);

  // Companies and assignments by name, whatever the case.
  ASSERT_EQ(m.companies.size(), 2u);
  const MonthCompany& argir = m.companies[0];
  const MonthCompany& nolsoy = m.companies[1];
  EXPECT_EQ(argir.companyName, "Argir");
  ASSERT_EQ(argir.assignments.size(), 1u);
  EXPECT_EQ(argir.hours.unbilled, dec("0.33"));
  // Amounts are in hundredths: 0.33 × 600 = 198.00 is 19800.
  EXPECT_EQ(argir.charge.amount, (Ore{19800}));  // 0.33 × 600

  ASSERT_EQ(nolsoy.assignments.size(), 2u);
  // Support comes first by its name, although its ID is the higher and its session stands later in
  // the input.
  const MonthAssignment& support = nolsoy.assignments[0];
  const MonthAssignment& webShop = nolsoy.assignments[1];
  EXPECT_EQ(support.assignmentName, "Support");
  EXPECT_EQ(support.hours.unbilled, dec("2"));
  EXPECT_EQ(support.charge.unbilledAmount, (Ore{140000}));
  EXPECT_EQ(webShop.assignmentName, "Web shop");
  // Hours split by invoice number: the night of the 26th has one and is billed, the 40 minutes of
  // building have none. Both tasks fall under the one assignment.
  EXPECT_EQ(webShop.hours.billed, dec("4"));
  EXPECT_EQ(webShop.hours.unbilled, dec("0.67"));
  EXPECT_EQ(webShop.charge.billedAmount, (Ore{380000}));
  EXPECT_EQ(webShop.charge.unbilledAmount, (Ore{63650}));  // 0.67 × 950
  EXPECT_EQ(webShop.charge.amount, (Ore{443650}));

  // Every total is the sum of what is printed above it.
  EXPECT_EQ(nolsoy.charge.amount, support.charge.amount + webShop.charge.amount);
  // 2 + 4 + 0.67; Argir's 0.33 brings the month to 7.
  EXPECT_EQ(nolsoy.hours.hours(), dec("6.67"));
  EXPECT_EQ(m.hours.hours(), dec("7"));
  EXPECT_EQ(m.charge.amount, argir.charge.amount + nolsoy.charge.amount);
  EXPECT_EQ(m.charge.billedAmount, (Ore{380000}));
  // The month's amount is 4436.50 + 1400.00 + 198.00 = 6034.50, which leaves 2234.50 unbilled.
  EXPECT_EQ(m.charge.unbilledAmount, m.charge.amount + Ore{-380000});
}

TEST(MonthSummary, CompanyFilterAndEmptyMonths) {
  InZone zone("Europe/Copenhagen");
  const auto sessions = octoberSessions();
  const MonthSummary one = buildMonthSummary(sessions, {.month = {2025, 10}, .companyID = 1, .rule = {}});
  ASSERT_EQ(one.companies.size(), 1u);
  EXPECT_EQ(one.companies[0].companyName, "Argir");
  // The month's total follows the filter too: 0.33 rather than the 7 h of all companies.
  EXPECT_EQ(one.hours.hours(), dec("0.33"));

  const MonthSummary september = buildMonthSummary(sessions, {.month = {2025, 9}, .companyID = 0, .rule = {}});
  ASSERT_EQ(september.companies.size(), 1u);
  // The session from 23:00 on 30 September to 01:00 counts here with both its hours, the one after
  // midnight included.
  EXPECT_EQ(september.hours.hours(), dec("2"));

  const MonthSummary empty = buildMonthSummary(sessions, {.month = {2024, 2}, .companyID = 0, .rule = {}});
  EXPECT_TRUE(empty.companies.empty());
  // The dates are filled in even when no session matches, and February 2024 has its leap day.
  EXPECT_EQ(empty.lastDay, (CalendarDate{2024, 2, 29}));
}

TEST(MonthSummary, RoundingRuleAppliesPerSession) {
  InZone zone("Europe/Copenhagen");
  const auto sessions = octoberSessions();
  const MonthSummary m = buildMonthSummary(
      sessions, {.month = {2025, 10}, .companyID = 1, .rule = invoice::parseRoundingRule("up 30").value()});
  // 20 minutes bill as 30; the hours shown stay the real ones.
  EXPECT_EQ(m.charge.hours, dec("0.5"));
  // 0.5 × 600 = 300.00, where the same session without a rule comes to 198.00.
  EXPECT_EQ(m.charge.amount, (Ore{30000}));
  EXPECT_EQ(m.hours.hours(), dec("0.33"));
}

// Stepping carries the year at both ends, December to January and back.
TEST(YearMonth, StepsAndTexts) {
  EXPECT_EQ(previousMonth({2026, 1}), (YearMonth{2025, 12}));
  EXPECT_EQ(nextMonth({2025, 12}), (YearMonth{2026, 1}));
  EXPECT_EQ(nextMonth({2025, 3}), (YearMonth{2025, 4}));
  EXPECT_EQ(previousMonth({2025, 3}), (YearMonth{2025, 2}));
  EXPECT_EQ(yearMonthText({2025, 3}), "2025-03");
  EXPECT_EQ(parseYearMonth("2025-03"), (YearMonth{2025, 3}));
  // Only four digits, a hyphen and a two-digit month from 01 to 12 are taken. A full date is
  // refused rather than cut down to its month.
  for (const char* bad : {"2025-13", "2025-3", "2025-03-01", "", "abcd-ef", "2025-00"}) {
    EXPECT_FALSE(parseYearMonth(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace brindlow::reports
