// One calendar month per company and assignment: hours, amount, and how
// much of it invoices have billed.
//
//   MonthSummary m = buildMonthSummary(sessions, {.month = {2025, 10}, .rule = rule});
//   m.companies[0].assignments[0].charge.unbilledAmount
//   nextMonth({2025, 12}) == YearMonth{2026, 1};
//
// A session belongs whole to the month of its start's local date (TZ).
// Hours are summed per task (real seconds as hours to two decimals, as the
// main screen shows a task's total); an assignment's hours are the sum of
// its tasks', a company's of its assignments', the month's of its
// companies'. Money adds up the same way from each task's Charge.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "invoice/rounding.h"
#include "reports/calendar.h"
#include "reports/charge.h"
#include "reports/report_session.h"

namespace brindlow::reports {

struct YearMonth {
  int year = 1970;
  int month = 1;  // 1..12
  friend auto operator<=>(const YearMonth&, const YearMonth&) = default;
};

YearMonth previousMonth(YearMonth m);
YearMonth nextMonth(YearMonth m);
YearMonth monthOf(CalendarDate d);
// "YYYY-MM", what a browser's month field sends.
std::optional<YearMonth> parseYearMonth(std::string_view text);
std::string yearMonthText(YearMonth m);  // "2025-03"
// The instants [from, to) of the local month.
TimeRange monthRange(YearMonth m);

struct MonthQuery {
  YearMonth month;
  int64_t companyID = 0;  // only this company; 0 for all
  invoice::RoundingRule rule;
};

struct MonthAssignment {
  int64_t assignmentID = 0;
  std::string assignmentName;
  HourSplit hours;
  Charge charge;
};

struct MonthCompany {
  int64_t companyID = 0;
  std::string companyName;
  std::vector<MonthAssignment> assignments;  // by name, case-insensitive
  HourSplit hours;
  Charge charge;
};

struct MonthSummary {
  YearMonth month;
  CalendarDate firstDay, lastDay;
  YearMonth previous, next;
  Time from, to;                       // monthRange(month)
  std::vector<MonthCompany> companies;  // by name, case-insensitive
  HourSplit hours;
  Charge charge;
};

// Sessions of other months, or of another company when the query names
// one, are left out; the input may hold them.
MonthSummary buildMonthSummary(std::span<const ReportSession> sessions, const MonthQuery& query);

}  // namespace brindlow::reports
