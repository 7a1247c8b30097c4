/*
 * Sums session seconds per company and local day, then draws the sums as stacked bars in one SVG
 * string. buildHoursChartOfTimes() groups the sessions, turns each day's seconds into hours and
 * fills companies, segments and byCompany in one pass over an ordered map, which keeps their order
 * and colours in step. chartSvg() works from that finished chart alone: it takes the scale from
 * largestDay and writes grid, labels, bars and axis in that order, later elements painting over
 * earlier ones.
 */
#include "reports/chart_svg.h"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string_view>
#include <unordered_map>

#include "reports/charge.h"
#include "reports/local_days.h"
#include "reports/row_order.h"
#include "reports/xml_text.h"

namespace brindlow::reports {
namespace {

// The drawing in viewBox units; the stylesheet scales it to the page.
constexpr double kWidth = 760, kHeight = 240;
// The left margin holds the hour labels, the bottom one two lines of text, for days and months.
// They leave a plot of 708 by 184 units whose bottom edge is at y = 196.
constexpr double kLeft = 44, kRight = 8, kTop = 12, kBottom = 44;
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kPlotHeight = kHeight - kTop - kBottom;
constexpr double kPlotBottom = kHeight - kBottom;

constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string shownDate(CalendarDate d) { return fmt::format("{:02}-{:02}-{:04}", d.day, d.month, d.year); }

// Whole hours at the top of the scale and between its grid lines: the
// smallest step of a short list that needs at most five lines.
struct Scale {
  int64_t top = 8;
  int64_t step = 2;
};
// Counts the grid lines in hundredths of an hour, rounded up so that the top is never below the
// largest day. For 8.50 hours (850), step 1 needs 9 lines and step 2 needs 5, so the scale runs to
// 10 in steps of 2.
Scale scaleFor(exact::Decimal largest) {
  const exact::Wide hundredths = largest.tenThousandths / 100;
  // Without hours the default scale of 8 stays, which keeps the division by scale.top away from
  // zero.
  if (hundredths <= 0) return {};
  static constexpr int64_t kSteps[] = {1, 2, 4, 5, 10, 20, 25, 50, 100, 200, 500, 1000};
  for (int64_t step : kSteps) {
    const int64_t lines = static_cast<int64_t>((hundredths + step * 100 - 1) / (step * 100));
    if (lines <= 5) return {lines * step, step};
  }
  // Reached above 5000 hours, where even step 1000 needs a sixth line. Rounding up keeps the bar
  // inside the plot: 5000.01 hours give step 1001 and top 5005.
  const int64_t step = static_cast<int64_t>((hundredths + 499) / 500);  // a fifth, in whole hours
  return {5 * step, step};
}

double hoursValue(exact::Decimal d) { return exact::toDouble(d); }

}  // namespace

HoursChart buildHoursChartOfTimes(const ReportTimes& times, CalendarDate lastDay, int64_t companyID, int dayCount) {
  HoursChart chart;
  if (dayCount < 1) dayCount = 1;
  // Both end days count: 30 days that end on 2025-03-30 begin on 2025-03-01.
  const CalendarDate firstDay = addDays(lastDay, 1 - dayCount);
  // The range ends where the day after lastDay starts, not a fixed number of hours later, so days
  // of 23 or 25 hours are covered whole.
  chart.range = {startOfLocalDay(firstDay), startOfLocalDay(addDays(lastDay, 1))};

  // Seconds per company and day. Owners of one company (its name folded,
  // and its identifier) share one entry, the first session's names.
  struct CompanySeconds {
    int64_t companyID = 0;
    std::string companyName;
    std::vector<int64_t> perDay;
  };
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<CompanySeconds> entries;
  // Remembers each owner's entry, so the key with the company name is built once per owner and not
  // once per session.
  std::vector<std::size_t> entryOfOwner(times.owners.size(), kNone);
  std::map<RowKey, std::size_t> entryOfKey;
  const LocalDays days(firstDay, dayCount);
  for (const SessionTime& s : times.sessions) {
    const ReportOwner& owner = times.owners[s.owner];
    if (companyID != 0 && owner.companyID != companyID) continue;
    const std::optional<int> day = days.indexOf(s.start);
    // Skipped before an entry is made, so a company with no session in these days never reaches
    // the chart.
    if (!day) continue;
    std::size_t& entry = entryOfOwner[s.owner];
    if (entry == kNone) {
      // entries.size() is the index the new entry is about to get, so the push_back below must
      // happen exactly when the key is new.
      auto [it, isNew] =
          entryOfKey.try_emplace(rowKey(owner.companyName, owner.companyID, "", 0, 0), entries.size());
      if (isNew) {
        entries.push_back(
            {owner.companyID, owner.companyName, std::vector<int64_t>(static_cast<std::size_t>(dayCount), 0)});
      }
      entry = it->second;
    }
    entries[entry].perDay[static_cast<std::size_t>(*day)] += s.seconds;
  }

  chart.days.resize(static_cast<std::size_t>(dayCount));
  for (int i = 0; i < dayCount; ++i) chart.days[static_cast<std::size_t>(i)].date = addDays(firstDay, i);
  // The walk follows the map's key order, not the order in which entries were first met; company
  // list, colours and stacking all take their order from it.
  for (const auto& [key, index] : entryOfKey) {
    const CompanySeconds& c = entries[index];
    std::vector<exact::Decimal> hours(c.perDay.size());
    exact::Decimal companyHours;
    for (std::size_t d = 0; d < c.perDay.size(); ++d) {
      hours[d] = exact::hoursOfSeconds(c.perDay[d]);
      companyHours.tenThousandths += hours[d].tenThousandths;
    }
    if (companyHours.isZero()) continue;  // seconds only: no bar to draw, no colour to take
    // Taken before the push_back, so it is the company's own index: the ninth company, index 8,
    // gets series 0 again.
    const int series = static_cast<int>(chart.companies.size() % kChartSeries);
    chart.companies.push_back({c.companyID, c.companyName, series, companyHours});
    for (std::size_t d = 0; d < hours.size(); ++d) {
      // Zeros go in too, before the skip below, so that byCompany keeps one figure per entry of
      // chart.companies.
      chart.days[d].byCompany.push_back(hours[d]);
      if (hours[d].isZero()) continue;
      chart.days[d].segments.push_back({c.companyID, c.companyName, series, hours[d]});
      chart.days[d].total.tenThousandths += hours[d].tenThousandths;
    }
  }
  for (const ChartDay& d : chart.days) {
    if (d.total.tenThousandths > chart.largestDay.tenThousandths) chart.largestDay = d.total;
  }
  return chart;
}

HoursChart buildHoursChart(std::span<const ReportSession> sessions, CalendarDate lastDay, int64_t companyID,
                           int dayCount) {
  return buildHoursChartOfTimes(reportTimesOf(sessions), lastDay, companyID, dayCount);
}

std::string chartSvg(const HoursChart& chart) {
  std::string out;
  const std::string title =
      chart.days.empty() ? std::string("Hours per day")
                         : fmt::format("Hours per day, {} to {}", shownDate(chart.days.front().date),
                                       shownDate(chart.days.back().date));
  out += fmt::format(
      "<svg class=\"hours-chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 {} {}\" "
      "role=\"img\" aria-label=\"{}\"><title>{}</title>",
      kWidth, kHeight, title, title);

  const Scale scale = scaleFor(chart.largestDay);
  // SVG's y grows downwards, so heights are subtracted from kPlotBottom. With a top of 8 hours,
  // one hour is 184 / 8 = 23 units.
  const double perHour = kPlotHeight / static_cast<double>(scale.top);
  out += "<g class=\"chart-grid\">";
  for (int64_t h = 0; h <= scale.top; h += scale.step) {
    const double y = kPlotBottom - static_cast<double>(h) * perHour;
    out += fmt::format("<line x1=\"{}\" y1=\"{:.2f}\" x2=\"{}\" y2=\"{:.2f}\"/>", kLeft, y, kWidth - kRight, y);
  }
  out += "</g><g class=\"chart-label\" fill=\"currentColor\">";
  for (int64_t h = 0; h <= scale.top; h += scale.step) {
    const double y = kPlotBottom - static_cast<double>(h) * perHour;
    // Text sits on its baseline; 4 units lower brings the figure about level with its grid line.
    out += fmt::format("<text x=\"{}\" y=\"{:.2f}\" text-anchor=\"end\">{} h</text>", kLeft - 6, y + 4, h);
  }

  // Thirty days get 23.6 units each; a chart without days must not divide by zero.
  const double slot = chart.days.empty() ? kPlotWidth : kPlotWidth / static_cast<double>(chart.days.size());
  for (std::size_t i = 0; i < chart.days.size(); ++i) {
    const CalendarDate d = chart.days[i].date;
    const double middle = kLeft + slot * (static_cast<double>(i) + 0.5);
    out += fmt::format("<text x=\"{:.2f}\" y=\"{}\" text-anchor=\"middle\">{}</text>", middle,
                       kPlotBottom + 15, d.day);
    // The month is named under the first bar and wherever a new month begins, so a chart from 15
    // March to 13 April shows two names.
    if (i == 0 || d.day == 1) {
      out += fmt::format("<text x=\"{:.2f}\" y=\"{}\">{} {}</text>", middle - slot * 0.35, kPlotBottom + 32,
                         kMonthNames[d.month - 1], d.year);
    }
  }
  out += "</g><g class=\"chart-bars\">";
  // The bar fills 70% of its slot, and the rest is split evenly between its two sides.
  const double barWidth = slot * 0.7;
  // A bar's segments share its place and date, a company's its name: each
  // written once (a month of twenty companies draws some 600 segments).
  const std::string widthText = fmt::format("{:.2f}", barWidth);
  // The keys are views of the segments' own names, which stay valid because the chart is not
  // changed while it is drawn.
  std::unordered_map<std::string_view, std::string> nameText;
  for (std::size_t i = 0; i < chart.days.size(); ++i) {
    const ChartDay& day = chart.days[i];
    if (day.segments.empty()) continue;
    const double x = kLeft + slot * static_cast<double>(i) + (slot - barWidth) / 2;
    const std::string xText = fmt::format("{:.2f}", x);
    const std::string dateText = shownDate(day.date);
    double below = 0;  // hours already stacked
    for (const ChartSegment& s : day.segments) {
      const double hours = hoursValue(s.hours);
      // A rect is placed by its top edge, so its own hours count on top of those below. At 23
      // units an hour, segments of 2 and 3 hours start at y = 150 and y = 81.
      const double y = kPlotBottom - (below + hours) * perHour;
      auto [name, isNew] = nameText.try_emplace(s.companyName);
      if (isNew) name->second = xmlText(s.companyName);
      fmt::format_to(std::back_inserter(out),
                     FMT_COMPILE("<rect class=\"chart-s{}\" x=\"{}\" y=\"{:.2f}\" width=\"{}\" height=\"{:.2f}\">"
                                "<title>{}: "),
                     s.series, xText, y, widthText, hours * perHour, name->second);
      // The title prints the exact figure; the double serves only to place and size the bar.
      exact::appendPrinted(out, s.hours);
      out += " h on ";
      out += dateText;
      out += "</title></rect>";
      below += hours;
    }
  }
  out += fmt::format("</g><line class=\"chart-axis\" x1=\"{}\" y1=\"{}\" x2=\"{}\" y2=\"{}\"/></svg>", kLeft,
                     kPlotBottom, kWidth - kRight, kPlotBottom);
  return out;
}

}  // namespace brindlow::reports
