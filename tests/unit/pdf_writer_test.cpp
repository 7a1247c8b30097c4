// The cell-layout writer: positions, alignment, wrapping, page breaks and
// errors, read back from the produced PDF.
#include "invoice/pdf_writer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pdf_probe.h"

namespace brindlow::invoice {
namespace {

using testing::PdfProbe;
using testing::probePdf;

constexpr double kTol = 0.2;  // mm
constexpr double kMargin = PdfWriter::kCellMargin;

// The first line of a content stream that ends in the operator `op`.
std::string firstOperation(const std::string& content, const std::string& op) {
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    const std::string line = content.substr(start, end - start);
    if (line.size() > op.size() && line.compare(line.size() - op.size() - 1, op.size() + 1, " " + op) == 0) {
      return line;
    }
    start = end + 1;
  }
  return "";
}

// A writer set up like the invoice: margins 10/15/10, breaks at 267.0001,
// and a footer that draws "foot" and changes every style on the way.
class PdfWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pdf.setMargins(10, 15, 10);
    pdf.setAutoPageBreak(true, 30);
    pdf.setFooter([this](int, int) {
      ++footers;
      pdf.setY(PdfWriter::kPageHeight - 20);
      pdf.setFont(Font::Helvetica, 8);
      pdf.setTextColor({100, 100, 100});
      pdf.setDrawColor({100, 100, 100});
      pdf.setLineWidth(0.2);
      pdf.line(10, pdf.y(), 200, pdf.y());
      pdf.ln(2);
      pdf.cell(190, 4, "foot", Align::Center);
    });
    pdf.addPage();
  }

  PdfProbe finish() {
    auto bytes = pdf.output();
    EXPECT_TRUE(bytes.ok()) << bytes.error().text();
    PdfProbe probe = probePdf(bytes.value());
    EXPECT_TRUE(probe.qpdfOk) << probe.qpdfOutput;
    return probe;
  }

  PdfWriter pdf;
  int footers = 0;
};

TEST_F(PdfWriterTest, PageIsA4PortraitInMillimetres) {
  EXPECT_NEAR(PdfWriter::kPageWidth, 210.0016, 1e-4);
  EXPECT_NEAR(PdfWriter::kPageHeight, 297.0001, 1e-4);
  EXPECT_NEAR(PdfWriter::kCellMargin, 1.0001, 1e-4);
}

TEST_F(PdfWriterTest, TextCellsAlignWithinTheirBox) {
  pdf.setFont(Font::Helvetica, 10);
  pdf.setXY(20, 40);
  pdf.cell(60, 6, "left", Align::Left);
  pdf.cell(60, 6, "right", Align::Right);
  pdf.cell(60, 6, "centre", Align::Center);
  EXPECT_NEAR(pdf.x(), 200, 1e-9);
  EXPECT_NEAR(pdf.y(), 40, 1e-9);
  pdf.ln();
  EXPECT_NEAR(pdf.x(), 10, 1e-9);
  EXPECT_NEAR(pdf.y(), 46, 1e-9);
  pdf.setFont(Font::HelveticaBold, 20);
  pdf.cell(190, 10, "big", Align::Right);

  const PdfProbe probe = finish();
  const auto left = probe.first("left"), right = probe.first("right"),
             centre = probe.first("centre"), big = probe.first("big");
  EXPECT_NEAR(left.xMin, 20 + kMargin, kTol);
  EXPECT_NEAR(right.xMax, 140 - kMargin, kTol);
  EXPECT_NEAR((centre.xMin + centre.xMax) / 2, 170, kTol);
  for (const auto& w : {left, right, centre}) {
    SCOPED_TRACE(w.text);
    EXPECT_NEAR(w.fontSizePt(), 10, 0.05);
    EXPECT_NEAR(w.baseline(), 40 + 3 + 0.3 * 10 / PdfWriter::kPointsPerMm, kTol);
    EXPECT_NEAR(w.cellTop(6), 40, kTol);
  }
  EXPECT_NEAR(big.fontSizePt(), 20, 0.05);
  EXPECT_NEAR(big.cellTop(10), 46, kTol);
  EXPECT_NEAR(big.xMax, 200 - kMargin, kTol);
}

