// The XLSX export read back with Debian's unzip: cell types, values and
// number formats of the sheet, the totals row, and no files left behind.
#include "reports/xlsx.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "reports_fixture.h"

namespace brindlow::reports {
namespace {

using testing::InZone;
using testing::local;
using testing::session;
using testing::Work;

// The sessions in these tests are all built on this entry. Its texts come back in columns E, G and
// H and its 950 as the rate in column I, so a change here also moves expected amounts such as 2 h
// at 950 = 1900 in J2.
const Work kDesign{2, "Nólsoy", 20, "Web shop", 201, "1 - Design", "950"};

// The shell exits with a non-zero status when it cannot find the command, so a machine without
// unzip skips the read-back tests instead of failing them.
bool haveUnzip() { return std::system("unzip -v >/dev/null 2>&1") == 0; }

// Points TMPDIR at a fresh directory for the life of the object.
class TempDir {
 public:
  // mkdtemp replaces the X's in place, hence the writable local string. The base directory is
  // looked up before TMPDIR changes. TMPDIR belongs to the whole process, so live objects of this
  // class must nest, each restoring what it found.
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "reports-xlsx-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    if (const char* was = std::getenv("TMPDIR")) {
      had_ = true;
      saved_ = was;
    }
    setenv("TMPDIR", path_.c_str(), 1);
  }
  // TMPDIR is put back before the directory goes, so the variable never names a removed path.
  // Whatever a failed test left inside is deleted too.
  ~TempDir() {
    if (had_) {
      setenv("TMPDIR", saved_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    std::filesystem::remove_all(path_);
  }
  const std::string& path() const { return path_; }
  // Counts direct children only: a subdirectory is one entry, however much it holds.
  std::size_t entries() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path_)) ++n;
    return n;
  }

 private:
  std::string path_;
  // Tells a TMPDIR that was unset from one set to an empty string, which saved_ alone could not.
  bool had_ = false;
  std::string saved_;
};

// Takes a writer through its required order, open, add for each session, then finish, and returns
// the first error met. An Error tests true when something went wrong.
Result<std::string> exportXlsx(const std::vector<ReportSession>& sessions, XlsxOptions options) {
  auto opened = XlsxWriter::open(options);
  if (!opened.ok()) return opened.error();
  XlsxWriter& xlsx = *opened.value();
  for (const ReportSession& s : sessions) {
    if (Error e = xlsx.add(s)) return e;
  }
  std::string out;
  // The sink returns true to ask for more. The chunks are joined in the order they arrive, and the
  // bytes are handed out only once finish has succeeded.
  if (Error e = xlsx.finish([&](std::string_view chunk) { out += chunk; return true; })) return e;
  return out;
}

std::string unzipPart(const std::string& bytes, const std::string& dir, const char* part) {
  const std::string file = dir + "/read-back.xlsx";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before unzip opens it.
  std::ofstream(file, std::ios::binary) << bytes;
  std::string out;
  FILE* p = popen(("unzip -p '" + file + "' " + part).c_str(), "r");
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  // The copy lies in the directory whose entries the tests count, so leaving it would break the
  // check that the writer left nothing behind.
  std::filesystem::remove(file);
  return out;
}

// "&amp;" comes last so that an escaped ampersand cannot form a new entity for an earlier step:
// "&amp;lt;" ends as the text "&lt;", not as "<". Numeric references stay as they are.
std::string unescapeXml(std::string s) {
  const std::pair<const char*, const char*> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, ch] : kEntities) {
    for (std::size_t at; (at = s.find(entity)) != std::string::npos;) s.replace(at, std::strlen(entity), ch);
  }
  return s;
}

struct Cell {
  std::string type;    // the t attribute: "inlineStr" for text, "" for numbers
  std::string format;  // the number format of its style
  std::string value;   // <v>, or the text of an inline string
  // The text of <f>, or "" for a cell without a formula; a formula cell's stored result is in
  // value.
  std::string formula;
};

