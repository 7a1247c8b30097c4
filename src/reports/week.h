// The week at a glance: Monday to Sunday of the week holding a date, one
// row per company, assignment and task, one column per day.
//
//   WeekGrid g = buildWeekGrid(sessions, {.date = {2025, 3, 30}, .rule = rule});
//   g.isoWeek == IsoWeek{2025, 13};
//   g.rows[0].days[6].hours()   // the first row's Sunday, in hours
//
// A session belongs whole to the local calendar date (TZ) of its start: one
// from 23:00 to 01:00 counts on its first day, with its real length. Each
// cell is its sessions' seconds as hours to two decimals; row, day and week
// totals are sums of the cells, and the money of a row is its Charge (see
// charge.h), the week's the sum of its rows'.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "invoice/rounding.h"
#include "reports/calendar.h"
#include "reports/charge.h"
#include "reports/report_session.h"
#include "reports/report_times.h"

namespace brindlow::reports {

struct WeekQuery {
  CalendarDate date;       // any day of the week to show
  int64_t companyID = 0;   // only this company's sessions; 0 for all
  invoice::RoundingRule rule;
};

struct WeekRow {
  int64_t companyID = 0;
  std::string companyName;
  int64_t assignmentID = 0;
  std::string assignmentName;
  int64_t taskID = 0;
  std::string taskLabel;
  exact::Decimal rate;  // ChargeTally::rate
  std::array<HourSplit, 7> days;  // Monday first
  HourSplit total;                // sum of days
  Charge charge;
};

struct WeekGrid {
  std::array<CalendarDate, 7> days;  // Monday to Sunday
  IsoWeek isoWeek;
  CalendarDate previousMonday, nextMonday;
  // The instants that bound the week, [from, to): what to ask the store for.
  Time from, to;
  // By company name, assignment name (case-insensitive), then task.
  std::vector<WeekRow> rows;
  std::array<HourSplit, 7> dayTotals;  // sums of the columns
  HourSplit total;                     // sum of the row totals
  Charge charge;                       // sum of the rows' charges
};

// The instants [from, to) of the local week holding `date`, for the query
// that fetches its sessions.
TimeRange weekRange(CalendarDate date);

// Sessions outside the week, or of another company when the query names
// one, are left out; the input may hold them.
WeekGrid buildWeekGrid(std::span<const ReportSession> sessions, const WeekQuery& query);
// The same over the sessions' figures (what the page reads from the store).
WeekGrid buildWeekGridOfTimes(const ReportTimes& times, const WeekQuery& query);

}  // namespace brindlow::reports