// The texts of a page move on from each other: hundreds of moves in one
// text object still put the last text where it belongs, as precisely as
// the first.
TEST_F(PdfWriterTest, ManyTextsInOneObjectDoNotDrift) {
  pdf.setFont(Font::Helvetica, 4);
  constexpr int kRows = 110;
  for (int row = 0; row < kRows; ++row) {
    pdf.setXY(10.123 + row * 0.0371, 20 + row * 2.1237);
    for (int col = 0; col < 6; ++col) pdf.cell(31.1111, 2, fmt::format("r{}c{}", row, col), Align::Left);
  }
  const PdfProbe probe = finish();
  ASSERT_EQ(probe.pages, 1);
  for (const int row : {0, kRows / 2, kRows - 1}) {
    for (const int col : {0, 5}) {
      SCOPED_TRACE(fmt::format("r{}c{}", row, col));
      const auto word = probe.first(fmt::format("r{}c{}", row, col));
      EXPECT_NEAR(word.xMin, 10.123 + row * 0.0371 + col * 31.1111 + kMargin, 0.01);
      EXPECT_NEAR(word.cellTop(2), 20 + row * 2.1237, 0.02);
    }
  }
}

TEST_F(PdfWriterTest, TextIsNeverWrappedAndTooWideTextRunsLeft) {
  pdf.setFont(Font::Helvetica, 10);
  pdf.setXY(150, 30);
  pdf.cell(20, 5, "a-number-far-wider-than-its-cell", Align::Right);
  pdf.cell(10, 5, "", Align::Left);  // draws nothing, advances all the same
  EXPECT_NEAR(pdf.x(), 180, 1e-9);

  const PdfProbe probe = finish();
  const auto w = probe.first("a-number-far-wider-than-its-cell");
  EXPECT_NEAR(w.xMax, 170 - kMargin, kTol);
  EXPECT_LT(w.xMin, 150);
  EXPECT_NEAR(w.cellTop(5), 30, kTol);
}

TEST_F(PdfWriterTest, CellsMeasureWindows1252Text) {
  pdf.setFont(Font::Helvetica, 10);
  pdf.setXY(10, 30);
  pdf.cell(100, 5, "Føroyar €5 Ωμ", Align::Right);
  const PdfProbe probe = finish();
  EXPECT_EQ(probe.pageText(1), "Føroyar €5 .. foot");
  EXPECT_NEAR(probe.first("..").xMax, 110 - kMargin, kTol);
}

TEST_F(PdfWriterTest, TheRowThatCrossesTheBreakLineMovesWhole) {
  pdf.setFont(Font::Helvetica, 10);
  pdf.setXY(10, 85);
  for (int row = 1; row <= 27; ++row) {
    pdf.cell(80, 7, "row" + std::to_string(row), Align::Left);
    pdf.cell(30, 7, "amt" + std::to_string(row), Align::Right);
    pdf.ln();
  }
  const PdfProbe probe = finish();
  ASSERT_EQ(probe.pages, 2);
  EXPECT_EQ(footers, 2);
  const auto row26 = probe.first("row26"), row27 = probe.first("row27"),
             amt27 = probe.first("amt27");
  EXPECT_EQ(row26.page, 1);
  EXPECT_NEAR(row26.cellTop(7), 85 + 25 * 7, kTol);  // 260: its bottom is 267
  EXPECT_EQ(row27.page, 2);
  EXPECT_EQ(amt27.page, 2);
  EXPECT_NEAR(row27.cellTop(7), 15, kTol);
  EXPECT_NEAR(amt27.cellTop(7), 15, kTol);
  EXPECT_NEAR(amt27.xMax, 120 - kMargin, kTol);
  EXPECT_EQ(probe.find("foot").size(), 2u);
}

TEST_F(PdfWriterTest, ABreakKeepsXAndRestoresTheStyleAfterTheFooter) {
  pdf.setFont(Font::HelveticaBold, 14);
  pdf.setTextColor({68, 84, 106});
  pdf.setDrawColor({68, 84, 106});
  pdf.setLineWidth(0.6);
  pdf.setXY(130, 262);
  pdf.cell(45, 6, "moved", Align::Left);  // 262 + 6 > 267.0001
  EXPECT_NEAR(pdf.x(), 175, 1e-9);
  EXPECT_NEAR(pdf.y(), 15, 1e-9);
  pdf.line(10, 30, 200, 30);

  const PdfProbe probe = finish();
  ASSERT_EQ(probe.pages, 2);
  const auto moved = probe.first("moved");
  EXPECT_EQ(moved.page, 2);
  EXPECT_NEAR(moved.xMin, 130 + kMargin, kTol);
  EXPECT_NEAR(moved.cellTop(6), 15, kTol);
  EXPECT_NEAR(moved.fontSizePt(), 14, 0.05);
  // Page 2 draws in the colours of before the footer, until its own footer.
  const std::string& page2 = probe.contents.at(1);
  EXPECT_EQ(firstOperation(page2, "rg"), "0.26667 0.32941 0.41569 rg") << page2;
  EXPECT_EQ(firstOperation(page2, "RG"), "0.26667 0.32941 0.41569 RG") << page2;
  const auto rule = std::find_if(probe.rules.begin(), probe.rules.end(),
                                 [](const auto& r) { return r.page == 2; });
  ASSERT_NE(rule, probe.rules.end());
  EXPECT_NEAR(rule->y1, 30, kTol);
  EXPECT_NEAR(rule->width, 0.6, 0.01);
}

