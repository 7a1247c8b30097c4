// The week grid against sessions that cross midnight, the nights the
// clocks change in Copenhagen (30 March and 26 October 2025) and the ends
// of weeks and years.
#include "reports/week.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "reports_fixture.h"

namespace brindlow::reports {
namespace {

using exact::dec;
using testing::InZone;
using testing::local;
using testing::session;
using testing::unixTime;
using testing::Work;

const Work kDesign{2, "Nólsoy", 20, "Web shop", 201, "1 - Design", "950"};
const Work kBuild{2, "Nólsoy", 20, "Web shop", 202, "2 - Build", "950"};
const Work kAudit{1, "Argir", 10, "Audit", 101, "1 - Books", "600"};

invoice::RoundingRule rule(const char* text) { return invoice::parseRoundingRule(text).value(); }

// A row as the test writes it: the task, then each day's billed and
// unbilled hours, Monday first, as "billed/unbilled" ("" for none).
struct ExpectedRow {
  const char* task;
  std::array<const char*, 7> days;
};

std::string cellText(const HourSplit& h) {
  if (h.isZero()) return "";
  return exact::print(h.billed) + "/" + exact::print(h.unbilled);
}

void expectRows(const WeekGrid& g, const std::vector<ExpectedRow>& rows) {
  ASSERT_EQ(g.rows.size(), rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(rows[r].task);
    EXPECT_EQ(g.rows[r].taskLabel, rows[r].task);
    for (std::size_t d = 0; d < 7; ++d) EXPECT_EQ(cellText(g.rows[r].days[d]), rows[r].days[d]) << "day " << d;
  }
}

// The grid's totals are the sums of its cells, whatever the cells hold.
void expectTotalsAddUp(const WeekGrid& g) {
  HourSplit all;
  Charge charge;
  std::array<HourSplit, 7> columns{};
  for (const WeekRow& row : g.rows) {
    HourSplit rowTotal;
    for (std::size_t d = 0; d < 7; ++d) {
      rowTotal += row.days[d];
      columns[d] += row.days[d];
    }
    EXPECT_EQ(row.total, rowTotal) << row.taskLabel;
    EXPECT_EQ(row.charge.amount, row.charge.billedAmount + row.charge.unbilledAmount) << row.taskLabel;
    all += row.total;
    charge += row.charge;
  }
  EXPECT_EQ(g.dayTotals, columns);
  EXPECT_EQ(g.total, all);
  EXPECT_EQ(g.charge, charge);
}

// Week 13 of 2025, which ends on the night the clocks go forward.
std::vector<ReportSession> springWeek() {
  return {
      // Saturday 23:00 to Sunday 01:00: all on Saturday.
      session(kDesign, local(2025, 3, 29, 23, 0), local(2025, 3, 30, 1, 0)),
      // Sunday 01:00 CET to 04:00 CEST: two real hours, billed already.
      session(kDesign, local(2025, 3, 30, 1, 0), local(2025, 3, 30, 4, 0), "2025-04-01_1"),
      // Sunday 23:30 into Monday of the next week: on Sunday.
      session(kBuild, local(2025, 3, 30, 23, 30), local(2025, 3, 31, 0, 30)),
      // Monday of the next week, and the Sunday before this week that ends in it.
      session(kBuild, local(2025, 3, 31, 9, 0), local(2025, 3, 31, 10, 0)),
      session(kDesign, local(2025, 3, 23, 23, 0), local(2025, 3, 24, 1, 0)),
      // Tuesday, 20 minutes, another company (sorted first).
      session(kAudit, local(2025, 3, 25, 9, 0), local(2025, 3, 25, 9, 20)),
  };
}

TEST(WeekGrid, SpringForwardWeek) {
  InZone zone("Europe/Copenhagen");
  const auto sessions = springWeek();
  const WeekGrid g = buildWeekGrid(sessions, {.date = {2025, 3, 27}, .companyID = 0, .rule = rule("up 15")});

  EXPECT_EQ(g.isoWeek, (IsoWeek{2025, 13}));
  EXPECT_EQ(g.days.front(), (CalendarDate{2025, 3, 24}));
  EXPECT_EQ(g.days.back(), (CalendarDate{2025, 3, 30}));
  EXPECT_EQ(g.previousMonday, (CalendarDate{2025, 3, 17}));
  EXPECT_EQ(g.nextMonday, (CalendarDate{2025, 3, 31}));
  // Monday 00:00 CET to the next Monday 00:00 CEST: a week one hour short.
  EXPECT_EQ(g.to.nanosSince(g.from), (7 * 24 - 1) * 3600LL * 1'000'000'000);

  expectRows(g, {
                    {"1 - Books", {"", "0.00/0.33", "", "", "", "", ""}},
                    {"1 - Design", {"", "", "", "", "", "0.00/2.00", "2.00/0.00"}},
                    {"2 - Build", {"", "", "", "", "", "", "0.00/1.00"}},
                });
  EXPECT_EQ(g.rows[0].companyName, "Argir");
  EXPECT_EQ(g.rows[1].assignmentName, "Web shop");
  EXPECT_EQ(g.dayTotals[6].hours(), dec("3"));
  EXPECT_EQ(g.total.hours(), dec("5.33"));
  EXPECT_EQ(g.total.billed, dec("2"));

  // 20 minutes up to 30 bill 0.50 h at 600; Design's two parts 2 h each at 950.
  EXPECT_EQ(g.rows[0].charge.hours, dec("0.5"));
  EXPECT_EQ(g.rows[0].charge.amount, (exact::Ore{30000}));
  EXPECT_EQ(g.rows[1].charge.billedAmount, (exact::Ore{190000}));
  EXPECT_EQ(g.rows[1].charge.unbilledAmount, (exact::Ore{190000}));
  EXPECT_EQ(g.rows[1].rate, dec("950"));
  EXPECT_EQ(g.charge.hours, dec("5.5"));
  EXPECT_EQ(g.charge.amount, (exact::Ore{505000}));
  EXPECT_EQ(g.charge.billedAmount, (exact::Ore{190000}));
  expectTotalsAddUp(g);
}

TEST(WeekGrid, CompanyFilterKeepsOneCompany) {
  InZone zone("Europe/Copenhagen");
  const auto sessions = springWeek();
  const WeekGrid g = buildWeekGrid(sessions, {.date = {2025, 3, 30}, .companyID = 2, .rule = {}});
  expectRows(g, {
                    {"1 - Design", {"", "", "", "", "", "0.00/2.00", "2.00/0.00"}},
                    {"2 - Build", {"", "", "", "", "", "", "0.00/1.00"}},
                });
  EXPECT_EQ(g.total.hours(), dec("5"));
  expectTotalsAddUp(g);
}

TEST(WeekGrid, FallBackNightCountsItsTrueLength) {
  InZone zone("Europe/Copenhagen");
  const std::vector<ReportSession> sessions = {
      // 01:00 CEST to 04:00 CET on 26 October: four real hours.
      session(kDesign, local(2025, 10, 26, 1, 0), local(2025, 10, 26, 4, 0)),
      // The second 02:30 (CET, 01:30 UTC) to 03:00 CET: half an hour.
      session(kBuild, unixTime(1761442200), unixTime(1761444000)),
      // The first 02:30 (CEST, 00:30 UTC) to the second (CET): one hour.
      session(kBuild, unixTime(1761438600), unixTime(1761442200)),
  };
  const WeekGrid g = buildWeekGrid(sessions, {.date = {2025, 10, 26}, .companyID = 0, .rule = {}});
  EXPECT_EQ(g.isoWeek, (IsoWeek{2025, 43}));
  // A week one hour long.
  EXPECT_EQ(g.to.nanosSince(g.from), (7 * 24 + 1) * 3600LL * 1'000'000'000);
  expectRows(g, {
                    {"1 - Design", {"", "", "", "", "", "", "0.00/4.00"}},
                    {"2 - Build", {"", "", "", "", "", "", "0.00/1.50"}},
                });
  EXPECT_EQ(g.charge.amount, (exact::Ore{522500}));  // 5.5 h × 950
  expectTotalsAddUp(g);
}

TEST(WeekGrid, WeeksAtTheEndsOfYears) {
  InZone zone("Europe/Copenhagen");
  const std::vector<ReportSession> sessions = {
      // Sunday 28 December 2025: week 52 of 2025.
      session(kAudit, local(2025, 12, 28, 10, 0), local(2025, 12, 28, 11, 0)),
      // New Year's Eve into 2026: Wednesday of week 1 of 2026.
      session(kAudit, local(2025, 12, 31, 22, 0), local(2026, 1, 1, 2, 0)),
      // Thursday 31 December 2026 into Friday 1 January 2027: week 53 of 2026.
      session(kDesign, local(2026, 12, 31, 23, 0), local(2027, 1, 1, 1, 0)),
      session(kDesign, local(2027, 1, 1, 10, 0), local(2027, 1, 1, 12, 15)),
      // Monday 4 January 2027: week 1 of 2027.
      session(kDesign, local(2027, 1, 4, 8, 0), local(2027, 1, 4, 9, 0)),
  };
  struct Case {
    CalendarDate date;
    IsoWeek week;
    CalendarDate monday;
    std::vector<ExpectedRow> rows;
  };
  const Case kCases[] = {
      {{2025, 12, 28}, {2025, 52}, {2025, 12, 22}, {{"1 - Books", {"", "", "", "", "", "", "0.00/1.00"}}}},
      {{2026, 1, 1}, {2026, 1}, {2025, 12, 29}, {{"1 - Books", {"", "", "0.00/4.00", "", "", "", ""}}}},
      {{2027, 1, 1}, {2026, 53}, {2026, 12, 28}, {{"1 - Design", {"", "", "", "0.00/2.00", "0.00/2.25", "", ""}}}},
      {{2027, 1, 10}, {2027, 1}, {2027, 1, 4}, {{"1 - Design", {"0.00/1.00", "", "", "", "", "", ""}}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(isoDateText(c.date));
    const WeekGrid g = buildWeekGrid(sessions, {.date = c.date, .companyID = 0, .rule = {}});
    EXPECT_EQ(g.isoWeek, c.week);
    EXPECT_EQ(g.days.front(), c.monday);
    expectRows(g, c.rows);
    expectTotalsAddUp(g);
  }
}

TEST(WeekGrid, RowAmountRoundsTheSummedTimeOnce) {
  InZone zone("Europe/Copenhagen");
  // Two 20-minute sessions of one task on two days.
  const std::vector<ReportSession> sessions = {
      session(kDesign, local(2025, 3, 24, 9, 0), local(2025, 3, 24, 9, 20)),
      session(kDesign, local(2025, 3, 25, 9, 0), local(2025, 3, 25, 9, 20)),
  };
  struct Case {
    const char* rule;
    const char* chargeHours;
    exact::Ore amount;
  };
  constexpr Case kCases[] = {
      // 40 minutes are 0.67 h (not 0.33 + 0.33): 636.50.
      {"none", "0.67", {63650}},
      // Each session first goes up to 30 minutes: 1 h.
      {"up 15", "1", {95000}},
      // Each to the nearest 15 minutes (20 → 15): 0.5 h.
      {"nearest 15", "0.5", {47500}},
      {"up 1", "0.67", {63650}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rule);
    const WeekGrid g = buildWeekGrid(sessions, {.date = {2025, 3, 24}, .companyID = 0, .rule = rule(c.rule)});
    ASSERT_EQ(g.rows.size(), 1u);
    // The cells show the real time, whatever the rule.
    EXPECT_EQ(g.rows[0].total.hours(), dec("0.66"));
    EXPECT_EQ(g.rows[0].charge.hours, dec(c.chargeHours));
    EXPECT_EQ(g.rows[0].charge.amount, c.amount);
    EXPECT_EQ(g.charge.amount, c.amount);
  }
}

TEST(WeekGrid, EachInvoiceBilledItsOwnLine) {
  InZone zone("Europe/Copenhagen");
  // 20 minutes on each of two invoices and 20 unbilled: three lines of
  // 0.33 h, as the invoices printed them, not one of 1.00 h.
  const std::vector<ReportSession> sessions = {
      session(kDesign, local(2025, 3, 24, 9, 0), local(2025, 3, 24, 9, 20), "A-1"),
      session(kDesign, local(2025, 3, 24, 10, 0), local(2025, 3, 24, 10, 20), "A-2"),
      session(kDesign, local(2025, 3, 24, 11, 0), local(2025, 3, 24, 11, 20)),
  };
  const WeekGrid g = buildWeekGrid(sessions, {.date = {2025, 3, 24}, .companyID = 0, .rule = {}});
  ASSERT_EQ(g.rows.size(), 1u);
  EXPECT_EQ(g.rows[0].charge.hours, dec("0.99"));
  EXPECT_EQ(g.rows[0].charge.billedAmount, (exact::Ore{62700}));   // 2 × 0.33 × 950
  EXPECT_EQ(g.rows[0].charge.unbilledAmount, (exact::Ore{31350}));  // 0.33 × 950
  EXPECT_EQ(g.rows[0].days[0].billed, dec("0.67"));
  EXPECT_EQ(g.rows[0].days[0].unbilled, dec("0.33"));
}

TEST(WeekGrid, EmptyWeekHasItsDaysAndNoRows) {
  InZone zone("Europe/Copenhagen");
  const WeekGrid g = buildWeekGrid({}, {.date = {2026, 1, 1}, .companyID = 0, .rule = {}});
  EXPECT_TRUE(g.rows.empty());
  EXPECT_EQ(g.days[3], (CalendarDate{2026, 1, 1}));
  EXPECT_TRUE(g.total.isZero());
  EXPECT_EQ(g.charge.amount, exact::Ore{});
}

}  // namespace
}  // namespace brindlow::reports
