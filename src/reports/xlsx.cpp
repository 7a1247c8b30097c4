/*
 * Builds a workbook on disk one row at a time and then streams the finished file to a sink.
 * Opening creates the temporary file, the workbook, its formats and the header row; each added
 * session writes one row and adds to running sums; finishing writes the totals below the last row,
 * closes the workbook and reads the file back. The row counter, the sums and the closed flag live
 * in one owned state object, whose destructor removes the file on success and failure alike. Rows
 * have to go in from top to bottom, because constant-memory mode keeps only the current row.
 */
#include "reports/xlsx.h"

#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "reports/calendar.h"
#include "reports/export_row.h"
#include "reports/xml_text.h"

namespace brindlow::reports {
namespace {

// A cell holds at most this many characters.
constexpr std::size_t kMaxCellChars = 32767;
// Spreadsheet dates count days from 1899-12-30 (day 25569 is 1970-01-01).
constexpr int64_t kSpreadsheetEpochDays = 25569;

// The enumerators are zero-based column indexes, so their order has to match kExportColumns,
// kWidths and the letters in the totals formulas: Hours is 3, hence column D, and Amount is 9,
// hence column J.
enum Column : lxw_col_t { Date, Start, End, Hours, Task, Note, Assignment, Company, Rate, Amount, Invoice };

double dateSerial(CalendarDate d) { return static_cast<double>(dayNumber(d) + kSpreadsheetEpochDays); }

// A clock time is stored as a fraction of a 24-hour day: 12:30:00 is 45000 seconds, and 45000 /
// 86400 is about 0.5208. The date plays no part in the value.
double timeOfDay(const LocalTime& t) {
  return static_cast<double>(t.hour * 3600 + t.minute * 60 + t.second) / 86400.0;
}

Error libraryError(const char* what, lxw_error e) {
  return Error::New(fmt::format("spreadsheet export: {}: {}", what, lxw_strerror(e)));
}

}  // namespace

// The state of one export. nextRow is zero-based and starts at 1 because row 0 holds the header;
// hours and amount sum only the rows that were written in full.
struct XlsxWriter::Book {
  std::string path;
  XlsxOptions options;
  lxw_workbook* workbook = nullptr;
  lxw_worksheet* sheet = nullptr;
  lxw_format* header = nullptr;
  lxw_format* date = nullptr;
  lxw_format* time = nullptr;
  lxw_format* number = nullptr;
  lxw_format* rate = nullptr;
  lxw_format* total = nullptr;
  lxw_format* totalNumber = nullptr;
  lxw_row_t nextRow = 1;
  exact::Decimal hours;
  exact::Ore amount;
  bool closed = false;

  ~Book() {
    // workbook_close also frees the workbook; one not finished is closed
    // here so that its own temporary files go too.
    if (workbook != nullptr && !closed) workbook_close(workbook);
    // The workbook has to be closed before this, since closing is what writes the file at this
    // path.
    if (!path.empty()) std::remove(path.c_str());
  }

  // Writes into row nextRow. An empty value leaves the cell out altogether and counts as success.
  Error textCell(lxw_col_t column, std::string_view value) {
    if (value.empty()) return {};
    // libxlsxwriter writes the XML entities itself, so the text is only filtered and cut to the
    // cell limit here; escaping it as well would show the entities in the sheet.
    const std::string cell = xmlAllowedText(value, kMaxCellChars);
    const lxw_error e = worksheet_write_string(sheet, nextRow, column, cell.c_str(), nullptr);
    return e == LXW_NO_ERROR ? Error() : libraryError("text cell", e);
  }
  Error numberCell(lxw_col_t column, double value, lxw_format* format) {
    const lxw_error e = worksheet_write_number(sheet, nextRow, column, value, format);
    return e == LXW_NO_ERROR ? Error() : libraryError("number cell", e);
  }
};

XlsxWriter::XlsxWriter(std::unique_ptr<Book> book) : book_(std::move(book)) {}
XlsxWriter::~XlsxWriter() = default;

Result<std::unique_ptr<XlsxWriter>> XlsxWriter::open(XlsxOptions options) {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) return Error::New("spreadsheet export: no temporary directory: " + ec.message());
  std::string pattern = (dir / "brindlow-export-XXXXXX.xlsx").string();
  // The 5 is the length of the suffix ".xlsx", which mkstemps leaves alone while it replaces the
  // six X before it. The call creates the file, so the name is reserved; the descriptor is not
  // needed, as the library opens the path itself.
  const int fd = mkstemps(pattern.data(), 5);
  if (fd < 0) return Error::New("spreadsheet export: cannot create a temporary file in " + dir.string());
  ::close(fd);

  auto book = std::make_unique<Book>();
  // Set before anything below can fail, so that an early return lets the destructor remove the
  // file.
  book->path = pattern;
  book->options = options;
  std::string tmpdir = dir.string();
  lxw_workbook_options opts{};
  opts.constant_memory = LXW_TRUE;
  opts.tmpdir = tmpdir.data();
  book->workbook = workbook_new_opt(book->path.c_str(), &opts);
  if (book->workbook == nullptr) return Error::New("spreadsheet export: cannot start the workbook");
  book->sheet = workbook_add_worksheet(book->workbook, "Sessions");
  if (book->sheet == nullptr) return Error::New("spreadsheet export: cannot add the sheet");