// A text object keeps the page's font, so the font is only set when it
// changes; every page sets it afresh, even to the font the footer of the
// page before used last.
TEST_F(PdfWriterTest, EveryPageSetsItsFontOnce) {
  pdf.setFont(Font::Helvetica, 8);
  pdf.cell(40, 5, "one", Align::Left);
  pdf.cell(40, 5, "same", Align::Left);
  pdf.addPage();
  pdf.cell(40, 5, "two", Align::Left);
  const PdfProbe probe = finish();
  ASSERT_EQ(probe.pages, 2);
  const auto two = probe.first("two");
  EXPECT_EQ(two.page, 2);
  EXPECT_NEAR(two.fontSizePt(), 8, 0.05);
  const std::string& page1 = probe.contents.at(0);
  EXPECT_EQ(firstOperation(probe.contents.at(1), "Tf"), "/F1 8 Tf") << probe.contents.at(1);
  // "one", "same" and the footer share one font setting on page 1.
  std::size_t settings = 0;
  for (std::size_t at = page1.find(" Tf\n"); at != std::string::npos; at = page1.find(" Tf\n", at + 1)) ++settings;
  EXPECT_EQ(settings, 1u) << page1;
}

// The footers come last, once the page count is known: every page gets
// its own number and the count, in page order.
TEST_F(PdfWriterTest, FootersKnowTheirPageAndThePageCount) {
  std::vector<std::pair<int, int>> seen;
  pdf.setFooter([this, &seen](int page, int pages) {
    seen.emplace_back(page, pages);
    pdf.setY(PdfWriter::kPageHeight - 20);
    pdf.setFont(Font::Helvetica, 8);
    pdf.cell(190, 4, "page " + std::to_string(page) + " of " + std::to_string(pages), Align::Center);
  });
  pdf.setFont(Font::Helvetica, 10);
  for (int row = 1; row <= 80; ++row) {
    pdf.cell(80, 7, "row" + std::to_string(row), Align::Left);
    pdf.ln();
  }
  EXPECT_TRUE(seen.empty());  // nothing is drawn before the end
  const PdfProbe probe = finish();
  ASSERT_EQ(probe.pages, 3);
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
  for (int page = 1; page <= 3; ++page) {
    EXPECT_NE(probe.pageText(page).find("page " + std::to_string(page) + " of 3"), std::string::npos)
        << probe.pageText(page);
  }
}

// The page head runs at the top of every page after the first, whether a
// break or addPage starts it, and leaves the style as it was.
TEST_F(PdfWriterTest, PageHeadStartsEveryLaterPage) {
  int heads = 0;
  pdf.setPageHead([this, &heads] {
    ++heads;
    pdf.setFont(Font::HelveticaBold, 14);
    pdf.setTextColor({200, 0, 0});
    pdf.cell(190, 7, "head", Align::Left);
    pdf.ln();
  });
  pdf.setFont(Font::Helvetica, 10);
  pdf.setXY(10, 255);
  pdf.cell(40, 7, "one", Align::Left);  // fits: 262
  pdf.cell(40, 7, "two", Align::Left);  // same line
  pdf.ln();
  pdf.setX(60);
  pdf.cell(40, 7, "three", Align::Left);  // 262 + 7 > 267.0001: page 2, under the head
  pdf.addPage();
  pdf.cell(40, 7, "four", Align::Left);
  const PdfProbe probe = finish();
  ASSERT_EQ(probe.pages, 3);
  EXPECT_EQ(heads, 2);
  const auto heads2 = probe.find("head");
  ASSERT_EQ(heads2.size(), 2u);
  EXPECT_EQ(heads2[0].page, 2);
  EXPECT_NEAR(heads2[0].cellTop(7), 15, kTol);
  const auto three = probe.first("three"), four = probe.first("four");
  EXPECT_EQ(three.page, 2);
  EXPECT_NEAR(three.cellTop(7), 22, kTol);
  EXPECT_NEAR(three.xMin, 60 + kMargin, kTol);  // x as before the break
  EXPECT_NEAR(three.fontSizePt(), 10, 0.05);
  EXPECT_EQ(four.page, 3);
  EXPECT_NEAR(four.cellTop(7), 22, kTol);
  EXPECT_NEAR(four.xMin, 10 + kMargin, kTol);
}

