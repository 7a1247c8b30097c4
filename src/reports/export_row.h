// One session as a line of an export (CSV, XLSX): its local date and clock
// times and what it bills on its own.
//
//   ExportRow r = exportRow(session, rule);
//   exact::print(r.amount)   // r.hours × session.rate, to the øre
//
// The hours are the session's seconds under the rounding rule as hours to
// two decimals, so that every line's amount is its hours times its rate, as
// a spreadsheet checks it.
#pragma once

#include <array>
#include <string_view>

#include "clock.h"
#include "invoice/rounding.h"
#include "money.h"
#include "reports/calendar.h"
#include "reports/local_hours.h"
#include "reports/report_session.h"

namespace brindlow::reports {

// The columns of every export, in order.
inline constexpr std::array<std::string_view, 11> kExportColumns = {
    "date", "start", "end", "hours", "task", "note", "assignment", "company", "rate", "amount", "invoice number"};

struct ExportRow {
  CalendarDate date;  // of the start
  LocalTime start;
  LocalTime end;
  exact::Decimal hours;
  exact::Ore amount;
};

ExportRow exportRow(const ReportSession& s, const invoice::RoundingRule& rule);
// The same, its local times from `local` (for many rows).
ExportRow exportRow(const ReportSession& s, const invoice::RoundingRule& rule, LocalHours& local);

}  // namespace brindlow::reports
