// Fitting texts to a width: the size they shrink to, where they wrap, and
// how a text that needs too many lines ends.
#include "invoice/fitted_text.h"

#include <gtest/gtest.h>

#include <string>

#include "invoice/cp1252.h"
#include "pdf_probe.h"

namespace brindlow::invoice {
namespace {

constexpr double kMargin = PdfWriter::kCellMargin;
constexpr TextFit kFit{.font = Font::Helvetica, .sizePt = 10, .leastPt = 7, .lineHeight = 5, .maxLines = 0};

double widthOf(const PdfWriter& pdf, const FittedText& t, const std::string& line) {
  return pdf.textWidth(t.font, t.sizePt, line);
}

TEST(FittedText, SizeAndLinesByWidth) {
  PdfWriter pdf;
  struct Case {
    const char* name;
    std::string text;
    double width;
    double sizeFrom, sizeTo;  // the size it takes
    std::size_t lines;
  };
  const Case kCases[] = {
      {"fits", "2026-12-20_1", 30, 10, 10, 1},
      {"a little too wide shrinks", "2026-12-20_1", 20, 7.5, 9.9, 1},
      {"far too wide wraps at the least size", "1234567890 1234567890 1234567890", 20, 7, 7, 3},
      {"empty", "", 20, 10, 10, 0},
      {"line feeds always break, carriage returns and the last break dropped", "a\r\nb\r\n", 20, 10, 10, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const FittedText t = fitText(pdf, kFit, c.width, c.text);
    EXPECT_GE(t.sizePt, c.sizeFrom);
    EXPECT_LE(t.sizePt, c.sizeTo);
    EXPECT_EQ(t.lines.size(), c.lines);
    for (const std::string& line : t.lines) {
      EXPECT_LE(widthOf(pdf, t, line), c.width - 2 * kMargin + 1e-9) << line;
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    }
    EXPECT_NEAR(t.lineHeight, 5 * t.sizePt / 10, 1e-9);
  }
}

TEST(FittedText, WrapsAfterSpacesAndHyphensAndCutsWordsLast) {
  PdfWriter pdf;
  struct Case {
    std::string text;
    double width;
    std::vector<std::string> lines;
  };
  const Case kCases[] = {
      {"alpha beta gamma delta", 18, {"alpha beta", "gamma delta"}},   // the space dropped
      {"2026-12-20_000000001", 20, {"2026-12-20_", "000000001"}},     // after "_", kept
      {"-1234567890123456789012.00", 20, {"-123456789012", "3456789012.00"}},  // a minus never alone
      {std::string(30, '8'), 20, {std::string(13, '8'), std::string(13, '8'), std::string(4, '8')}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const FittedText t = fitText(pdf, kFit, c.width, c.text);
    EXPECT_EQ(t.sizePt, 7);
    EXPECT_EQ(t.lines, c.lines);
  }
}

TEST(FittedText, TooManyLinesEndInAnEllipsisWithinTheWidth) {
  PdfWriter pdf;
  TextFit fit = kFit;
  fit.maxLines = 2;
  const FittedText t = fitText(pdf, fit, 20, std::string(1000, '9'));
  ASSERT_EQ(t.lines.size(), 2u);
  EXPECT_EQ(t.lines[1].substr(t.lines[1].size() - 3), "...");
  EXPECT_LE(widthOf(pdf, t, t.lines[1]), 20 - 2 * kMargin + 1e-9);
  EXPECT_NEAR(t.widest, widthOf(pdf, t, t.lines[0]), 1e-9);
  EXPECT_NEAR(t.height(7), 2 * 3.5, 1e-9);
}

// Drawn: one line is a cell (its baseline as a cell of the box's height
// puts it); several stand one line height apart from the box's top.
TEST(FittedText, DrawnLinesStandInTheirBox) {
  PdfWriter pdf;
  pdf.setMargins(10, 15, 10);
  pdf.addPage();
  pdf.setXY(50, 40);
  drawFitted(pdf, 20, 5, fitText(pdf, kFit, 20, "one"), Align::Right);
  EXPECT_NEAR(pdf.x(), 70, 1e-9);
  EXPECT_NEAR(pdf.y(), 40, 1e-9);
  pdf.setXY(50, 60);
  drawFitted(pdf, 20, 5, fitText(pdf, kFit, 20, "aaaaaaaaaa bbbbbbbbbb"), Align::Left);
  EXPECT_NEAR(pdf.x(), 70, 1e-9);
  EXPECT_EQ(pdf.fontSize(), 12);  // the writer's font as it was
  auto bytes = pdf.output();
  ASSERT_TRUE(bytes.ok());
  const testing::PdfProbe p = testing::probePdf(bytes.value());
  const auto one = p.first("one");
  EXPECT_NEAR(one.cellTop(5), 40, 0.2);
  EXPECT_NEAR(one.xMax, 70 - kMargin, 0.2);
  const auto a = p.first("aaaaaaaaaa"), b = p.first("bbbbbbbbbb");
  EXPECT_NEAR(a.fontSizePt(), 7, 0.05);
  EXPECT_NEAR(a.cellTop(3.5), 60, 0.2);
  EXPECT_NEAR(b.cellTop(3.5), 63.5, 0.2);
  EXPECT_NEAR(b.xMin, 50 + kMargin, 0.2);
}

}  // namespace
}  // namespace brindlow::invoice
