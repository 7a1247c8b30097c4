#include "invoice/pdf_writer.h"

#include <fmt/format.h>
#include <hpdf_pages.h>
#include <hpdf_streams.h>
#include <hpdf_utils.h>
#include <zlib.h>

#include <cmath>
#include <iterator>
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

// Colours, widths, font sizes, rules and strings are written as libharu's
// drawing functions write them (numbers through its own formatting), each
// operator on a line of its own; text positions go in 1/100 points.
void appendReal(std::string& out, HPDF_REAL value) {
  char text[HPDF_REAL_LEN + 1];
  const char* end = HPDF_FToA(text, value, text + HPDF_REAL_LEN);
  out.append(text, static_cast<std::size_t>(end - text));
}

void appendPoint(std::string& out, HPDF_REAL x, HPDF_REAL y, std::string_view op) {
  appendReal(out, x);
  out += ' ';
  appendReal(out, y);
  out += op;
}

// A length in 1/100 points: "-12.5", "0".
void appendHundredths(std::string& out, int64_t v) {
  if (v < 0) out += '-';
  const uint64_t a = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  fmt::format_to(std::back_inserter(out), "{}", a / 100);
  const auto cents = static_cast<unsigned>(a % 100);
  if (cents == 0) return;
  out += '.';
  out += static_cast<char>('0' + cents / 10);
  if (cents % 10 != 0) out += static_cast<char>('0' + cents % 10);
}

// A text position in 1/100 points: finer than any printer, and moves by
// whole steps add up exactly.
int64_t hundredths(HPDF_REAL pt) { return std::llround(static_cast<double>(pt) * 100); }

void appendRgb(std::string& out, Rgb c, std::string_view op) {
  appendReal(out, channel(c.r));
  out += ' ';
  appendReal(out, channel(c.g));
  out += ' ';
  appendReal(out, channel(c.b));
  out += op;
}

// A literal string: every byte that libharu escapes as three octal digits.
void appendEscaped(std::string& out, std::string_view text) {
  out += '(';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (HPDF_NEEDS_ESCAPE(c)) {
      const char octal[4] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                             static_cast<char>('0' + (c & 7))};
      out.append(octal, 4);
    } else {
      out += ch;
    }
  }
  out += ')';
}

// A page's content stream is compressed here, so libharu writes it as it
// is; this names its filter in the stream's dictionary, where libharu
// would have put it.
HPDF_STATUS writeFlateFilter(HPDF_Dict, HPDF_Stream stream) {
  return HPDF_Stream_WriteStr(stream, "/Filter [ /FlateDecode ]\012");
}

