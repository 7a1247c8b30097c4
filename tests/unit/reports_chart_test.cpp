// The 30-day chart: its numbers against a table of sessions, and its bars
// drawn from those numbers.
#include "reports/chart_svg.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "reports/xml_text.h"
#include "reports_fixture.h"

namespace brindlow::reports {
namespace {

using exact::dec;
using testing::InZone;
using testing::local;
using testing::session;
using testing::Work;

const Work kDesign{2, "Nólsoy", 20, "Web shop", 201, "1 - Design", "950"};
const Work kBuild{2, "Nólsoy", 20, "Web shop", 202, "2 - Build", "950"};
// The name carries an ampersand and angle brackets so that the SVG test can tell escaped text from
// raw.
const Work kAudit{1, "Argir & <Sons>", 10, "Audit", 101, "1 - Books", "600"};

// Nine sessions around the 30 days that end on 30 March, not all in order of start. Three run past
// midnight, and the tests expect their hours whole on the day they start: 23:00 to 01:00 on 23
// March counts 2.00 there and nothing on the 24th.
std::vector<ReportSession> march() {
  return {
      session(kAudit, local(2025, 2, 28, 10, 0), local(2025, 2, 28, 12, 0)),  // before the 30 days
      session(kAudit, local(2025, 3, 1, 8, 0), local(2025, 3, 1, 9, 0)),
      session(kDesign, local(2025, 3, 23, 23, 0), local(2025, 3, 24, 1, 0)),
      session(kAudit, local(2025, 3, 25, 9, 0), local(2025, 3, 25, 9, 20)),
      session(kDesign, local(2025, 3, 29, 23, 0), local(2025, 3, 30, 1, 0)),
      session(kDesign, local(2025, 3, 30, 1, 0), local(2025, 3, 30, 4, 0), "2025-04-01_1"),  // 2 real hours
      session(kBuild, local(2025, 3, 30, 23, 30), local(2025, 3, 31, 0, 30)),
      session(kAudit, local(2025, 3, 30, 8, 0), local(2025, 3, 30, 9, 0)),
      session(kBuild, local(2025, 3, 31, 9, 0), local(2025, 3, 31, 10, 0)),  // after
  };
}

TEST(HoursChart, DaysAndSegmentsFromTheSessions) {
  // Set before march() makes its local times. In this zone the clocks jump from 02:00 to 03:00 on
  // 30 March 2025, which makes the session from 01:00 to 04:00 two hours long.
  InZone zone("Europe/Copenhagen");
  const auto sessions = march();
  const HoursChart chart = buildHoursChart(sessions, {2025, 3, 30});

  ASSERT_EQ(chart.days.size(), 30u);
  EXPECT_EQ(chart.days.front().date, (CalendarDate{2025, 3, 1}));
  EXPECT_EQ(chart.days.back().date, (CalendarDate{2025, 3, 30}));
  ASSERT_EQ(chart.companies.size(), 2u);
  EXPECT_EQ(chart.companies[0].companyName, "Argir & <Sons>");
  EXPECT_EQ(chart.companies[0].series, 0);
  // 1.00 on 1 March, 0.33 for the twenty minutes on the 25th and 1.00 on the 30th; the two hours
  // of 28 February are left out.
  EXPECT_EQ(chart.companies[0].hours, dec("2.33"));
  EXPECT_EQ(chart.companies[1].series, 1);
  // 2 on the 23rd, 2 on the 29th and 3 on the 30th.
  EXPECT_EQ(chart.companies[1].hours, dec("7"));

  // date → "company hours, ..." for every day with time.
  std::map<std::string, std::string> shown;
  for (const ChartDay& d : chart.days) {
    std::string text;
    exact::Decimal sum;
    for (const ChartSegment& s : d.segments) {
      text += std::to_string(s.companyID) + ":" + exact::print(s.hours) + " ";
      // Added as integers, so the comparison with the day's total is exact.
      sum.tenThousandths += s.hours.tenThousandths;
    }
    EXPECT_EQ(d.total, sum) << isoDateText(d.date);
    // The table's row: every company, in the list's order, blanks as zero.
    ASSERT_EQ(d.byCompany.size(), chart.companies.size());
    // Walks the segments and the company list side by side. Segments skip companies without time
    // while byCompany has a place for each, so the index moves on only at a match.
    std::size_t segment = 0;
    for (std::size_t c = 0; c < chart.companies.size(); ++c) {
      if (segment < d.segments.size() && d.segments[segment].companyID == chart.companies[c].companyID) {
        EXPECT_EQ(d.byCompany[c], d.segments[segment++].hours);
      } else {
        EXPECT_TRUE(d.byCompany[c].isZero());
      }
    }
    // A segment out of the list's order, or a second one for the same company, would stop the walk
    // short of the end.
    EXPECT_EQ(segment, d.segments.size());
    // Days without time stay out of the map, so comparing it with the expected one also proves the
    // other days empty.
    if (!text.empty()) shown[isoDateText(d.date)] = text;
  }
  const std::map<std::string, std::string> expected = {
      {"2025-03-01", "1:1.00 "},
      {"2025-03-23", "2:2.00 "},
      {"2025-03-25", "1:0.33 "},
      {"2025-03-29", "2:2.00 "},
      // Argir's hour below Nólsoy's two (the DST night's real length) and one.
      {"2025-03-30", "1:1.00 2:3.00 "},
  };
  EXPECT_EQ(shown, expected);
  // 30 March, with 1 hour for Argir and 3 for Nólsoy.
  EXPECT_EQ(chart.largestDay, dec("4"));
}

TEST(HoursChart, CompanyFilter) {
  InZone zone("Europe/Copenhagen");
  const auto sessions = march();
  const HoursChart chart = buildHoursChart(sessions, {2025, 3, 30}, 2);
  ASSERT_EQ(chart.companies.size(), 1u);
  // Series are numbered within the filtered list: Nólsoy is 0 here but 1 in the full chart.
  EXPECT_EQ(chart.companies[0].series, 0);
  EXPECT_EQ(chart.days.back().total, dec("3"));
  // 1 March holds only Argir's hour, which the filter takes away.
  EXPECT_TRUE(chart.days.front().segments.empty());
}

struct Bar {
  std::string cls;
  double x, y, width, height;
  std::string title;
};

// Picks out only rectangles with exactly these attributes in this order and a title inside; others
// are skipped, so a change in the markup shows up as missing bars. Titles are returned still
// escaped.
std::vector<Bar> barsOf(const std::string& svg) {
  static const std::regex rect(
      R"re(<rect class="(chart-s\d)" x="([\d.]+)" y="([\d.]+)" width="([\d.]+)" height="([\d.]+)"><title>([^<]*)</title></rect>)re");
  std::vector<Bar> bars;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), rect); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    bars.push_back({m[1], std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), std::stod(m[5]), m[6]});
  }
  return bars;
}

