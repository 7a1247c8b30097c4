// Sessions as CSV (RFC 4180), written as they come and handed out in
// chunks, so an export of any size holds one chunk in memory.
//
//   CsvWriter csv(sink, {.separator = ';', .rule = rule});
//   for (const ReportSession& s : sessions) if (!csv.add(s)) break;
//   csv.finish();
//
// UTF-8 with a byte order mark (spreadsheets then read the letters right),
// a header line of kExportColumns, CRLF line ends, '.' as decimal mark.
// A field holding the separator, a quote, CR or LF is quoted, its quotes
// doubled. A text cell (task, note, assignment, company, invoice number)
// that begins with '=', '+', '-', '@', tab or CR gets a leading "'" so that
// no spreadsheet takes it for a formula; the numbers are never altered
// (a credit note's amounts are negative).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "invoice/rounding.h"
#include "reports/byte_sink.h"
#include "reports/local_hours.h"
#include "reports/report_session.h"

namespace brindlow::reports {

struct CsvOptions {
  char separator = ',';  // ',' or ';'
  invoice::RoundingRule rule;
};

class CsvWriter {
 public:
  static constexpr std::size_t kChunkBytes = 64 * 1024;

  // Writes nothing yet: the byte order mark and the header go out with the
  // first chunk.
  CsvWriter(ByteSink sink, CsvOptions options);

  // Adds one session's line. False once the sink has refused a chunk; then
  // nothing more is written.
  bool add(const ReportSession& s);
  // Hands out what is buffered (the header alone when no session came).
  // False when the sink refused it or an earlier chunk.
  bool finish();

 private:
  void appendText(std::string_view text);  // a guarded text cell
  void appendPlain(std::string_view text);  // a number, a date, a time
  bool flush();
  // The printed forms, kept: an export has a few thousand distinct hours,
  // rates and amounts among its lines, and printing one is slow.
  const std::string& printed(exact::Decimal d);
  const std::string& printed(exact::Ore o);

  ByteSink sink_;
  CsvOptions options_;
  std::string buffer_;
  bool failed_ = false;
  std::unordered_map<int64_t, std::string> decimals_;  // by ten-thousandths
  std::unordered_map<int64_t, std::string> ores_;
  std::string spare_;  // one beyond 64 bits
  LocalHours local_;
};

// One text cell as the writer puts it, guard and quotes included.
std::string csvTextField(std::string_view text, char separator);

}  // namespace brindlow::reports
