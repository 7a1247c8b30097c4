// Sessions as an XLSX workbook of one sheet through libxlsxwriter: the
// columns of kExportColumns, dates and clock times as spreadsheet dates,
// hours, rate and amount as numbers, and a totals row.
//
//   auto opened = XlsxWriter::open({.rule = rule});
//   if (!opened.ok()) return fail(opened.error());
//   XlsxWriter& xlsx = *opened.value();
//   for (const ReportSession& s : sessions) if (Error e = xlsx.add(s)) return fail(e);
//   if (Error e = xlsx.finish(sink)) ...
//
// The workbook is built in libxlsxwriter's constant-memory mode, row by
// row into files under the temporary directory (TMPDIR), and handed to the
// sink in chunks when finished; its files are removed again in every case.
// Not safe to share between threads; separate writers are independent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "error.h"
#include "invoice/rounding.h"
#include "money.h"
#include "reports/byte_sink.h"
#include "reports/report_session.h"

namespace brindlow::reports {

struct XlsxOptions {
  invoice::RoundingRule rule;
};

class XlsxWriter {
 public:
  static constexpr std::size_t kChunkBytes = 64 * 1024;
  // What one sheet holds, with its header and totals rows.
  static constexpr int64_t kMaxSessions = 1'048'576 - 2;

  // A workbook with its header row; an error when its file cannot be made.
  static Result<std::unique_ptr<XlsxWriter>> open(XlsxOptions options);
  ~XlsxWriter();
  XlsxWriter(const XlsxWriter&) = delete;
  XlsxWriter& operator=(const XlsxWriter&) = delete;

  // One session's row; an error past kMaxSessions or when writing fails.
  Error add(const ReportSession& s);
  // The totals row (sums of hours and amounts, as formulas with their exact
  // values), then the whole file to the sink. An error when the workbook
  // cannot be written or the sink refuses a chunk. Call once.
  Error finish(const ByteSink& sink);

 private:
  struct Book;
  explicit XlsxWriter(std::unique_ptr<Book> book);
  std::unique_ptr<Book> book_;
};

}  // namespace brindlow::reports
