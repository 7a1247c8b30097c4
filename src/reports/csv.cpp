/*
 * Writes sessions as CSV rows through a buffer that goes to the sink in chunks. The constructor
 * fills in the header, add() appends one row and flushes once the buffer has reached kChunkBytes,
 * and finish() must come last to send the remainder. Once the sink answers false, failed_ makes
 * every later add() and finish() return false without calling it again.
 */
#include "reports/csv.h"

#include <limits>
#include <utility>

#include "reports/export_row.h"

namespace brindlow::reports {
namespace {

bool needsQuotes(std::string_view text, char separator) {
  for (char c : text) {
    if (c == separator || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

// Exports write tens of thousands of dates and clock times; these skip the
// formatting library's parsing of a pattern for each one.
void appendTwoDigits(std::string& out, int n) {
  out.push_back(static_cast<char>('0' + n / 10 % 10));
  out.push_back(static_cast<char>('0' + n % 10));
}

void appendDate(std::string& out, CalendarDate d) {
  // The year goes out as two pairs, 2025 as 20 and 25, which fits years of up to four digits.
  appendTwoDigits(out, d.year / 100);
  appendTwoDigits(out, d.year % 100);
  out.push_back('-');
  appendTwoDigits(out, d.month);
  out.push_back('-');
  appendTwoDigits(out, d.day);
}

void appendClock(std::string& out, const LocalTime& t) {
  appendTwoDigits(out, t.hour);
  out.push_back(':');
  appendTwoDigits(out, t.minute);
}

// Spreadsheets take a cell that starts with one of these for a formula
// (tab and CR because some strip them first and then read what follows).
bool looksLikeFormula(std::string_view text) {
  if (text.empty()) return false;
  switch (text.front()) {
    case '=': case '+': case '-': case '@': case '\t': case '\r':
      return true;
    default:
      return false;
  }
}

// Inside quotes a quote is doubled: a"b becomes "a""b". Text that needs no quotes is copied as it
// is.
void appendField(std::string& out, std::string_view text, char separator) {
  if (!needsQuotes(text, separator)) {
    out += text;
    return;
  }
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

void appendGuarded(std::string& out, std::string_view text, char separator) {
  if (!looksLikeFormula(text)) {
    appendField(out, text, separator);
    return;
  }
  // The apostrophe goes on before the quoting, so it ends up inside the quotes: with a semicolon
  // as separator, =1;2 becomes "'=1;2".
  std::string guarded = "'";
  guarded += text;
  appendField(out, guarded, separator);
}

}  // namespace

std::string csvTextField(std::string_view text, char separator) {
  std::string out;
  appendGuarded(out, text, separator);
  return out;
}

CsvWriter::CsvWriter(ByteSink sink, CsvOptions options) : sink_(std::move(sink)), options_(options) {
  // The size is checked only after a whole row, so the extra room lets a row run past kChunkBytes,
  // usually without a reallocation.
  buffer_.reserve(kChunkBytes + 4096);
  // The UTF-8 byte order mark, by which spreadsheets recognise the encoding; it must be the very
  // first bytes.
  buffer_ += "\xEF\xBB\xBF";
  for (std::size_t i = 0; i < kExportColumns.size(); ++i) {
    if (i > 0) buffer_.push_back(options_.separator);
    buffer_ += kExportColumns[i];
  }
  buffer_ += "\r\n";
}

void CsvWriter::appendText(std::string_view text) { appendGuarded(buffer_, text, options_.separator); }

// Figures skip the formula guard, since an apostrophe would turn a negative number into text; they
// are still quoted if they contain the separator.
void CsvWriter::appendPlain(std::string_view text) { appendField(buffer_, text, options_.separator); }

bool CsvWriter::add(const ReportSession& s) {
  if (failed_) return false;
  const ExportRow r = exportRow(s, options_.rule, local_);
  const char sep = options_.separator;
  // The fields must follow the order of kExportColumns, which the header row was written from.
  appendDate(buffer_, r.date);
  buffer_.push_back(sep);
  appendClock(buffer_, r.start);
  buffer_.push_back(sep);
  appendClock(buffer_, r.end);
  buffer_.push_back(sep);
  appendPlain(printed(r.hours));
  buffer_.push_back(sep);
  appendText(s.taskLabel);
  buffer_.push_back(sep);
  appendText(s.note);
  buffer_.push_back(sep);
  appendText(s.assignmentName);
  buffer_.push_back(sep);
  appendText(s.companyName);
  buffer_.push_back(sep);
  appendPlain(printed(s.rate));
  buffer_.push_back(sep);
  appendPlain(printed(r.amount));
  buffer_.push_back(sep);
  appendText(s.invoiceNumber);
  buffer_ += "\r\n";
  if (buffer_.size() >= kChunkBytes) return flush();
  return true;
}

namespace {

constexpr std::size_t kPrintedKept = 8192;

// The text of `value` in `kept`, printed by `print` the first time; a
// value beyond 64 bits is printed each time into `spare`.
template <class Number>
const std::string& printedIn(std::unordered_map<int64_t, std::string>& kept, std::string& spare, Number n,
                             exact::Wide units) {
  // Checked before the cast below, which would otherwise cut off high bits and let two different
  // values share one key.
  if (units < std::numeric_limits<int64_t>::min() || units > std::numeric_limits<int64_t>::max()) {
    spare = exact::print(n);
    return spare;
  }
  // Emptying the whole map bounds its memory. It also ends the life of strings returned earlier,
  // so a caller must use each result before asking for the next, as add() does.
  if (kept.size() >= kPrintedKept) kept.clear();
  auto [it, fresh] = kept.try_emplace(static_cast<int64_t>(units));
  if (fresh) it->second = exact::print(n);
  return it->second;
}

}  // namespace

const std::string& CsvWriter::printed(exact::Decimal d) {
  return printedIn(decimals_, spare_, d, d.tenThousandths);
}

const std::string& CsvWriter::printed(exact::Ore o) { return printedIn(ores_, spare_, o, o.value); }

bool CsvWriter::finish() { return flush(); }

bool CsvWriter::flush() {
  if (failed_) return false;
  if (!buffer_.empty() && !sink_(buffer_)) failed_ = true;
  // The sink reads a view of this buffer, so it is cleared only after the call; a refused chunk is
  // dropped as well.
  buffer_.clear();
  return !failed_;
}

}  // namespace brindlow::reports
