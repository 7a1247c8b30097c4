#include "reports/export_row.h"

#include "reports/charge.h"

namespace brindlow::reports {

ExportRow exportRow(const ReportSession& s, const invoice::RoundingRule& rule) {
  ExportRow r;
  r.start = toLocal(s.start);
  r.end = toLocal(s.end);
  r.date = {r.start.year, r.start.month, r.start.day};
  r.hours = exact::hoursOfSeconds(invoice::billedSeconds(elapsedSeconds(s), rule));
  r.amount = exact::times(r.hours, s.rate);
  return r;
}

}  // namespace brindlow::reports
