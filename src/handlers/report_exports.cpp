// The exports of the week, the month and an assignment: CSV or XLSX of the
// closed sessions, by the path's extension.
//
// The response type holds the whole body, so an export is built in memory:
// the writers add to the body as the sessions come, and one export takes
// at most kMaxExportSessions sessions, so that neither the list nor the
// file grows without bound; a larger range is refused with its reason.
#include <fmt/format.h>

#include <limits>
#include <string>
#include <vector>

#include "http/readers.h"
#include "invoice/download_name.h"
#include "reports/csv.h"
#include "reports/export_name.h"
#include "reports/month.h"
#include "reports/week.h"
#include "reports/xlsx.h"
#include "server.h"

namespace brindlow {
namespace {

constexpr int64_t kMaxExportSessions = 200'000;

bool wantsXlsx(const Request& r) { return r.path.ends_with(".xlsx"); }

void answerText(Response& w, int status, std::string text) { http::answerPlainText(w, status, std::move(text) + "\n"); }

// The sessions of `range` as the file `name`, in the format of the path.
void sendExport(Response& w, const Request& r, repository::Repository& repo, repository::ReportRange range,
                const invoice::RoundingRule& rule, const std::string& kind, const std::string& rangeText) {
  range.Limit = kMaxExportSessions + 1;
  auto found = repo.ReportSessions(range);
  if (!found.ok()) return answerText(w, 500, found.error().text());
  const std::vector<reports::ReportSession>& sessions = found.value();
  if (static_cast<int64_t>(sessions.size()) > kMaxExportSessions) {
    return answerText(w, 422, fmt::format("This range holds more than {} sessions: export a shorter one.",
                                          kMaxExportSessions));
  }
  std::string body;
  const reports::ByteSink sink = [&body](std::string_view chunk) {
    body.append(chunk);
    return true;
  };
  const bool xlsx = wantsXlsx(r);
  if (xlsx) {
    auto opened = reports::XlsxWriter::open({.rule = rule});
    if (!opened.ok()) return answerText(w, 500, "Could not make the workbook: " + opened.error().text());
    reports::XlsxWriter& book = *opened.value();
    for (const reports::ReportSession& s : sessions) {
      if (Error err = book.add(s)) return answerText(w, 500, "Could not make the workbook: " + err.text());
    }
    if (Error err = book.finish(sink)) return answerText(w, 500, "Could not make the workbook: " + err.text());
  } else {
    const char separator = r.query.get("sep") == ";" ? ';' : ',';
    reports::CsvWriter csv(sink, {.separator = separator, .rule = rule});
    for (const reports::ReportSession& s : sessions) csv.add(s);
    csv.finish();
  }
  w.status = 200;
  w.setHeader("Content-Type", xlsx ? "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
                                   : "text/csv; charset=utf-8");
  const std::string name = reports::exportFileName(kind, rangeText, xlsx ? "xlsx" : "csv");
  w.setHeader("Content-Disposition", "attachment; filename=" + invoice::quoted(name));
  w.setHeader("Content-Length", std::to_string(body.size()));
  w.body = std::move(body);
}

}  // namespace

void Server::handleWeekExport(Response& w, const Request& r) {
  const reports::CalendarDate date =
      reports::parseIsoDate(r.query.get("date")).value_or(reports::localDateOf(clock.now()));
  const reports::TimeRange range = reports::weekRange(date);
  sendExport(w, r, *repo, {.From = range.from, .To = range.to, .CompanyID = http::qInt64(r, "company_id")},
             cfgCopy().Rounding, "week", reports::isoWeekText(reports::isoWeekOf(date)));
}

void Server::handleMonthExport(Response& w, const Request& r) {
  const reports::YearMonth month = reports::parseYearMonth(r.query.get("month"))
                                       .value_or(reports::monthOf(reports::localDateOf(clock.now())));
  const reports::TimeRange range = reports::monthRange(month);
  sendExport(w, r, *repo, {.From = range.from, .To = range.to, .CompanyID = http::qInt64(r, "company_id")},
             cfgCopy().Rounding, "month", reports::yearMonthText(month));
}

void Server::handleAssignmentExport(Response& w, const Request& r) {
  auto assignment = repo->GetAssignmentByID(http::pathInt64(r, "id"));
  if (!assignment.ok()) {
    const bool missing = assignment.error() == repository::ErrNotFound;
    return answerText(w, missing ? 404 : 500, missing ? "assignment not found" : assignment.error().text());
  }
  const repository::Assignment& a = assignment.value();
  // Every start there is: all of the assignment's time.
  const Time first{Time::WallClock::time_point(Time::WallClock::duration::min())};
  const Time last{Time::WallClock::time_point(Time::WallClock::duration::max())};
  sendExport(w, r, *repo, {.From = first, .To = last, .AssignmentID = a.ID}, cfgCopy().Rounding, a.Name, "all");
}

}  // namespace brindlow
