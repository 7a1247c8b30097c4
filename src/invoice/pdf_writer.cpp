/*
 * Draws text and lines on a libharu document, with a cursor in millimetres from the page's top
 * left. cell and multiCell convert text to CP1252 and go through drawCell, which breaks the page
 * when needed, aligns the text and hands it to showText. The first error is kept and turns later
 * drawing into a no-op, until output() returns it. Set margins and break limit before addPage, add
 * a page before drawing, and call output() last: it draws the footers and saves.
 */
#include "invoice/pdf_writer.h"

#include <fmt/format.h>

#include <utility>

#include "invoice/cp1252.h"

namespace brindlow::invoice {
namespace {

constexpr const char* kFontNames[] = {"Helvetica", "Helvetica-Bold"};
// libharu measures a text with strlen and refuses texts beyond 65535 bytes,
// so long texts are shown in pieces.
constexpr std::size_t kMaxShownBytes = 4096;

// The index is shared by kFontNames, fonts_ and widths_, so a font needs the same position in all
// three.
std::size_t fontIndex(Font f) { return f == Font::HelveticaBold ? 1 : 0; }
HPDF_REAL toPt(double mm) { return static_cast<HPDF_REAL>(mm * PdfWriter::kPointsPerMm); }
HPDF_REAL channel(int v) { return static_cast<HPDF_REAL>(v) / 255.0f; }

}  // namespace

// libharu passes back the pointer given to HPDF_New, so the writer has to stay at one address. The
// handler only records the error and returns to the library.
void PdfWriter::onLibraryError(HPDF_STATUS errorNo, HPDF_STATUS detailNo, void* self) {
  static_cast<PdfWriter*>(self)->fail(
      fmt::format("libharu error 0x{:04X} (detail {})", errorNo, detailNo));
}

PdfWriter::PdfWriter() {
  doc_ = HPDF_New(&PdfWriter::onLibraryError, this);
  if (doc_ == nullptr) {
    fail("libharu could not create a document");
    return;
  }
  HPDF_SetCompressionMode(doc_, HPDF_COMP_ALL);
  for (std::size_t f = 0; f < fonts_.size() && usable(); ++f) {
    fonts_[f] = HPDF_GetFont(doc_, kFontNames[f], "WinAnsiEncoding");
    if (fonts_[f] == nullptr) return;
  }
  if (!usable()) return;
  // The standard fonts measure the same in every document, so the first
  // document measures them for all. A measurement the library failed is
  // not kept: the throw leaves it to the next document.
  struct Unmeasured {};
  try {
    // Initialised once for the process, even with several threads; each writer then copies the
    // table. Entries are widths in thousandths of the font size, by font and CP1252 byte.
    static const WidthTable measured = [this] {
      WidthTable table{};
      for (std::size_t f = 0; f < fonts_.size(); ++f) {
        for (int b = 0; b < 256; ++b) {
          const auto byte = static_cast<HPDF_BYTE>(b);
          table[f][b] = static_cast<int>(HPDF_Font_TextWidth(fonts_[f], &byte, 1).width);
        }
      }
      if (!usable()) throw Unmeasured{};
      return table;
    }();
    widths_ = measured;
  } catch (const Unmeasured&) {
    // usable() is false already.
  }
}

PdfWriter::~PdfWriter() {
  if (doc_ != nullptr) HPDF_Free(doc_);
}

// The first error is kept, as later ones may only follow from it. The text must not be empty,
// since an empty error_ means usable.
void PdfWriter::fail(std::string text) {
  if (error_.empty()) error_ = std::move(text);
}

bool PdfWriter::usable() { return error_.empty(); }

void PdfWriter::setMargins(double left, double top, double right) {
  left_ = left;
  top_ = top;
  right_ = right;
}

void PdfWriter::setAutoPageBreak(bool on, double bottom) {
  autoBreak_ = on;
  breakY_ = kPageHeight - bottom;
}

void PdfWriter::setFooter(std::function<void(int, int)> footer) { footer_ = std::move(footer); }
void PdfWriter::setPageHead(std::function<void()> head) { head_ = std::move(head); }

// inFooter_ stops page breaks and addPage, so the page count holds during the loop. The style is
// restored after the last footer but not between pages, and the cursor not at all, so the callback
// has to set both itself.
void PdfWriter::drawFooters() {
  if (!footer_) return;
  const Style kept = style_;
  inFooter_ = true;
  const int pages = pageCount();
  for (int i = 0; i < pages && usable(); ++i) {
    current_ = static_cast<std::size_t>(i);
    page_ = pages_[current_];
    footer_(i + 1, pages);
  }
  inFooter_ = false;
  style_ = kept;
}

void PdfWriter::startPage() {
  HPDF_Page page = HPDF_AddPage(doc_);
  if (page == nullptr) return;  // the error is kept
  HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(kPageWidthPt));
  HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(kPageHeightPt));
  pages_.push_back(page);
  // A new PDF page has its own graphics state, so the remembered colours, font and line width
  // start afresh too; otherwise showText and line would skip settings the page lacks.
  pageStates_.emplace_back();
  current_ = pages_.size() - 1;
  page_ = page;
  x_ = left_;
  y_ = top_;
}

