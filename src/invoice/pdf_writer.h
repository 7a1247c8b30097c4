// A small cell-layout writer over libharu: an A4 portrait page measured in
// millimetres from the top-left corner, one-line text cells, wrapping
// multi-line cells, rules, automatic page breaks with a page-head procedure
// for every page after the first, and a footer procedure that runs for
// every page once the page count is known.
//
//   PdfWriter pdf;
//   pdf.setFooter([&](int page, int pages) {
//     pdf.setY(277);
//     pdf.cell(190, 4, fmt::format("{} / {}", page, pages), Align::Center);
//   });
//   pdf.addPage();
//   pdf.setFont(Font::HelveticaBold, 16);
//   pdf.cell(190, 8, "Faktura", Align::Left);
//   Result<std::string> bytes = pdf.output();
//
// Texts are UTF-8 and are drawn in Windows-1252 (WinAnsiEncoding) with the
// standard Helvetica fonts. libharu makes the document, its pages and fonts
// and saves it; the operators of each page are written here and compressed
// once per page in output(), at zlib's fastest level. Through libharu's
// drawing functions every text cost more than the writing itself, and its
// compression at the default level was a quarter of an invoice's time. The
// texts of a row share a text object and move on from each other in whole
// 1/100 points, which keeps the pages small. The first error is kept;
// drawing stops there and output() returns it. Not safe to share between
// threads; every document has its own writer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include <hpdf.h>

#include "error.h"

namespace brindlow::invoice {

struct Rgb {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

enum class Align { Left, Right, Center };
enum class Font { Helvetica, HelveticaBold };

class PdfWriter {
 public:
  static constexpr double kPointsPerMm = 72.0 / 25.4;
  // A4 portrait, 595.28 x 841.89 points.
  static constexpr double kPageWidthPt = 595.28;
  static constexpr double kPageHeightPt = 841.89;
  static constexpr double kPageWidth = kPageWidthPt / kPointsPerMm;    // 210.0016 mm
  static constexpr double kPageHeight = kPageHeightPt / kPointsPerMm;  // 297.0001 mm
  // Space between a cell's text and its side edges: 2.835 points.
  static constexpr double kCellMargin = 2.835 / kPointsPerMm;  // 1.0001 mm

  PdfWriter();
  ~PdfWriter();
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  void setMargins(double left, double top, double right);
  // With `on`, a text cell whose bottom would pass page height - `bottom`
  // first moves to a new page.
  void setAutoPageBreak(bool on, double bottom);
  // Runs for every page in output(), in page order, with the page's number
  // (from 1) and the page count, so a footer can say "page N of M". It may
  // draw freely; it never causes a page break.
  void setFooter(std::function<void(int page, int pages)> footer);
  // Runs at the top of every page that addPage or a page break starts from
  // now on (not for a page already started); it draws from the top margin
  // down and leaves y below what it drew. Font, colours and line width are
  // those of before it afterwards.
  void setPageHead(std::function<void()> head);

  // Starts a page; x and y go to the left and top margins, then the page
  // head runs. Font, colours and line width carry over.
  void addPage();
  // Starts a new page (keeping x) when a block of height `h` drawn from the
  // current y would pass the break line; for blocks that must not split.
  void ensureRoom(double h);
  int pageCount() const { return static_cast<int>(pages_.size()); }

  void setFont(Font font, double sizePt);
  Font font() const { return style_.font; }
  double fontSize() const { return style_.sizePt; }
  void setTextColor(Rgb c);
  void setDrawColor(Rgb c);
  void setLineWidth(double mm);

  double x() const { return x_; }
  double y() const { return y_; }
  void setX(double x) { x_ = x; }
  // Also puts x back to the left margin.
  void setY(double y);
  void setXY(double x, double y);

  // A box of w x h at the current position; the text on one line, never
  // wrapped or clipped, inset by the cell margin (right-aligned text that
  // is too wide runs out to the left). Afterwards x grows by w.
  void cell(double w, double h, std::string_view text, Align align);
  // The same for text already in Windows-1252.
  void cellCp1252(double w, double h, std::string_view cp1252, Align align);
  // x back to the left margin; y down by `h`, or by the last cell height.
  void ln();
  void ln(double h);
  // Text in lines of height h within width w: carriage returns dropped,
  // one trailing line feed dropped, lines broken at line feeds, else at the
  // last space that fits (the space is dropped), else before the character
  // that does not fit (a character wider than the line stands alone). Each
  // line is a cell at the same x; afterwards x is the left margin.
  void multiCell(double w, double h, std::string_view text, Align align);
  // A rule in the draw colour and line width; never breaks a page.
  void line(double x1, double y1, double x2, double y2);

  // Width in mm of Windows-1252 text in the current font and size.
  double textWidth(std::string_view cp1252) const;
  // Width in mm of Windows-1252 text in the given font and size.
  double textWidth(Font font, double sizePt, std::string_view cp1252) const;

  // Draws every page's footer and returns the document, or the first error.
  Result<std::string> output();

 private:
  struct Style {
    Font font = Font::Helvetica;
    double sizePt = 12;
    Rgb text;
    Rgb draw;
    double lineWidth = 0.567 / kPointsPerMm;
  };

  // libharu's error callback; keeps the first error only.
  static void onLibraryError(HPDF_STATUS errorNo, HPDF_STATUS detailNo, void* self);

  // What a page's content stream has been told already: kept per page,
  // since the footers come back to every page at the end.
  struct PageState {
    std::optional<Rgb> fill, stroke;
    std::optional<double> lineWidth;
    // The font and size of the text state (kept from one text object to
    // the next, since nothing saves or restores the graphics state).
    std::optional<std::pair<Font, double>> font;
    // The page's names of the fonts ("F1"), given once a font is used.
    std::array<const char*, 2> fontNames{};
    std::string content;  // the page's operators, uncompressed
    // Texts in a row share one text object, which a rule ends; each text
    // moves on from the start of the one before, in 1/100 points.
    bool inText = false;
    int64_t lineX = 0, lineY = 0;
  };

  bool usable();
  void fail(std::string text);
  void drawFooters();
  PageState& state() { return pageStates_[current_]; }
  void startPage();
  void breakPageIfNeeded(double h);
  void drawCell(double w, double h, std::string_view cp1252, Align align);
  void showText(double xMm, double baselineMm, std::string_view cp1252);
  void setTextFont(PageState& page);
  static void endText(PageState& page);
  void writeContent(HPDF_Page page, PageState& drawn);
  int unitsWidth(Font font, std::string_view cp1252) const;  // in 1/1000 of the font size

  HPDF_Doc doc_ = nullptr;
  std::vector<HPDF_Page> pages_;
  std::vector<PageState> pageStates_;  // one per page
  HPDF_Page page_ = nullptr;           // the page drawn on; null before the first
  std::size_t current_ = 0;            // its index in pages_
  std::array<HPDF_Font, 2> fonts_{};
  using WidthTable = std::array<std::array<int, 256>, 2>;
  WidthTable widths_{};  // per font and byte, 1/1000 em

  double left_ = 10, top_ = 10, right_ = 10;
  bool autoBreak_ = false;
  double breakY_ = kPageHeight;
  std::function<void(int, int)> footer_;
  std::function<void()> head_;
  bool inFooter_ = false;
  bool inHead_ = false;
  bool closed_ = false;

  double x_ = 0, y_ = 0;
  double lastHeight_ = 0;
  Style style_;

  std::string error_;
};

}  // namespace brindlow::invoice
