// The full export's document: its texts for times, figures and bytes, the
// byte-identical write-read-write, and the refusals of what it cannot read.
// Records are built with designated initializers naming only the fields a
// test cares about; GCC 12 warns about each left-out field all the same.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "export/export_text.h"
#include "export/full_export.h"

namespace brindlow::exportdoc {
namespace {

using namespace std::chrono_literals;
using repository::Snapshot;

// Builds a time from a raw count of nanoseconds. The conversion is implicit, so it compiles where
// the wall clock's own unit is at least that fine, and no digit is rounded away before the text
// functions see it.
Time at(int64_t nanosSinceEpoch) {
  return Time(Time::WallClock::time_point(std::chrono::nanoseconds(nanosSinceEpoch)));
}

TEST(ExportTextTest, TimesInUtcToTheNanosecond) {
  struct Case {
    int64_t nanos;
    const char* text;
  };
  // The negative counts need the second rounded down, not towards zero: -1 is second -1 plus
  // 999'999'999 ns, hence 23:59:59.999999999 of the day before. The last two rows are the ends of
  // the 64-bit range, and 2000-02-29 is a leap day in a century year.
  for (const Case& c : std::vector<Case>{
           {0, "1970-01-01T00:00:00.000000000Z"},
           {1'741'165'200'000'000'001, "2025-03-05T09:00:00.000000001Z"},
           {951'782'400'999'999'999, "2000-02-29T00:00:00.999999999Z"},
           {-1, "1969-12-31T23:59:59.999999999Z"},
           {INT64_MIN, "1677-09-21T00:12:43.145224192Z"},
           {INT64_MAX, "2262-04-11T23:47:16.854775807Z"},
       }) {
    EXPECT_EQ(timeText(at(c.nanos)), c.text);
    std::optional<Time> back = readTime(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(back->wall(), at(c.nanos).wall()) << c.text;
  }
  // The form is fixed: nine fraction digits, a "T" and a "Z", and a date that exists. The two
  // range cases lie one nanosecond outside the rows above. Year 0226 is about 5.50e19 ns before
  // 1970; wrapped by three times 2^64 (about 5.53e19) it would land near 1979, so a check made
  // after the multiplication could miss it.
  for (const char* bad : {"", "2025-03-05T09:00:00Z", "2025-03-05 09:00:00.000000000Z",
                          "2025-02-29T09:00:00.000000000Z", "2025-03-05T24:00:00.000000000Z",
                          "2025-03-05T09:00:00.000000000+01", "2025-03-05T09:00:00.00000000xZ",
                          // Beyond the 64-bit nanoseconds a time is kept in.
                          "1677-09-21T00:12:43.145224191Z", "2262-04-11T23:47:16.854775808Z",
                          "0226-01-01T00:00:00.000000000Z"}) {
    EXPECT_FALSE(readTime(bad)) << bad;
  }
}

TEST(ExportTextTest, FiguresExactlyWithTheirDecimals) {
  struct Case {
    exact::Wide units;
    int decimals;
    const char* text;
  };
  // A figure is a whole count of its last decimal: 142500 with 2 decimals is 1425.00. In the row
  // -5 with 4 decimals the whole part is 0 and carries no sign, so the minus has to be written
  // separately.
  for (const Case& c : std::vector<Case>{{0, 2, "0.00"},
                                         {5, 2, "0.05"},
                                         {-5, 4, "-0.0005"},
                                         {142500, 2, "1425.00"},
                                         {-47500, 2, "-475.00"},
                                         {250'000, 4, "25.0000"}}) {
    EXPECT_EQ(fixedText(c.units, c.decimals), c.text);
    EXPECT_EQ(readFixed(c.text, c.decimals), c.units) << c.text;
  }
  // Beyond 64 bits, as invoice totals may be.
  const exact::Wide huge = static_cast<exact::Wide>(INT64_MAX) * 1000 + 7;
  // INT64_MAX * 1000 + 7 is 9223372036854775807007 units, and two decimals put the point before
  // the final 07. The same digits are read back with both signs.
  EXPECT_EQ(fixedText(huge, 2), "92233720368547758070.07");
  EXPECT_EQ(readFixed("92233720368547758070.07", 2), huge);
  EXPECT_EQ(readFixed("-92233720368547758070.07", 2), -huge);
  // Each figure has one accepted spelling: the exact number of decimals, no leading zero, no plus
  // sign, no negative zero. A second spelling would be rewritten differently and break the
  // byte-identical round trip.
  for (const char* bad : {"", "1", "1.5", "1.000", "1,00", "-0.00", "01.00", ".50", "1.0x", "+1.00", "1e2"}) {
    EXPECT_FALSE(readFixed(bad, 2)) << bad;
  }
}

TEST(ExportTextTest, BytesAsPaddedBase64) {
  // The length is passed because the literal holds a NUL; without it the string would end after
  // "%PDF".
  const std::string binary("%PDF\0\xff\xfe\r\n", 9);
  // Lengths 0, 1, 2 and 9 cover each remainder by three, so endings with no "=", with two and with
  // one are all read back. Empty bytes must come back as an empty value, not as a refusal.
  for (const std::string& bytes : {std::string(), std::string("P"), std::string("PD"), binary}) {
    EXPECT_EQ(readBase64(base64Text(bytes)), bytes);
  }
  EXPECT_EQ(base64Text("PDF"), "UERG");
  for (const char* bad : {"UER", "UERG=", "UE RG", "UE==RG", "UEQ", "UER=x", "UER!"}) {
    EXPECT_FALSE(readBase64(bad)) << bad;
  }
}

// The refusal cases below search for pieces of this record's written text, so a changed value here
// may need a changed case there. The IDs differ from one another, which lets a search for "id": 4
// find the task.
Snapshot sample() {
  Snapshot s;
  s.Companies = {{.ID = 2, .Name = "Ørkin \"Sp/f\"", .Address = "Vegur 1\nTórshavn", .ContactEmail = "a@o.fo",
                  .ContactPhone = "+298", .HourlyRate = 0.1, .CreatedAt = at(1)}};
  // JSON has no number for NaN, so this rate tests that the document carries it in some other way.
  s.Assignments = {{.ID = 3, .CompanyID = 2, .Name = "Build", .Description = "",
                    .HourlyRate = std::nan(""), .Status = "archived", .CreatedAt = at(2)}};
  s.Tasks = {{.ID = 4, .AssignmentID = 3, .Number = 1, .Name = "Design"}};
  // The duration is the next double above 1, which comes back changed if too few digits are
  // written. The second session has no end and no invoice, giving the "end": null that a refusal
  // case replaces.
  s.Sessions = {{.ID = 5, .AssignmentID = 3, .TaskID = 4, .TaskDescription = "1 - Design", .StartTime = at(3),
                 .EndTime = at(60'000'000'003), .DurationMinutes = 1.0000000000000002, .Note = "=1+1\t'x'",
                 .InvoiceID = 6},
                {.ID = 7, .AssignmentID = 3, .TaskID = 4, .TaskDescription = "1 - Design", .StartTime = at(4)}};
  repository::Invoice inv;
  inv.ID = 6;
  inv.AssignmentID = 3;
  inv.InvoiceNumber = "2025-03-05_1";
  inv.TotalAmount = 1e21;
  inv.Lines = {{.Description = "Design", .Quantity = {-12'345}, .Unit = "tímar", .Price = {9'500'000},
                .Amount = {-1}}};
  inv.MVGPercent = {250'000};
  // Ten times INT64_MAX does not fit in 64 bits, so a reader that narrows the subtotal fails.
  inv.Subtotal = {static_cast<exact::Wide>(INT64_MAX) * 10};
  inv.Total = {-5};
  inv.Pdf = std::string("%PDF\0\xff", 6);
  s.Invoices = {inv};
  return s;
}

TEST(FullExportTest, WrittenReadAndWrittenAgainIsTheSameBytes) {
  const std::string doc = writeFullExport(sample(), 6);
  Result<Snapshot> back = readFullExport(doc, 6);
  ASSERT_TRUE(back.ok()) << back.error().text();
  // Comparing bytes also works for the NaN rate, which is unequal to itself. The field checks that
  // follow catch what bytes can't: a field that both writer and reader drop would still give equal
  // documents.
  EXPECT_EQ(writeFullExport(back.value(), 6), doc);
  const Snapshot& s = back.value();
  EXPECT_EQ(s.Sessions[0].InvoiceID, 6);
  EXPECT_FALSE(s.Sessions[1].EndTime.has_value());
  EXPECT_EQ(s.Sessions[1].InvoiceID, 0);
  EXPECT_TRUE(std::isnan(s.Assignments[0].HourlyRate));
  EXPECT_EQ(s.Invoices[0].Subtotal.value, static_cast<exact::Wide>(INT64_MAX) * 10);
  EXPECT_EQ(s.Invoices[0].Pdf, std::string("%PDF\0\xff", 6));
  // A fixed form a person can read too.
  EXPECT_TRUE(doc.starts_with("{\n  \"format\": \"brindlow-web full export\",\n  \"schemaVersion\": 6,\n"));
  EXPECT_NE(doc.find("\"start\": \"1970-01-01T00:00:00.000000003Z\""), std::string::npos);
  EXPECT_NE(doc.find("\"amount\": \"-0.01\""), std::string::npos);
  EXPECT_TRUE(doc.ends_with("}\n"));
}

// The fixed form is JSON's usual two-space form, so that any tool that
// formats JSON that way gives the same text.
TEST(FullExportTest, WrittenInTheUsualTwoSpaceForm) {
  for (const Snapshot& s : {sample(), Snapshot{}}) {
    const std::string doc = writeFullExport(s, 6);
    // The ordered variant keeps members as they stand in the text, where plain json would sort
    // them by name. dump ends without a line feed, so one is added. The empty snapshot covers how
    // empty lists are written.
    EXPECT_EQ(nlohmann::ordered_json::parse(doc).dump(2) + "\n", doc);
  }
}

TEST(FullExportTest, OlderVersionsAreRead) {
  EXPECT_TRUE(readFullExport(writeFullExport(sample(), 1), 6).ok());
}

// Each case turns a good document into a bad one by replacing one piece of
// its text; the refusal names what is wrong.
TEST(FullExportTest, RefusalsNameWhatIsWrong) {
  const std::string good = writeFullExport(sample(), 6);
  struct Case {
    std::string from, to;  // from empty: the whole document becomes `to`
    std::string refusal;
  };
  // Byte 12 is one past the 11 bytes of the cut-off text. 1e999 is valid JSON but too large for a
  // double. In the companies case the original list moves to the key "x", so the document still
  // parses and the wrong type is what gets refused.
  const std::vector<Case> cases = {
      {"", "{\"format\": ", "This is not a readable brindlow-web export: it is not JSON (at byte 12)."},
      {"", "[]", "This is not a readable brindlow-web export: it is not a JSON object."},
      {"", "{\"format\": 1e999}", "This is not a readable brindlow-web export: it holds a number out of range."},
      {"", "{\"companies\": []}",
       "This is not a readable brindlow-web export: its \"format\" is not \"brindlow-web full export\"."},
      {"\"schemaVersion\": 6", "\"schemaVersion\": 7", "This export is from a newer version (7) of brindlow-web."},
      {"\"schemaVersion\": 6", "\"schemaVersion\": \"6\"", "schemaVersion: not a whole number"},
      {"\"schemaVersion\": 6", "\"schemaVersion\": 0", "schemaVersion: not a version above 0"},
      {"\"tasks\": [", "\"tusks\": [", "tasks: missing"},
      {"\"companies\": [", "\"companies\": {\"a\": 1}, \"x\": [", "companies: not a list"},
      {"\"start\": \"1970-01-01T00:00:00.000000003Z\"", "\"start\": \"1970-01-01\"", "sessions[0].start: not a time"},
      {"\"end\": null", "\"end\": 5", "sessions[1].end: not a time"},
      {"\"number\": 1", "\"number\": 1.5", "tasks[0].number: not a whole number"},
      {"\"id\": 4", "\"id\": -4", "tasks[0].id: not an identifier above 0"},
      {"\"amount\": \"-0.01\"", "\"amount\": -0.01", "invoices[0].lines[0].amount: not a figure with 2 decimals"},
      {"\"pdf\": \"JVBERgD/\"", "\"pdf\": \"JVBERgD\"", "invoices[0].pdf: not base64"},
      {"\"note\": \"=1+1\\t'x'\"", "\"note\": \"\\u0007\"", "sessions[0].note: holds a control character"},
      {"\"invoiceNumber\": \"2025-03-05_1\"", "\"invoiceNumber\": 1", "invoices[0].invoiceNumber: not a text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    std::string doc = c.to;
    if (!c.from.empty()) {
      doc = good;
      // The first match is replaced, so the index in each refusal depends on order: the first
      // session has an end, and "end": null is therefore found in sessions[1].
      const std::size_t where = doc.find(c.from);
      // Stops when the sample no longer contains the piece, since replace would throw on a
      // position of npos.
      ASSERT_NE(where, std::string::npos) << c.from;
      doc.replace(where, c.from.size(), c.to);
    }
    Result<Snapshot> read = readFullExport(doc, 6);
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().text().find(c.refusal), std::string::npos) << read.error().text();
  }
}

}  // namespace
}  // namespace brindlow::exportdoc