// zlib's fastest level: an invoice's pages come out some 7 % larger than at
// its default level (libharu's), in a third of the time, and that time was
// a quarter of the invoice's.
bool deflated(const std::string& content, std::string& out) {
  z_stream z{};
  if (deflateInit(&z, Z_BEST_SPEED) != Z_OK) return false;
  out.resize(deflateBound(&z, static_cast<uLong>(content.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
  out.resize(z.total_out);
  deflateEnd(&z);
  return done;
}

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

void PdfWriter::setTextFont(PageState& page) {
  const std::size_t f = fontIndex(style_.font);
  if (page.fontNames[f] == nullptr) {
    // Puts the font in the page's resources.
    page.fontNames[f] = HPDF_Page_GetLocalFontName(page_, fonts_[f]);
    if (page.fontNames[f] == nullptr) return fail("libharu gave the font no name on the page");
  }
  if (style_.sizePt <= 0 || style_.sizePt > HPDF_MAX_FONTSIZE) {
    return fail(fmt::format("font size {} is out of range", style_.sizePt));
  }
  std::string& out = page.content;
  out += '/';
  out += page.fontNames[f];
  out += ' ';
  appendReal(out, static_cast<HPDF_REAL>(style_.sizePt));
  out += " Tf\n";
  page.font = std::pair(style_.font, style_.sizePt);
}

void PdfWriter::endText(PageState& page) {
  if (!page.inText) return;
  page.content += "ET\n";
  page.inText = false;
}

void PdfWriter::showText(double xMm, double baselineMm, std::string_view cp1252) {
  PageState& page = state();
  std::string& out = page.content;
  // Colours and fonts may change inside a text object.
  if (page.fill != style_.text) {
    appendRgb(out, style_.text, " rg\n");
    page.fill = style_.text;
  }
  if (!page.inText) {
    // A text object starts at the origin.
    out += "BT\n";
    page.inText = true;
    page.lineX = page.lineY = 0;
  }
  if (page.font != std::pair(style_.font, style_.sizePt)) {
    setTextFont(page);
    if (!usable()) return;
  }
  const int64_t baseline = hundredths(static_cast<HPDF_REAL>(kPageHeightPt) - toPt(baselineMm));
  // A NUL byte is skipped (it has no width), and long texts go in pieces,
  // each placed after the previous.
  double pieceX = xMm;
  std::size_t i = 0;
  while (i < cp1252.size()) {
    std::size_t end = i;
    while (end < cp1252.size() && end - i < kMaxShownBytes && cp1252[end] != '\0') ++end;
    const std::string_view piece = cp1252.substr(i, end - i);
    if (!piece.empty()) {
      const int64_t x = hundredths(toPt(pieceX));
      appendHundredths(out, x - page.lineX);
      out += ' ';
      appendHundredths(out, baseline - page.lineY);
      out += " Td\n";
      page.lineX = x;
      page.lineY = baseline;
      // A text without width is not shown.
      if (unitsWidth(style_.font, piece) != 0) {
        appendEscaped(out, piece);
        out += " Tj\n";
      }
      pieceX += textWidth(piece);
    }
    i = (end < cp1252.size() && cp1252[end] == '\0') ? end + 1 : end;
  }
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
  if (style_.lineWidth < 0) return fail("a line width must not be negative");
  PageState& page = state();
  endText(page);  // paths are drawn outside text objects
  std::string& out = page.content;
  if (page.stroke != style_.draw) {
    appendRgb(out, style_.draw, " RG\n");
    page.stroke = style_.draw;
  }
  if (page.lineWidth != style_.lineWidth) {
    appendReal(out, toPt(style_.lineWidth));
    out += " w\n";
    page.lineWidth = style_.lineWidth;
  }
  const auto pageTop = static_cast<HPDF_REAL>(kPageHeightPt);
  appendPoint(out, toPt(x1), pageTop - toPt(y1), " m\n");
  appendPoint(out, toPt(x2), pageTop - toPt(y2), " l\n");
  out += "S\n";
}

void PdfWriter::writeContent(HPDF_Page page, PageState& drawn) {
  endText(drawn);
  const std::string& content = drawn.content;
  std::string compressed;
  if (!deflated(content, compressed)) return fail("zlib could not compress a page");
  auto* attr = static_cast<HPDF_PageAttr>(page->attr);
  HPDF_Page_SetFilter(page, HPDF_STREAM_FILTER_NONE);
  attr->contents->write_fn = &writeFlateFilter;
  if (HPDF_Stream_Write(attr->stream, reinterpret_cast<const HPDF_BYTE*>(compressed.data()),
                        static_cast<HPDF_UINT>(compressed.size())) != HPDF_OK) {
    fail("libharu could not take a page's content");
  }
}

Result<std::string> PdfWriter::output() {
  if (usable() && !closed_) {
    drawFooters();
    closed_ = true;
    for (std::size_t i = 0; i < pages_.size() && usable(); ++i) writeContent(pages_[i], pageStates_[i]);
  }
  if (usable() && page_ == nullptr) fail("the document has no page");
  if (usable()) HPDF_SaveToStream(doc_);
  std::string bytes;
  if (usable()) {
    HPDF_UINT32 size = HPDF_GetStreamSize(doc_);
    bytes.resize(size);
    HPDF_ReadFromStream(doc_, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
    bytes.resize(size);
  }
  if (!usable()) return Error::New(error_);
  return bytes;
}

}  // namespace brindlow::invoice
