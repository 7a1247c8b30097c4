/*
 * Works out an export line's figures; both overloads share rowOf and differ only in how they get
 * the local times.
 */
#include "reports/export_row.h"

#include "reports/charge.h"

namespace brindlow::reports {

namespace {

ExportRow rowOf(const ReportSession& s, const invoice::RoundingRule& rule, LocalTime start, LocalTime end) {
  ExportRow r;
  r.start = start;
  r.end = end;
  r.date = {r.start.year, r.start.month, r.start.day};
  // The rule rounds the seconds before they become hours: 5400 billed seconds at rate 950 give
  // 1.50 and 1425.
  r.hours = exact::hoursOfSeconds(invoice::billedSeconds(elapsedSeconds(s), rule));
  r.amount = exact::times(r.hours, s.rate);
  return r;
}

}  // namespace

ExportRow exportRow(const ReportSession& s, const invoice::RoundingRule& rule) {
  return rowOf(s, rule, toLocal(s.start), toLocal(s.end));
}

ExportRow exportRow(const ReportSession& s, const invoice::RoundingRule& rule, LocalHours& local) {
  return rowOf(s, rule, local.of(s.start), local.of(s.end));
}

}  // namespace brindlow::reports