// ensureRoom moves a block that would pass the break line to the next
// page whole; a block taller than any page stays where it is.
TEST_F(PdfWriterTest, EnsureRoomMovesABlockThatDoesNotFit) {
  pdf.setY(250);
  pdf.ensureRoom(17);  // 267: fits
  EXPECT_EQ(pdf.pageCount(), 1);
  pdf.ensureRoom(18);
  EXPECT_EQ(pdf.pageCount(), 2);
  EXPECT_NEAR(pdf.y(), 15, 1e-9);
  pdf.ensureRoom(260);  // more than the 252 of a page
  EXPECT_EQ(pdf.pageCount(), 2);
  finish();
}

TEST_F(PdfWriterTest, RulesAndPositionChangesNeverBreakAPage) {
  pdf.setDrawColor({68, 84, 106});
  pdf.setY(280);
  pdf.line(130, pdf.y(), 200, pdf.y());
  pdf.ln(20);
  const PdfProbe probe = finish();
  EXPECT_EQ(probe.pages, 1);
  EXPECT_EQ(footers, 1);  // the last page gets its footer too
  ASSERT_EQ(probe.rules.size(), 2u);  // the rule and the footer's
  EXPECT_NEAR(probe.rules[0].y1, 280, kTol);
  EXPECT_NEAR(probe.rules[1].y1, 277.0001, kTol);
  EXPECT_NEAR(probe.rules[1].width, 0.2, 0.01);
}

TEST_F(PdfWriterTest, MultiCellDropsCarriageReturnsAndOneTrailingLineFeed) {
  pdf.setFont(Font::Helvetica, 10);
  pdf.setXY(10, 56);
  pdf.multiCell(190, 5, "first\r\nsecond\r\n\r\nfourth\r\n", Align::Left);
  EXPECT_NEAR(pdf.x(), 10, 1e-9);
  EXPECT_NEAR(pdf.y(), 56 + 4 * 5, 1e-9);  // the empty third line takes its 5
  const PdfProbe probe = finish();
  EXPECT_NEAR(probe.first("first").cellTop(5), 56, kTol);
  EXPECT_NEAR(probe.first("second").cellTop(5), 61, kTol);
  EXPECT_NEAR(probe.first("fourth").cellTop(5), 71, kTol);
  EXPECT_EQ(probe.pageText(1), "first second fourth foot");
}

TEST_F(PdfWriterTest, MultiCellWrapsAtSpacesAndCutsLongWords) {
  pdf.setFont(Font::Helvetica, 10);
  pdf.setXY(30, 40);
  std::string words;
  for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + " ";
  pdf.multiCell(100, 5, words + std::string(150, 'x'), Align::Left);
  const double endY = pdf.y();
  const PdfProbe probe = finish();

  double lineTop = 40;
  int lines = 0, xs = 0;
  for (const auto& w : probe.words) {
    if (w.text == "foot") continue;
    if (w.cellTop(5) > lineTop + kTol) {
      EXPECT_NEAR(w.cellTop(5), lineTop + 5, kTol) << w.text;
      lineTop = w.cellTop(5);
    }
    EXPECT_LE(w.xMax, 130 - kMargin + 0.01) << w.text;
    if (w.text.find('x') != std::string::npos) {
      EXPECT_NEAR(w.xMin, 30 + kMargin, kTol);  // each piece of the long word starts a line
      xs += static_cast<int>(w.text.size());
    } else {
      EXPECT_EQ(w.text.rfind("word", 0), 0u) << "a word was split: " << w.text;
    }
    lines = static_cast<int>((lineTop - 40) / 5 + 1.5);
  }
  EXPECT_EQ(xs, 150);
  EXPECT_GE(lines, 8);
  EXPECT_NEAR(endY, 40 + 5 * lines, 1e-6);
}

TEST_F(PdfWriterTest, MultiCellCharacterWiderThanTheLineStandsAlone) {
  pdf.setFont(Font::Helvetica, 10);
  pdf.setXY(10, 40);
  pdf.multiCell(2.5, 5, "WWW", Align::Left);  // 0.5 mm for text; W is 3.3 mm
  EXPECT_NEAR(pdf.y(), 55, 1e-9);
  const PdfProbe probe = finish();
  const auto ws = probe.find("W");
  ASSERT_EQ(ws.size(), 3u);
  EXPECT_NEAR(ws[2].cellTop(5), 50, kTol);
}