TEST(HoursChart, SvgBarsMatchTheNumbers) {
  InZone zone("Europe/Copenhagen");
  const auto sessions = march();
  const HoursChart chart = buildHoursChart(sessions, {2025, 3, 30});
  const std::string svg = chartSvg(chart);

  ASSERT_EQ(svg.rfind("<svg ", 0), 0u);
  EXPECT_NE(svg.find("<title>Hours per day, 01-03-2025 to 30-03-2025</title>"), std::string::npos);
  // Names are escaped everywhere they appear; no raw markup gets through.
  EXPECT_EQ(svg.find("<Sons>"), std::string::npos);
  // The company name has a space after its ampersand, so a raw one would be found here, while the
  // escaped form has letters after it.
  EXPECT_EQ(svg.find("& "), std::string::npos);

  const std::vector<Bar> bars = barsOf(svg);
  // Of the nine sessions two fall outside the days, and Nólsoy's two on 30 March merge into one
  // segment, which leaves six.
  ASSERT_EQ(bars.size(), 6u);  // one segment per company and day with time
  const std::vector<std::string> titles = {
      "Argir &amp; &lt;Sons&gt;: 1.00 h on 01-03-2025", "Nólsoy: 2.00 h on 23-03-2025",
      "Argir &amp; &lt;Sons&gt;: 0.33 h on 25-03-2025", "Nólsoy: 2.00 h on 29-03-2025",
      "Argir &amp; &lt;Sons&gt;: 1.00 h on 30-03-2025", "Nólsoy: 3.00 h on 30-03-2025",
  };
  const std::vector<std::string> classes = {"chart-s0", "chart-s1", "chart-s0", "chart-s1", "chart-s0", "chart-s1"};
  for (std::size_t i = 0; i < bars.size(); ++i) {
    EXPECT_EQ(bars[i].title, titles[i]);
    EXPECT_EQ(bars[i].cls, classes[i]);
  }

  // Heights in proportion to the hours, one bar width for all, later days
  // further right, one slot per day.
  const double perHour = bars[0].height;  // 1.00 h
  const double hours[] = {1, 2, 0.33, 2, 1, 3};
  for (std::size_t i = 0; i < bars.size(); ++i) {
    EXPECT_NEAR(bars[i].height, hours[i] * perHour, 0.02) << i;
    EXPECT_NEAR(bars[i].width, bars[0].width, 1e-9);
  }
  const double slot = (bars[1].x - bars[0].x) / 22;  // 1 March to 23 March
  EXPECT_NEAR(bars[2].x - bars[1].x, 2 * slot, 0.02);
  EXPECT_NEAR(bars[3].x - bars[2].x, 4 * slot, 0.02);
  // 30 March stacks Nólsoy on top of Argir in one column.
  EXPECT_DOUBLE_EQ(bars[4].x, bars[5].x);
  // In SVG y grows downwards, so a bar's lower edge is y plus height: Nólsoy's must meet the top
  // of Argir's.
  EXPECT_NEAR(bars[5].y + bars[5].height, bars[4].y, 0.02);
  // All bars stand on one baseline.
  for (std::size_t i : {0, 1, 2, 3, 4}) EXPECT_NEAR(bars[i].y + bars[i].height, bars[0].y + bars[0].height, 0.02);
}