  // A null number format leaves the cell format at its default, as the header and the "total"
  // label use it.
  auto format = [&](const char* numberFormat, bool bold) {
    lxw_format* f = workbook_add_format(book->workbook);
    if (numberFormat != nullptr) format_set_num_format(f, numberFormat);
    if (bold) format_set_bold(f);
    return f;
  };
  book->header = format(nullptr, true);
  book->date = format("yyyy-mm-dd", false);
  book->time = format("hh:mm", false);
  book->number = format("0.00", false);
  book->rate = format("0.00##", false);
  book->total = format(nullptr, true);
  book->totalNumber = format("0.00", true);

  // One width for each entry of kExportColumns, in the same order; the loop below indexes this
  // array by that list's size, so a new column needs a width too.
  static constexpr double kWidths[] = {11, 7, 7, 8, 28, 40, 24, 24, 10, 12, 16};
  // The widths come before the first cell, because in constant-memory mode column settings must
  // precede the row data.
  for (lxw_col_t c = 0; c < kExportColumns.size(); ++c) {
    worksheet_set_column(book->sheet, c, c, kWidths[c], nullptr);
  }
  for (lxw_col_t c = 0; c < kExportColumns.size(); ++c) {
    const std::string name(kExportColumns[c]);
    const lxw_error e = worksheet_write_string(book->sheet, 0, c, name.c_str(), book->header);
    if (e != LXW_NO_ERROR) return libraryError("header", e);
  }
  worksheet_freeze_panes(book->sheet, 1, 0);
  return std::unique_ptr<XlsxWriter>(new XlsxWriter(std::move(book)));
}

Error XlsxWriter::add(const ReportSession& s) {
  Book& b = *book_;
  if (b.closed) return Error::New("spreadsheet export: the workbook is already finished");
  // nextRow is also the one-based count this session would have. The last one allowed sits in row
  // 1048574, which leaves row 1048575, the sheet's last when counting from zero, for the totals.
  if (b.nextRow > kMaxSessions) {
    return Error::New(fmt::format("spreadsheet export: more than {} sessions do not fit on one sheet", kMaxSessions));
  }
  const ExportRow r = exportRow(s, b.options.rule);
  // The braces evaluate the calls from left to right, and all of them run before the first error
  // is looked at. On an error nextRow and the sums stay as they were, so the failed session is not
  // counted.
  const Error errors[] = {
      b.numberCell(Date, dateSerial(r.date), b.date),
      b.numberCell(Start, timeOfDay(r.start), b.time),
      b.numberCell(End, timeOfDay(r.end), b.time),
      b.numberCell(Hours, exact::toDouble(r.hours), b.number),
      b.textCell(Task, s.taskLabel),
      b.textCell(Note, s.note),
      b.textCell(Assignment, s.assignmentName),
      b.textCell(Company, s.companyName),
      b.numberCell(Rate, exact::toDouble(s.rate), b.rate),
      b.numberCell(Amount, exact::toDouble(r.amount), b.number),
      b.textCell(Invoice, s.invoiceNumber),
  };
  for (const Error& e : errors) {
    if (e) return e;
  }
  // Summed in whole ten-thousandths rather than as doubles, so the totals carry no rounding from
  // the additions.
  b.hours.tenThousandths += r.hours.tenThousandths;
  b.amount += r.amount;
  ++b.nextRow;
  return {};
}

Error XlsxWriter::finish(const ByteSink& sink) {
  Book& b = *book_;
  if (b.closed) return Error::New("spreadsheet export: the workbook is already finished");
  // Formulas, so that the sums follow an edit in the spreadsheet; each with
  // its exact value for readers that do not calculate.
  const lxw_row_t last = b.nextRow;  // one-based number of the last session row
  lxw_error e = worksheet_write_string(b.sheet, b.nextRow, Date, "total", b.total);
  if (e == LXW_NO_ERROR) {
    const std::string sum = fmt::format("=SUM(D2:D{})", last);
    e = worksheet_write_formula_num(b.sheet, b.nextRow, Hours, sum.c_str(), b.totalNumber,
                                    exact::toDouble(b.hours));
  }
  if (e == LXW_NO_ERROR) {
    const std::string sum = fmt::format("=SUM(J2:J{})", last);
    e = worksheet_write_formula_num(b.sheet, b.nextRow, Amount, sum.c_str(), b.totalNumber,
                                    exact::toDouble(b.amount));
  }
  if (e != LXW_NO_ERROR) return libraryError("totals row", e);

  // Set before the close, whose result does not matter here: the library frees the workbook either
  // way, and the destructor must not close it a second time.
  b.closed = true;
  e = workbook_close(b.workbook);
  b.workbook = nullptr;
  if (e != LXW_NO_ERROR) return libraryError("writing the workbook", e);

  std::FILE* file = std::fopen(b.path.c_str(), "rb");
  if (file == nullptr) return Error::New("spreadsheet export: cannot read the workbook back");
  std::string chunk(kChunkBytes, '\0');
  Error result;
  // A full chunk means there may be more. A file that ends exactly on a chunk boundary takes one
  // more read, which returns 0 and ends the loop without calling the sink.
  for (;;) {
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file);
    if (n > 0 && !sink(std::string_view(chunk.data(), n))) {
      result = Error::New("spreadsheet export: the answer could not be written");
      break;
    }
    // A short read is either the end of the file or a failure, and only ferror tells them apart.
    if (n < chunk.size()) {
      if (std::ferror(file)) result = Error::New("spreadsheet export: reading the workbook back failed");
      break;
    }
  }
  std::fclose(file);
  return result;
}

}  // namespace brindlow::reports