TEST_F(PdfWriterTest, MultiCellLinesBreakPagesOneByOne) {
  pdf.setFont(Font::Helvetica, 10);
  pdf.setXY(40, 257);
  pdf.multiCell(100, 5, "l1\nl2\nl3", Align::Left);
  const PdfProbe probe = finish();
  ASSERT_EQ(probe.pages, 2);
  EXPECT_EQ(probe.first("l2").page, 1);  // 262 + 5 = 267 still fits
  EXPECT_EQ(probe.first("l3").page, 2);
  EXPECT_NEAR(probe.first("l3").cellTop(5), 15, kTol);
  EXPECT_NEAR(probe.first("l3").xMin, 40 + kMargin, kTol);
}

TEST_F(PdfWriterTest, LongTextsAndNulBytesAreDrawn) {
  pdf.setFont(Font::Helvetica, 10);
  pdf.setXY(10, 40);
  // Beyond the 65535 bytes that libharu takes in one piece.
  pdf.cell(190, 5, "start" + std::string(70000, 'w'), Align::Left);
  pdf.ln();
  pdf.cell(190, 5, std::string("be\0fore", 7), Align::Left);
  const PdfProbe probe = finish();
  const auto nul = probe.first("before");
  EXPECT_NEAR(nul.xMin, 10 + kMargin, kTol);
  const auto start = std::find_if(probe.words.begin(), probe.words.end(),
                                  [](const auto& w) { return w.text.rfind("startw", 0) == 0; });
  ASSERT_NE(start, probe.words.end());
  EXPECT_NEAR(start->xMin, 10 + kMargin, kTol);
}

// Texts go into the page as libharu writes them: every byte it escapes in
// a literal string as three octal digits, the rest as it is.
TEST_F(PdfWriterTest, TextIsEscapedAsLibharuWritesIt) {
  pdf.setFont(Font::Helvetica, 10);
  pdf.setXY(10, 40);
  pdf.cell(190, 5, "(a)\\b%#/<>[]{}~ \xC3\xA6\x7F", Align::Left);
  const auto bytes = pdf.output();
  ASSERT_TRUE(bytes.ok()) << bytes.error().text();
  // The stream as written (qpdf --qdf would rewrite its strings).
  const std::string& pdfBytes = bytes.value();
  const std::size_t start = pdfBytes.find("stream\r\n") + 8;
  const std::size_t end = pdfBytes.find("\nendstream", start);
  ASSERT_NE(end, std::string::npos);
  std::string content(64 * 1024, '\0');
  uLongf size = content.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(content.data()), &size,
                       reinterpret_cast<const Bytef*>(pdfBytes.data() + start), end - start),
            Z_OK);
  content.resize(size);
  EXPECT_NE(content.find("(\\050a\\051\\134b\\045\\043\\057\\074\\076\\133\\135\\173\\175~ \\346\\177) Tj\n"),
            std::string::npos)
      << content;
  EXPECT_EQ(testing::probePdf(pdfBytes).first("(a)\\b%#/<>[]{}~").page, 1);
}

// Drawing stops at the first fault, and output() returns it without bytes.
TEST(PdfWriterErrors, TheFirstFaultIsReturnedWithoutBytes) {
  const struct {
    const char* name;
    std::function<void(PdfWriter&)> fault;
    std::string text;
  } cases[] = {
      {"negative line width", [](PdfWriter& pdf) { pdf.setLineWidth(-1); pdf.line(10, 10, 20, 10); },
       "a line width must not be negative"},
      {"font size 0", [](PdfWriter& pdf) { pdf.setFont(Font::Helvetica, 0); pdf.cell(10, 5, "x", Align::Left); },
       "font size 0 is out of range"},
      {"font size 601", [](PdfWriter& pdf) { pdf.setFont(Font::Helvetica, 601); pdf.cell(10, 5, "x", Align::Left); },
       "font size 601 is out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PdfWriter pdf;
    pdf.addPage();
    c.fault(pdf);
    pdf.setFont(Font::Helvetica, 10);
    pdf.setLineWidth(1);
    pdf.line(10, 20, 20, 20);
    pdf.cell(10, 5, "after", Align::Left);
    const auto bytes = pdf.output();
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().text(), c.text);
  }
}

TEST(PdfWriterErrors, DrawingWithoutAPageIsAnError) {
  PdfWriter pdf;
  pdf.cell(10, 5, "x", Align::Left);
  const auto bytes = pdf.output();
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error().text(), "no page to draw on");
}

}  // namespace
}  // namespace brindlow::invoice