TEST(HoursChart, EmptyChartStillHasItsAxes) {
  InZone zone("Europe/Copenhagen");
  // Thirty days ending on 1 January begin on 3 December, so the axis must name both months and
  // both years.
  const HoursChart chart = buildHoursChart({}, {2026, 1, 1});
  ASSERT_EQ(chart.days.size(), 30u);
  const std::string svg = chartSvg(chart);
  EXPECT_TRUE(barsOf(svg).empty());
  EXPECT_NE(svg.find(">8 h</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Dec 2025</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Jan 2026</text>"), std::string::npos);
}

TEST(XmlText, EscapesAndCleans) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The bell character is dropped while tab and newline stay, and a byte that is not valid UTF-8
  // becomes the replacement character U+FFFD.
  const Case kCases[] = {
      {"plain", "plain"},
      {"a & b < c > d \"e\" 'f'", "a &amp; b &lt; c &gt; d &quot;e&quot; &#39;f&#39;"},
      {"ð ø á í ó ú ý æ", "ð ø á í ó ú ý æ"},
      {"bell\x07 and\ttab\nline", "bell and\ttab\nline"},
      {"bad \xff byte", "bad \xEF\xBF\xBD byte"},
      {"]]>", "]]&gt;"},
  };
  for (const Case& c : kCases) EXPECT_EQ(xmlText(c.in), c.out) << c.in;
  // The limit counts what is kept: \x01 is dropped, and a, &, b and c make four. The ampersand
  // stays raw, as this function does not escape. The literal is split because a hex escape would
  // otherwise take in the c and d after it.
  EXPECT_EQ(xmlAllowedText("a&b\x01" "cdé", 4), "a&bc");
}

}  // namespace
}  // namespace brindlow::reports