void PdfWriter::addPage() {
  if (!usable() || closed_ || inFooter_) return;
  startPage();
  // inHead_ keeps a page added from within the head from calling the head again. y_ stays where
  // the head ended, so the body goes on below it.
  if (!head_ || inHead_ || !usable()) return;
  // The head may change the style; the page goes on with the old one.
  const Style kept = style_;
  inHead_ = true;
  head_();
  inHead_ = false;
  style_ = kept;
  x_ = left_;
}

void PdfWriter::ensureRoom(double h) {
  // A block taller than a whole page could never fit: it is not moved.
  if (h <= breakY_ - top_) breakPageIfNeeded(h);
}

void PdfWriter::setFont(Font font, double sizePt) {
  style_.font = font;
  style_.sizePt = sizePt;
}
void PdfWriter::setTextColor(Rgb c) { style_.text = c; }
void PdfWriter::setDrawColor(Rgb c) { style_.draw = c; }
void PdfWriter::setLineWidth(double mm) { style_.lineWidth = mm; }

void PdfWriter::setY(double y) {
  x_ = left_;
  y_ = y;
}

void PdfWriter::setXY(double x, double y) {
  // setY also moves x_ to the left margin, so x has to be set second.
  setY(y);
  setX(x);
}

void PdfWriter::ln() { ln(lastHeight_); }

void PdfWriter::ln(double h) {
  x_ = left_;
  y_ += h;
}

int PdfWriter::unitsWidth(Font font, std::string_view cp1252) const {
  const auto& table = widths_[fontIndex(font)];
  int sum = 0;
  // Without the cast, bytes from 0x80 up would be negative indexes where char is signed.
  for (char c : cp1252) sum += table[static_cast<unsigned char>(c)];
  return sum;
}

double PdfWriter::textWidth(std::string_view cp1252) const {
  return textWidth(style_.font, style_.sizePt, cp1252);
}

double PdfWriter::textWidth(Font font, double sizePt, std::string_view cp1252) const {
  // 1000 units at 10 pt are 10 pt, about 3.53 mm.
  return unitsWidth(font, cp1252) * sizePt / 1000.0 / kPointsPerMm;
}

void PdfWriter::breakPageIfNeeded(double h) {
  // A block ending exactly at the limit stays: with breakY_ 267 and h 5, y 262 fits and 263 moves
  // on. x_ is kept so that a row of cells goes on in the same column.
  if (!autoBreak_ || inFooter_ || inHead_ || y_ + h <= breakY_) return;
  const double keptX = x_;
  addPage();
  x_ = keptX;
}

void PdfWriter::cell(double w, double h, std::string_view text, Align align) {
  drawCell(w, h, toCp1252(text), align);
}

void PdfWriter::cellCp1252(double w, double h, std::string_view cp1252, Align align) {
  drawCell(w, h, cp1252, align);
}

void PdfWriter::drawCell(double w, double h, std::string_view cp1252, Align align) {
  if (!usable()) return;
  if (page_ == nullptr) {
    fail("no page to draw on");
    return;
  }
  // The break comes first because it changes y_, and it may fail, hence the second usable() check.
  // Empty text still breaks the page and moves x_ on by w; text wider than w is not cut.
  breakPageIfNeeded(h);
  if (!cp1252.empty() && usable()) {
    double textX = x_ + kCellMargin;
    if (align == Align::Right) {
      textX = x_ + w - kCellMargin - textWidth(cp1252);
    } else if (align == Align::Center) {
      textX = x_ + (w - textWidth(cp1252)) / 2;
    }
    const double sizeMm = style_.sizePt / kPointsPerMm;
    // The baseline lies 0.3 of the font size below the cell's middle: for 10 pt in a 5 mm cell,
    // 2.5 + 1.06 = 3.56 mm below y_.
    showText(textX, y_ + h / 2 + 0.3 * sizeMm, cp1252);
  }
  lastHeight_ = h;
  x_ += w;
}

void PdfWriter::showText(double xMm, double baselineMm, std::string_view cp1252) {
  PageState& page = state();
  if (page.fill != style_.text) {
    HPDF_Page_SetRGBFill(page_, channel(style_.text.r), channel(style_.text.g),
                         channel(style_.text.b));
    page.fill = style_.text;
  }
  HPDF_Page_BeginText(page_);
  if (page.font != std::pair(style_.font, style_.sizePt)) {
    HPDF_Page_SetFontAndSize(page_, fonts_[fontIndex(style_.font)],
                             static_cast<HPDF_REAL>(style_.sizePt));
    page.font = std::pair(style_.font, style_.sizePt);
  }
  const HPDF_REAL baseline = static_cast<HPDF_REAL>(kPageHeightPt) - toPt(baselineMm);
  // A text object starts at the origin; each piece moves on from the start
  // of the one before.
  HPDF_REAL lineX = 0, lineY = 0;
  // libharu takes NUL-terminated texts: a NUL byte is skipped (it has no
  // width), and long texts go in pieces, each placed after the previous.
  std::string piece;
  double pieceX = xMm;
  std::size_t i = 0;
  while (i < cp1252.size() && usable()) {
    std::size_t end = i;
    while (end < cp1252.size() && end - i < kMaxShownBytes && cp1252[end] != '\0') ++end;
    piece.assign(cp1252.substr(i, end - i));
    if (!piece.empty()) {
      const HPDF_REAL x = toPt(pieceX);
      HPDF_Page_MoveTextPos(page_, x - lineX, baseline - lineY);
      lineX = x;
      lineY = baseline;
      HPDF_Page_ShowText(page_, piece.c_str());
      pieceX += textWidth(piece);
    }
    // Stepping over the NUL moves the loop on even when the piece is empty. 10000 bytes without a
    // NUL go out as 4096, 4096 and 1808.
    i = (end < cp1252.size() && cp1252[end] == '\0') ? end + 1 : end;
  }
  HPDF_Page_EndText(page_);
}

