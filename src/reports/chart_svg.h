// Hours per day over the last days (30 by default) as a bar chart the
// server draws: one bar per day, stacked by company. The same numbers come
// as plain data, for the table that screen readers read beside the chart.
//
//   HoursChart chart = buildHoursChart(sessions, today);
//   std::string svg = chartSvg(chart);   // inline in the page
//
// A session counts whole on the local date (TZ) of its start. A segment is
// its company's seconds that day as hours to two decimals; a day's total is
// the sum of its segments, a company's the sum of its segments.
//
// Colours come from the stylesheet: each company's segments carry the class
// "chart-s<N>" (N from 0 to kChartSeries - 1), the labels and grid
// "chart-label" and "chart-grid", so the page's light and dark themes
// colour the chart.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "money.h"
#include "reports/calendar.h"
#include "reports/report_session.h"
#include "reports/report_times.h"

namespace brindlow::reports {

inline constexpr int kChartSeries = 8;
inline constexpr int kChartDays = 30;

struct ChartCompany {
  int64_t companyID = 0;
  std::string companyName;
  int series = 0;        // index in the company list, modulo kChartSeries
  exact::Decimal hours;  // over all days
};

struct ChartSegment {
  int64_t companyID = 0;
  std::string companyName;
  int series = 0;
  exact::Decimal hours;  // more than zero
};

struct ChartDay {
  CalendarDate date;
  std::vector<ChartSegment> segments;  // in company order, bottom first
  // One figure per entry of HoursChart::companies, zero where the company
  // has no time that day: a row of the screen-reader table.
  std::vector<exact::Decimal> byCompany;
  exact::Decimal total;
};

struct HoursChart {
  std::vector<ChartDay> days;           // oldest first, every day present
  std::vector<ChartCompany> companies;  // with hours, by name (case-insensitive)
  exact::Decimal largestDay;
  TimeRange range;  // the instants of the days: what to ask the store for
};

// The `dayCount` days that end with `lastDay`; sessions of other days, or
// of another company when `companyID` is not 0, are left out.
HoursChart buildHoursChart(std::span<const ReportSession> sessions, CalendarDate lastDay,
                           int64_t companyID = 0, int dayCount = kChartDays);
// The same over the sessions' figures (what the page reads from the store).
HoursChart buildHoursChartOfTimes(const ReportTimes& times, CalendarDate lastDay, int64_t companyID = 0,
                           int dayCount = kChartDays);

// The chart as an <svg> element with a <title> for the whole and one per
// segment ("Nólsoy: 3.50 h on 30-03-2025"); every text escaped for XML.
std::string chartSvg(const HoursChart& chart);

}  // namespace brindlow::reports
