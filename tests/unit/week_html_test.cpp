// The week page's long tables as finished HTML: every text escaped as the
// templates escape it, the unbilled marks where hours are unbilled, empty
// cells for days without time, rows joined by newlines.
#include <gtest/gtest.h>

#include <string>

#include "handlers/week_html.h"

namespace brindlow {
namespace {

// Compares the generated table rows with complete expected strings, so a change in markup, column
// order or rounding fails the test. The inputs are filled in by hand, totals and charges included.
// Hours are held in ten-thousandths, which is why this helper multiplies by 100: split(25, 50)
// gives 2500 and 5000, shown together as 0.75.
reports::HourSplit split(int64_t billedHundredths, int64_t unbilledHundredths) {
  return {.billed = {billedHundredths * 100}, .unbilled = {unbilledHundredths * 100}};
}

const std::string kEmptyCell = "<td class=\"num\"></td>";
const std::string kMark =
    "<span class=\"unbilled-mark\" aria-hidden=\"true\">*</span><span class=\"visually-hidden\"> (unbilled)</span>";

TEST(WeekHtml, GridRowsEscapeTextsAndMarkUnbilledHours) {
  reports::WeekGrid g;
  reports::WeekRow billed;
  billed.companyName = "A&B \"x\"";
  billed.assignmentName = "<Web>";
  billed.taskLabel = "1 - O'Design";
  billed.rate = {9'500'000};
  billed.days[0] = split(100, 0);  // billed alone: no mark
  billed.days[1] = split(25, 50);  // partly unbilled: the mark, the sum shown
  billed.total = split(125, 50);
  // The figures agree with the rate of 950.00: 1.75 hours make 1662.50, of which 1.25 billed hours
  // are 1187.50 and 0.50 unbilled are 475.00. Amounts are in hundredths, unlike hours and rate.
  // The billed amount has no cell in the expected row.
  billed.charge = {.hours = {17'500}, .amount = {166'250}, .billedAmount = {118'750}, .unbilledAmount = {47'500}};
  reports::WeekRow plain;
  plain.companyName = "Nólsoy";
  plain.assignmentName = "Shop";
  plain.taskLabel = "2 - Cart";
  // Rate and charge are left unset in this row, so its last four cells read 0.00, whereas days
  // without time stay blank.
  plain.days[6] = split(0, 200);
  plain.total = split(0, 200);
  g.rows = {billed, plain};

  // Each row has seven day cells: two filled and five empty in the first, six empty and then the
  // last day in the second.
  std::string firstEmpty;
  for (int i = 0; i < 5; ++i) firstEmpty += kEmptyCell;
  std::string lastEmpty;
  for (int i = 0; i < 6; ++i) lastEmpty += kEmptyCell;
  const std::string expected =
      "<tr><td>A&amp;B &quot;x&quot;</td><td>&lt;Web&gt;</td><th scope=\"row\">1 - O&apos;Design</th>"
      "<td class=\"num\">1.00</td><td class=\"num unbilled\">0.75" + kMark + "</td>" + firstEmpty +
      "<td class=\"num unbilled\">1.75</td><td class=\"num\">1.75</td><td class=\"num\">950.00</td>"
      "<td class=\"num\">1662.50</td><td class=\"num\">475.00</td></tr>\n"
      "<tr><td>Nólsoy</td><td>Shop</td><th scope=\"row\">2 - Cart</th>" + lastEmpty +
      "<td class=\"num unbilled\">2.00" + kMark + "</td>"
      "<td class=\"num unbilled\">2.00</td><td class=\"num\">0.00</td><td class=\"num\">0.00</td>"
      "<td class=\"num\">0.00</td><td class=\"num\">0.00</td></tr>";
  EXPECT_EQ(weekGridRows(g), expected);
  // A grid without rows gives an empty string, with no stray newline.
  EXPECT_EQ(weekGridRows(reports::WeekGrid{}), "");
}

TEST(WeekHtml, ChartFigureRowsOneADayOneCellACompany) {
  reports::HoursChart chart;
  chart.days.resize(2);
  chart.days[0].date = {2025, 3, 9};
  // Unlike the grid, a company without hours on a day still gets a 0.00 cell; 15'000 reads as
  // 1.50.
  chart.days[0].byCompany = {{15'000}, {0}};
  chart.days[0].total = {15'000};
  chart.days[1].date = {2025, 12, 31};
  chart.days[1].byCompany = {{0}, {2'500}};
  chart.days[1].total = {2'500};
  EXPECT_EQ(chartFigureRows(chart),
            "<tr><th scope=\"row\">09-03-2025</th><td class=\"num\">1.50</td><td class=\"num\">0.00</td>"
            "<td class=\"num\">1.50</td></tr>\n"
            "<tr><th scope=\"row\">31-12-2025</th><td class=\"num\">0.00</td><td class=\"num\">0.25</td>"
            "<td class=\"num\">0.25</td></tr>");
}

}  // namespace
}  // namespace brindlow