void PdfWriter::multiCell(double w, double h, std::string_view text, Align align) {
  std::string s;
  s.reserve(text.size());
  for (char c : toCp1252(text)) {
    if (c != '\r') s.push_back(c);
  }
  std::size_t n = s.size();
  // One final newline adds no line, but two after a word give an empty line below it, and empty
  // text still takes one empty line.
  if (n > 0 && s[n - 1] == '\n') --n;

  const double sizeMm = style_.sizePt / kPointsPerMm;
  // The line's room in the width table's units, so the loop compares sums without converting.
  const double maxUnits = (w - 2 * kCellMargin) * 1000 / sizeMm;
  const auto& widths = widths_[fontIndex(style_.font)];
  const double startX = x_;
  auto emitLine = [&](std::size_t from, std::size_t to) {
    drawCell(w, h, std::string_view(s).substr(from, to - from), align);
    x_ = startX;
    y_ += h;
  };

  std::size_t lineStart = 0, i = 0;
  constexpr std::size_t kNoSpace = std::string::npos;
  std::size_t lastSpace = kNoSpace;
  double units = 0;
  bool brokeForWidth = false;
  while (i < n && usable()) {
    const char c = s[i];
    if (c == '\n') {
      emitLine(lineStart, i);
      lineStart = ++i;
      lastSpace = kNoSpace;
      units = 0;
      brokeForWidth = false;
      continue;
    }
    // Noted before the width check, so a space that itself overflows can be the break. The space
    // is dropped and scanning resumes right after it, so the word cut off is measured again on the
    // new line.
    if (c == ' ') lastSpace = i;
    units += widths[static_cast<unsigned char>(c)];
    if (units > maxUnits) {
      if (lastSpace != kNoSpace) {
        emitLine(lineStart, lastSpace);
        i = lastSpace + 1;
      } else {
        if (i == lineStart) ++i;  // a character wider than the line stands alone
        emitLine(lineStart, i);
      }
      lineStart = i;
      lastSpace = kNoSpace;
      units = 0;
      brokeForWidth = true;
    } else {
      ++i;
    }
  }
  // The rest is the last line; nothing is left only when a break for width
  // fell on the very end, and that gives no empty line.
  if (usable() && (lineStart < n || !brokeForWidth)) emitLine(lineStart, n);
  x_ = left_;
}

void PdfWriter::line(double x1, double y1, double x2, double y2) {
  if (!usable()) return;
  if (page_ == nullptr) {
    fail("no page to draw on");
    return;
  }
  PageState& page = state();
  // Colour and width go before MoveTo, as PDF allows no such settings between starting a path and
  // stroking it.
  if (page.stroke != style_.draw) {
    HPDF_Page_SetRGBStroke(page_, channel(style_.draw.r), channel(style_.draw.g),
                           channel(style_.draw.b));
    page.stroke = style_.draw;
  }
  if (page.lineWidth != style_.lineWidth) {
    HPDF_Page_SetLineWidth(page_, toPt(style_.lineWidth));
    page.lineWidth = style_.lineWidth;
  }
  const auto pageTop = static_cast<HPDF_REAL>(kPageHeightPt);
  HPDF_Page_MoveTo(page_, toPt(x1), pageTop - toPt(y1));
  HPDF_Page_LineTo(page_, toPt(x2), pageTop - toPt(y2));
  HPDF_Page_Stroke(page_);
}

Result<std::string> PdfWriter::output() {
  // closed_ keeps a repeated call from drawing the footers twice, and stops addPage from then on.
  if (usable() && !closed_) {
    drawFooters();
    closed_ = true;
  }
  if (usable() && page_ == nullptr) fail("the document has no page");
  if (usable()) HPDF_SaveToStream(doc_);
  std::string bytes;
  if (usable()) {
    HPDF_UINT32 size = HPDF_GetStreamSize(doc_);
    bytes.resize(size);
    // size comes back as the number of bytes read, and the string is trimmed to it.
    HPDF_ReadFromStream(doc_, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
    bytes.resize(size);
  }
  if (!usable()) return Error::New(error_);
  return bytes;
}

}  // namespace brindlow::invoice