// The cells of sheet1.xml by reference ("A2"), each with its number format
// looked up through styles.xml.
std::map<std::string, Cell> readSheet(const std::string& bytes, const std::string& dir) {
  const std::string styles = unzipPart(bytes, dir, "xl/styles.xml");
  // Format 0 is built into the file format and needs no <numFmt>, so it is entered by hand.
  // Another id without a declaration yields an empty format, which matches none of the expected
  // ones.
  std::map<std::string, std::string> formats = {{"0", "General"}};
  static const std::regex numFmt(R"re(<numFmt numFmtId="(\d+)" formatCode="([^"]*)"/>)re");
  for (auto it = std::sregex_iterator(styles.begin(), styles.end(), numFmt); it != std::sregex_iterator(); ++it) {
    formats[(*it)[1]] = unescapeXml((*it)[2]);
  }
  std::vector<std::string> xfFormats;
  // A cell's style number is a zero-based index into cellXfs alone. The format also allows xf
  // elements under cellStyleXfs, and counting those would shift each index, so the search is cut
  // to this section.
  const std::size_t xfs = styles.find("<cellXfs");
  static const std::regex xf(R"re(<xf numFmtId="(\d+)")re");
  const std::string cellXfs = styles.substr(xfs, styles.find("</cellXfs>") - xfs);
  for (auto it = std::sregex_iterator(cellXfs.begin(), cellXfs.end(), xf); it != std::sregex_iterator(); ++it) {
    xfFormats.push_back(formats[(*it)[1]]);
  }

  const std::string sheet = unzipPart(bytes, dir, "xl/worksheets/sheet1.xml");
  // Expects the attributes in the order r, s, t. A self-closing cell does not match, so it is
  // missing from the map just like a cell that was never written.
  static const std::regex cell(R"re(<c r="([A-Z]+\d+)"(?: s="(\d+)")?(?: t="(\w+)")?>(.*?)</c>)re");
  static const std::regex value(R"re(<v>([^<]*)</v>)re"), text(R"re(<t[^>]*>([^<]*)</t>)re"),
      formula(R"re(<f>([^<]*)</f>)re");
  std::map<std::string, Cell> cells;
  for (auto it = std::sregex_iterator(sheet.begin(), sheet.end(), cell); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    Cell c;
    c.type = m[3];
    // A cell without an s attribute uses style 0. An index beyond the list throws, which fails the
    // test.
    c.format = xfFormats.at(m[2].matched ? std::stoul(m[2]) : 0);
    const std::string inner = m[4];
    std::smatch part;
    if (std::regex_search(inner, part, c.type == "inlineStr" ? text : value)) c.value = unescapeXml(part[1]);
    if (std::regex_search(inner, part, formula)) c.formula = part[1];
    cells[m[1]] = c;
  }
  return cells;
}

TEST(XlsxWriter, SheetReadsBackWithTypesValuesAndTotals) {
  if (!haveUnzip()) GTEST_SKIP() << "unzip is not installed (scripts/bootstrap installs it)";
  InZone zone("Europe/Copenhagen");
  TempDir tmp;
  // The clocks go from 02:00 to 03:00 that night in this zone, so 01:00 to 04:00 is 2 hours of
  // work, though the end cell still shows 04:00.
  ReportSession dst = session(kDesign, local(2025, 3, 30, 1, 0), local(2025, 3, 30, 4, 0), "2025-04-01_1",
                              "=1+1 \"Færøsk\" & <b> ð ø á í ó ú ý æ");
  // Starts a day earlier than the row above it and runs past midnight: rows keep the order they
  // were added in, the date is that of the start, and the end is only a time of day, 20 minutes
  // after midnight.
  ReportSession late = session(kDesign, local(2025, 3, 29, 23, 0), local(2025, 3, 30, 0, 20), "",
                               "bell\x07 and\ttab");
  ReportSession credit = session(kDesign, local(2025, 3, 31, 9, 0), local(2025, 3, 31, 10, 0), "K-1", "credit");
  // Only the rate turns negative; the hour still counts as positive. The totals are therefore 2 +
  // 1.5 + 1 = 4.5 hours and 1900 + 1425 - 950.5 = 2374.5.
  credit.rate = exact::dec("-950.5");
  const auto bytes =
      exportXlsx({dst, late, credit}, {.rule = invoice::parseRoundingRule("up 15").value()});
  ASSERT_TRUE(bytes.ok()) << bytes.error().text();
  EXPECT_EQ(bytes.value().substr(0, 2), "PK");
  const auto cells = readSheet(bytes.value(), tmp.path());

  struct Expected {
    const char* ref;
    const char* type;
    const char* format;
    const char* value;
  };
  const Expected kCells[] = {
      {"A1", "inlineStr", "General", "date"},
      {"D1", "inlineStr", "General", "hours"},
      {"K1", "inlineStr", "General", "invoice number"},
      // 30 March 2025 is day 45746 since 1899-12-30; 01:00 and 04:00 are
      // a 24th and a sixth of a day.
      {"A2", "", "yyyy-mm-dd", "45746"},
      {"D2", "", "0.00", "2"},
      {"E2", "inlineStr", "General", "1 - Design"},
      // Text stays text in a workbook: no guard needed, none added.
      {"F2", "inlineStr", "General", "=1+1 \"Færøsk\" & <b> ð ø á í ó ú ý æ"},
      {"G2", "inlineStr", "General", "Web shop"},
      {"H2", "inlineStr", "General", "Nólsoy"},
      {"I2", "", "0.00##", "950"},
      {"J2", "", "0.00", "1900"},
      {"K2", "inlineStr", "General", "2025-04-01_1"},
      // 80 minutes billed up to 90 under "up 15"; a character XML cannot hold is dropped.
      {"A3", "", "yyyy-mm-dd", "45745"},
      {"D3", "", "0.00", "1.5"},
      {"F3", "inlineStr", "General", "bell and\ttab"},
      {"J3", "", "0.00", "1425"},
      // A credit note's figures are negative numbers, as they are.
      {"I4", "", "0.00##", "-950.5"},
      {"J4", "", "0.00", "-950.5"},
      {"A5", "inlineStr", "General", "total"},
      {"D5", "", "0.00", "4.5"},
      {"J5", "", "0.00", "2374.5"},
  };
  for (const Expected& e : kCells) {
    SCOPED_TRACE(e.ref);
    // Stops the test at a missing cell, since at() below would throw; the trace names the
    // reference.
    ASSERT_TRUE(cells.count(e.ref));
    const Cell& c = cells.at(e.ref);
    EXPECT_EQ(c.type, e.type);
    EXPECT_EQ(c.format, e.format);
    EXPECT_EQ(c.value, e.value);
  }
  // A twenty-fourth of a day has no finite decimal form, so times are compared with a tolerance,
  // here about a ten-millionth of a second.
  EXPECT_NEAR(std::stod(cells.at("B2").value), 1.0 / 24, 1e-12);
  EXPECT_EQ(cells.at("B2").format, "hh:mm");
  EXPECT_NEAR(std::stod(cells.at("C2").value), 4.0 / 24, 1e-12);
  EXPECT_NEAR(std::stod(cells.at("C3").value), 20.0 / 1440, 1e-12);
  EXPECT_EQ(cells.at("F2").formula, "");
  EXPECT_EQ(cells.at("D5").formula, "SUM(D2:D4)");
  EXPECT_EQ(cells.at("J5").formula, "SUM(J2:J4)");
  EXPECT_FALSE(cells.count("K3"));  // unbilled: no invoice number
  EXPECT_FALSE(cells.count("A6"));
  // Everything the workbook was made of has gone again.
  EXPECT_EQ(tmp.entries(), 0u);
}

// Hours are rounded per row before they are summed: 2000 times 0.33 is 660, where unrounded thirds
// would give about 666.67. With the header in row 1, the sessions fill rows 2 to 2001 and the
// total is in row 2002.
TEST(XlsxWriter, ManyRowsSumExactlyInTheTotals) {
  if (!haveUnzip()) GTEST_SKIP() << "unzip is not installed (scripts/bootstrap installs it)";
  InZone zone("Europe/Copenhagen");
  TempDir tmp;
  // 20 minutes at 950: 0.33 h and 313.50 each.
  const ReportSession s = session(kDesign, local(2025, 3, 24, 9, 0), local(2025, 3, 24, 9, 20));
  const std::vector<ReportSession> sessions(2000, s);
  const auto bytes = exportXlsx(sessions, {});
  ASSERT_TRUE(bytes.ok()) << bytes.error().text();
  const auto cells = readSheet(bytes.value(), tmp.path());
  EXPECT_EQ(cells.at("J2001").value, "313.5");
  EXPECT_EQ(cells.at("A2002").value, "total");
  EXPECT_EQ(cells.at("D2002").value, "660");
  EXPECT_EQ(cells.at("J2002").value, "627000");
  EXPECT_EQ(cells.at("J2002").formula, "SUM(J2:J2001)");
}

TEST(XlsxWriter, ErrorsAndCleanUp) {
  InZone zone("Europe/Copenhagen");
  TempDir tmp;
  const ReportSession s = session(kDesign, local(2025, 3, 24, 9, 0), local(2025, 3, 24, 9, 20));
  {
    // Dropped unfinished: its files go with it.
    auto opened = XlsxWriter::open({});
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    EXPECT_FALSE(opened.value()->add(s));
    // Shows that files exist before finish; without this the zero below would prove nothing about
    // clean-up.
    EXPECT_GT(tmp.entries(), 0u);
  }
  EXPECT_EQ(tmp.entries(), 0u);
  {
    // A sink that refuses ends it with an error; it cannot be finished twice.
    auto opened = XlsxWriter::open({});
    ASSERT_TRUE(opened.ok());
    EXPECT_FALSE(opened.value()->add(s));
    const Error refused = opened.value()->finish([](std::string_view) { return false; });
    EXPECT_TRUE(refused);
    // This sink would accept everything, so the error can come only from the writer, which stays
    // closed to finish and add after the refusal.
    EXPECT_TRUE(opened.value()->finish([](std::string_view) { return true; }));
    EXPECT_TRUE(opened.value()->add(s));
  }
  EXPECT_EQ(tmp.entries(), 0u);
  {
    // No temporary directory to write in: an error, not a crash.
    setenv("TMPDIR", (tmp.path() + "/missing").c_str(), 1);
    auto opened = XlsxWriter::open({});
    EXPECT_FALSE(opened.ok());
    setenv("TMPDIR", tmp.path().c_str(), 1);
  }
}

}  // namespace
}  // namespace brindlow::reports
