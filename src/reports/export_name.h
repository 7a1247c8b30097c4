// The file names of exports, by the invoice download's safe-name rules
// (invoice::sanitize: ASCII letters, digits, '-' and '_', spaces as '_').
//
//   exportFileName("week", "2026-W01", "csv") == "hours_week_2026-W01.csv"
//   exportFileName("Web shop – fase 2", "2025-03", "xlsx")
//       == "hours_Web_shop__fase_2_2025-03.xlsx"
//
// The Content-Disposition header quotes the name with invoice::quoted, as
// the invoice download does.
#pragma once

#include <string>
#include <string_view>

#include "reports/calendar.h"

namespace brindlow::reports {

// "hours_<kind>_<range>.<extension>", each part sanitized; a part that
// sanitizes to nothing is left out with its '_'.
std::string exportFileName(std::string_view kind, std::string_view range, std::string_view extension);

// The range part of a span of days: "2025-03-01_2025-03-31", or the one
// date when both are the same.
std::string dateRangeText(CalendarDate first, CalendarDate last);
// The range part of an ISO week: "2026-W01".
std::string isoWeekText(IsoWeek w);

}  // namespace brindlow::reports
