// The exports of the week, the month (or a span of months) and an
// assignment: CSV or XLSX of the closed sessions, by the path's extension.
//
// The sessions come from the store a batch at a time, all from one state
// of it. A CSV is streamed: each chunk is made when the one before has gone
// out, so an export of any size holds a batch and a chunk. A workbook is
// made whole (its file is a zip) and sent as one body. One export takes at
// most kMaxExportSessions sessions, refused with its reason before any
// byte is sent.
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <memory>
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
// Sessions read from the store at a time: some 40 KiB of CSV.
constexpr std::size_t kBatchSessions = 256;

bool wantsXlsx(const Request& r) { return r.path.ends_with(".xlsx"); }

void answerText(Response& w, int status, std::string text) { http::answerPlainText(w, status, std::move(text) + "\n"); }

using SessionReader = std::unique_ptr<repository::ReportSessionReader>;

// The CSV of a reader's sessions, a chunk at a time as the listener asks
// for the next. A read that fails midway cannot change the answer's status
// any more: it is logged, and the listener ends the connection.
class CsvStream {
 public:
  CsvStream(SessionReader reader, reports::CsvOptions options, Logger errl, std::string name)
      : reader_(std::move(reader)),
        writer_(
            [this](std::string_view bytes) {
              ready_.append(bytes);
              return true;
            },
            options),
        errl_(std::move(errl)),
        name_(std::move(name)) {}
  CsvStream(const CsvStream&) = delete;
  CsvStream& operator=(const CsvStream&) = delete;

  // Reads the first batch, so that a store failing at once is answered as
  // a failed export always was.
  Error start() {
    written_ = false;
    return reader_->next(batch_, kBatchSessions);
  }

  http::StreamStep next(std::string& chunk) {
    while (ready_.empty() && !finished_) {
      // The batch is read into in place, its sessions' texts reused.
      if (written_) {
        written_ = false;
        if (Error err = reader_->next(batch_, kBatchSessions)) {
          errl_.log(fmt::format("export {}: {} after {} bytes; the transfer is cut short", printable(name_),
                                err.text(), sent_));
          return http::StreamStep::Failed;
        }
        if (batch_.empty()) {
          writer_.finish();
          finished_ = true;
          // The read ends here, not when the connection lets go of us.
          reader_.reset();
          break;
        }
      }
      for (const reports::ReportSession& s : batch_) writer_.add(s);
      written_ = true;
    }
    if (ready_.empty()) return http::StreamStep::Done;
    chunk.swap(ready_);
    ready_.clear();
    sent_ += chunk.size();
    return http::StreamStep::More;
  }

 private:
  SessionReader reader_;
  reports::CsvWriter writer_;  // writes into ready_
  Logger errl_;
  std::string name_;
  std::vector<reports::ReportSession> batch_;
  std::string ready_;  // the bytes of the next chunk
  bool written_ = true;  // batch_ is in the file: read the next
  bool finished_ = false;
  uint64_t sent_ = 0;
};

// The whole workbook of a reader's sessions, or why it could not be made.
Result<std::string> workbookOf(repository::ReportSessionReader& reader, const invoice::RoundingRule& rule) {
  auto opened = reports::XlsxWriter::open({.rule = rule});
  if (!opened.ok()) return Error::New("Could not make the workbook: " + opened.error().text());
  reports::XlsxWriter& book = *opened.value();
  std::vector<reports::ReportSession> batch;
  for (;;) {
    if (Error err = reader.next(batch, kBatchSessions)) return err;
    if (batch.empty()) break;
    for (const reports::ReportSession& s : batch) {
      if (Error err = book.add(s)) return Error::New("Could not make the workbook: " + err.text());
    }
  }
  std::string body;
  const reports::ByteSink sink = [&body](std::string_view chunk) {
    body.append(chunk);
    return true;
  };
  if (Error err = book.finish(sink)) return Error::New("Could not make the workbook: " + err.text());
  return body;
}

// The sessions of `range` as the file `name`, in the format of the path.
void sendExport(Response& w, const Request& r, repository::Repository& repo, repository::ReportRange range,
                const invoice::RoundingRule& rule, const Logger& errl, const std::string& kind,
                const std::string& rangeText) {
  range.Limit = kMaxExportSessions + 1;
  auto opened = repo.ReadReportSessions(range);
  if (!opened.ok()) return answerText(w, 500, opened.error().text());
  SessionReader reader = std::move(opened).value();
  if (reader->count() > kMaxExportSessions) {
    return answerText(w, 422, fmt::format("This range holds more than {} sessions: export a shorter one.",
                                          kMaxExportSessions));
  }
  const bool xlsx = wantsXlsx(r);
  const std::string name = reports::exportFileName(kind, rangeText, xlsx ? "xlsx" : "csv");
  if (xlsx) {
    Result<std::string> book = workbookOf(*reader, rule);
    if (!book.ok()) return answerText(w, 500, book.error().text());
    w.body = std::move(book).value();
  } else {
    const char separator = r.query.get("sep") == ";" ? ';' : ',';
    auto csv = std::make_shared<CsvStream>(std::move(reader), reports::CsvOptions{.separator = separator, .rule = rule},
                                           errl, name);
    if (Error err = csv->start()) return answerText(w, 500, err.text());
    w.stream = [csv](std::string& chunk) { return csv->next(chunk); };
  }
  w.status = 200;
  w.setHeader("Content-Type", xlsx ? "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
                                   : "text/csv; charset=utf-8");
  w.setHeader("Content-Disposition", "attachment; filename=" + invoice::quoted(name));
}

}  // namespace

void Server::handleWeekExport(Response& w, const Request& r) {
  const reports::CalendarDate date =
      reports::parseIsoDate(r.query.get("date")).value_or(reports::localDateOf(clock.now()));
  const reports::TimeRange range = reports::weekRange(date);
  sendExport(w, r, *repo, {.From = range.from, .To = range.to, .CompanyID = http::qInt64(r, "company_id")},
             cfgCopy().Rounding, errl, "week", reports::isoWeekText(reports::isoWeekOf(date)));
}

void Server::handleMonthExport(Response& w, const Request& r) {
  const reports::YearMonth month = reports::parseYearMonth(r.query.get("month"))
                                       .value_or(reports::monthOf(reports::localDateOf(clock.now())));
  // A span of months (a quarter, a year) when `through` names a later
  // last month; the one month otherwise.
  const reports::YearMonth last = std::max(month, reports::parseYearMonth(r.query.get("through")).value_or(month));
  const std::string rangeText = last == month ? reports::yearMonthText(month)
                                              : reports::yearMonthText(month) + "_" + reports::yearMonthText(last);
  sendExport(w, r, *repo,
             {.From = reports::monthRange(month).from,
              .To = reports::monthRange(last).to,
              .CompanyID = http::qInt64(r, "company_id")},
             cfgCopy().Rounding, errl, "month", rangeText);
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
  sendExport(w, r, *repo, {.From = first, .To = last, .AssignmentID = a.ID}, cfgCopy().Rounding, errl, a.Name, "all");
}

}  // namespace brindlow
