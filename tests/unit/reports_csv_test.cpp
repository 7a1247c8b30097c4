// The CSV export: quoting and formula guards against hostile texts, the
// exact bytes of a file, and streaming in bounded chunks.
#include "reports/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports/export_name.h"
#include "reports_fixture.h"

namespace brindlow::reports {
namespace {

using testing::InZone;
using testing::local;
using testing::session;
using testing::Work;

// Checks the CSV export from a single field up to a whole stream. Each text in kHostile is
// compared with the exact field csvTextField writes, then sent through CsvWriter in the text
// columns and read back with parseCsv. exportAll drives the writer in order, add for each session
// and then finish, and joins the chunks into one string. Tests that build sessions set the zone
// first, because local reads clock times in the TZ then in force.
const Work kDesign{2, "Nólsoy", 20, "Web shop", 201, "1 - Design", "950"};

// Reads RFC 4180 back: records of fields, CRLF between records.
std::vector<std::vector<std::string>> parseCsv(std::string_view text, char sep) {
  // Starts with one record of one empty field, so records.back().back() exists whatever the text
  // holds.
  std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Looked up again for each character: emplace_back can move the strings and leave an older
    // reference dangling.
    std::string& field = records.back().back();
    if (quoted) {
      // A doubled quote is one literal quote, so it must be tested before the lone quote that ends
      // the field.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field.push_back('"');
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field.push_back(c);
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == sep) {
      records.back().emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      records.emplace_back(1);
      ++i;
    } else {
      field.push_back(c);
    }
  }
  // The CRLF after the last record has opened another with a single empty field; without this a
  // header and one session would count as 3.
  if (records.back().size() == 1 && records.back()[0].empty()) records.pop_back();
  return records;
}

// Guarding puts an apostrophe before a first character that could start a formula; quoting wraps a
// field that holds the separator, a quote, CR or LF. The apostrophe is data, so readBack keeps it.
struct Hostile {
  const char* text;
  const char* comma;      // the field as written with ','
  const char* semicolon;  // with ';'
  const char* readBack;   // what a reader sees in the cell
};
// Only the first character calls for a guard: =1+1 gets an apostrophe, 1 - Design = done does not.
// A leading tab is guarded but not quoted, a leading CR is both.
const Hostile kHostile[] = {
    {"plain", "plain", "plain", "plain"},
    {"", "", "", ""},
    {"say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\"", "say \"hi\""},
    {"a,b", "\"a,b\"", "a,b", "a,b"},
    {"a;b", "a;b", "\"a;b\"", "a;b"},
    {"line 1\nline 2", "\"line 1\nline 2\"", "\"line 1\nline 2\"", "line 1\nline 2"},
    {"line 1\r\nline 2", "\"line 1\r\nline 2\"", "\"line 1\r\nline 2\"", "line 1\r\nline 2"},
    {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"",
     "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"", "'=HYPERLINK(\"http://x\",\"y\")"},
    {"=1+1", "'=1+1", "'=1+1", "'=1+1"},
    {"-1+1", "'-1+1", "'-1+1", "'-1+1"},
    {"+45 12 34 56", "'+45 12 34 56", "'+45 12 34 56", "'+45 12 34 56"},
    {"@SUM(A1:A9)", "'@SUM(A1:A9)", "'@SUM(A1:A9)", "'@SUM(A1:A9)"},
    {"\t=cmd", "'\t=cmd", "'\t=cmd", "'\t=cmd"},
    {"\r=cmd", "\"'\r=cmd\"", "\"'\r=cmd\"", "'\r=cmd"},
    {"1 - Design = done", "1 - Design = done", "1 - Design = done", "1 - Design = done"},
    {"ð ø á í ó ú ý æ Ð Ø Á Í Ó Ú Ý Æ", "ð ø á í ó ú ý æ Ð Ø Á Í Ó Ú Ý Æ", "ð ø á í ó ú ý æ Ð Ø Á Í Ó Ú Ý Æ",
     "ð ø á í ó ú ý æ Ð Ø Á Í Ó Ú Ý Æ"},
    {"'quoted already", "'quoted already", "'quoted already", "'quoted already"},
};

TEST(CsvTextField, HostileTexts) {
  for (const Hostile& h : kHostile) {
    SCOPED_TRACE(h.text);
    EXPECT_EQ(csvTextField(h.text, ','), h.comma);
    EXPECT_EQ(csvTextField(h.text, ';'), h.semicolon);
  }
}

// EXPECT rather than ASSERT, since gtest's ASSERT macros work only in functions that return void.
std::string exportAll(const std::vector<ReportSession>& sessions, CsvOptions options) {
  std::string out;
  CsvWriter csv([&](std::string_view chunk) { out += chunk; return true; }, options);
  for (const ReportSession& s : sessions) EXPECT_TRUE(csv.add(s));
  EXPECT_TRUE(csv.finish());
  return out;
}

// Every hostile text in every text column reads back as the guarded text,
// with the columns in place, whichever separator.
TEST(CsvWriter, HostileTextsInEveryTextColumnReadBack) {
  InZone zone("Europe/Copenhagen");
  for (char sep : {',', ';'}) {
    for (const Hostile& h : kHostile) {
      SCOPED_TRACE(std::string(1, sep) + " " + h.text);
      ReportSession s = session(kDesign, local(2025, 3, 30, 1, 0), local(2025, 3, 30, 4, 0));
      s.taskLabel = s.note = s.assignmentName = s.companyName = s.invoiceNumber = h.text;
      const std::string out = exportAll({s}, {.separator = sep, .rule = {}});
      // Skips the three bytes of the UTF-8 byte order mark, which would otherwise be read into the
      // first header field.
      const auto records = parseCsv(std::string_view(out).substr(3), sep);
      ASSERT_EQ(records.size(), 2u);
      ASSERT_EQ(records[1].size(), 11u);
      for (std::size_t column : {4, 5, 6, 7, 10}) EXPECT_EQ(records[1][column], h.readBack) << column;
      // 01:00 CET to 04:00 CEST is two hours, as the clocks skip from 02:00 to 03:00.
      EXPECT_EQ(records[1][3], "2.00");
    }
  }
}

TEST(CsvWriter, TheBytesOfAFile) {
  InZone zone("Europe/Copenhagen");
  ReportSession credit = session(kDesign, local(2025, 3, 30, 1, 0), local(2025, 3, 30, 4, 0), "2025-04-01_1");
  credit.rate = exact::dec("-950.5");  // a credit note's line: negative, never guarded
  credit.note = "Færøsk \"tekst\", with a comma";
  const std::vector<ReportSession> sessions = {
      session(kDesign, local(2025, 3, 29, 23, 0), local(2025, 3, 30, 0, 20), "", "=2+3"),
      credit,
  };
  // The 80 minutes from 23:00 to 00:20 go up to 90: 1.50 × 950 = 1425.00. The credit line is 2.00
  // × -950.50 = -1901.00, with no apostrophe before the minus.
  EXPECT_EQ(exportAll(sessions, {.separator = ',', .rule = invoice::parseRoundingRule("up 15").value()}),
            "\xEF\xBB\xBF"
            "date,start,end,hours,task,note,assignment,company,rate,amount,invoice number\r\n"
            "2025-03-29,23:00,00:20,1.50,1 - Design,'=2+3,Web shop,Nólsoy,950.00,1425.00,\r\n"
            "2025-03-30,01:00,04:00,2.00,1 - Design,\"Færøsk \"\"tekst\"\", with a comma\",Web shop,Nólsoy,"
            "-950.50,-1901.00,2025-04-01_1\r\n");
  // With no rule the amount follows the printed hours: 1.33 × 950 = 1263.50. The note stays quoted
  // for the quotes in it, though its comma no longer separates.
  EXPECT_EQ(exportAll(sessions, {.separator = ';', .rule = {}}),
            "\xEF\xBB\xBF"
            "date;start;end;hours;task;note;assignment;company;rate;amount;invoice number\r\n"
            "2025-03-29;23:00;00:20;1.33;1 - Design;'=2+3;Web shop;Nólsoy;950.00;1263.50;\r\n"
            "2025-03-30;01:00;04:00;2.00;1 - Design;\"Færøsk \"\"tekst\"\", with a comma\";Web shop;Nólsoy;"
            "-950.50;-1901.00;2025-04-01_1\r\n");
}

TEST(CsvWriter, NoSessionsGiveTheHeaderAlone) {
  const std::string out = exportAll({}, {});
  // The literal is split after the mark because a hex escape takes every hex digit that follows,
  // here the d and a of date.
  EXPECT_EQ(out, "\xEF\xBB\xBF" "date,start,end,hours,task,note,assignment,company,rate,amount,invoice number\r\n");
}

TEST(CsvWriter, StreamsLargeExportsInBoundedChunks) {
  InZone zone("Europe/Copenhagen");
  const ReportSession s = session(kDesign, local(2025, 3, 24, 9, 0), local(2025, 3, 24, 10, 30), "", "a note");
  constexpr int kSessions = 100'000;
  std::size_t chunks = 0, bytes = 0, largest = 0, lines = 0;
  CsvWriter csv(
      [&](std::string_view chunk) {
        ++chunks;
        bytes += chunk.size();
        largest = std::max(largest, chunk.size());
        for (char c : chunk) lines += c == '\n';
        return true;
      },
      {});
  for (int i = 0; i < kSessions; ++i) ASSERT_TRUE(csv.add(s));
  // Nearly everything has gone out before the end: the writer holds one chunk.
  const std::size_t beforeFinish = bytes;
  ASSERT_TRUE(csv.finish());
  EXPECT_LT(bytes - beforeFinish, CsvWriter::kChunkBytes);
  // A chunk may run past the limit by the record that filled it; these records are about 80 bytes,
  // well within the 200.
  EXPECT_LE(largest, CsvWriter::kChunkBytes + 200);
  EXPECT_GT(chunks, bytes / (CsvWriter::kChunkBytes + 200));
  // The note holds no line break, so each LF ends a record: the sessions and the header.
  EXPECT_EQ(lines, static_cast<std::size_t>(kSessions) + 1);
}

TEST(CsvWriter, StopsWhenTheSinkRefuses) {
  InZone zone("Europe/Copenhagen");
  const ReportSession s = session(kDesign, local(2025, 3, 24, 9, 0), local(2025, 3, 24, 10, 30));
  int calls = 0;
  // Takes the first chunk and refuses the second. The refusal must come back through add, or the
  // loop below would not end.
  CsvWriter csv([&](std::string_view) { return ++calls < 2; }, {});
  int added = 0;
  while (csv.add(s)) ++added;
  EXPECT_EQ(calls, 2);
  EXPECT_GT(added, 0);
  EXPECT_FALSE(csv.add(s));
  EXPECT_FALSE(csv.finish());
  // Still 2: after a refusal neither add nor finish calls the sink again.
  EXPECT_EQ(calls, 2);
}

TEST(ExportFileName, SafeNames) {
  struct Case {
    const char* kind;
    const char* range;
    const char* extension;
    const char* name;
  };
  // Spaces become underscores and other unsafe or non-ASCII characters are dropped, so the dash
  // between two spaces leaves a double underscore. Parts left empty take their underscore with
  // them, as in hours.csv.
  constexpr Case kCases[] = {
      {"week", "2026-W01", "csv", "hours_week_2026-W01.csv"},
      {"Web shop – fase 2", "2025-03", "xlsx", "hours_Web_shop__fase_2_2025-03.xlsx"},
      {"Bú/ð\\\"x\";\r\n", "2025-03-01_2025-03-31", "csv", "hours_Bx_2025-03-01_2025-03-31.csv"},
      {"ðøæ", "", "csv", "hours.csv"},
      {"month", "2025-10", "c.s/v", "hours_month_2025-10.csv"},
  };
  for (const Case& c : kCases) EXPECT_EQ(exportFileName(c.kind, c.range, c.extension), c.name) << c.kind;
  EXPECT_EQ(dateRangeText({2025, 3, 1}, {2025, 3, 31}), "2025-03-01_2025-03-31");
  EXPECT_EQ(dateRangeText({2025, 3, 1}, {2025, 3, 1}), "2025-03-01");
  EXPECT_EQ(isoWeekText({2026, 1}), "2026-W01");
  EXPECT_EQ(isoWeekText({2026, 53}), "2026-W53");
}

}  // namespace
}  // namespace brindlow::reports
