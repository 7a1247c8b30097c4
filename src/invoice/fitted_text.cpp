/*
 * Measures text in millimetres and tries in turn to keep it as it is, shrink it, wrap it and cut
 * it to a line limit. fitText makes these choices and returns a FittedText; drawFitted and
 * flowFitted only draw its lines, so the width they are given should be the one the text was
 * fitted to. After paragraphsOf the text is Windows-1252, one byte per character, so the helpers
 * may cut at any byte.
 */
#include "invoice/fitted_text.h"

#include <algorithm>
#include <cmath>

#include "invoice/cp1252.h"

namespace brindlow::invoice {
namespace {

// The texts between line feeds, carriage returns and trailing line feeds
// dropped.
std::vector<std::string> paragraphsOf(std::string_view utf8) {
  std::string s = toCp1252(utf8);
  // Removed before the trailing line feeds: in a text ending in "\r\n\r\n" the carriage return
  // would otherwise stop that loop after one line feed.
  std::erase(s, '\r');
  while (!s.empty() && s.back() == '\n') s.pop_back();
  std::vector<std::string> out;
  if (s.empty()) return out;
  if (s.find('\n') == std::string::npos) {  // most texts: one line, no copy
    out.push_back(std::move(s));
    return out;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t lf = s.find('\n', start);
    // Empty lines inside the text are kept: "a\n\nb" gives "a", "" and "b".
    out.push_back(s.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return out;
}

bool breaksAfter(char c) { return c == '-' || c == '_' || c == '/'; }

// Greedy lines of at most `avail` mm; see fitText for where it breaks.
void wrapInto(const PdfWriter& pdf, Font font, double sizePt, double avail,
              const std::string& text, std::vector<std::string>& lines) {
  constexpr std::size_t kNone = std::string::npos;
  std::size_t start = 0;
  while (start < text.size()) {
    double width = 0;
    std::size_t i = start;
    std::size_t cut = kNone, next = kNone;  // the last place to break, and where the next line starts
    while (i < text.size()) {
      const double w = pdf.textWidth(font, sizePt, std::string_view(&text[i], 1));
      // The test i > start puts at least one character on each line, so the outer loop moves on
      // even when a single character is wider than avail.
      if (i > start && width + w > avail) break;
      width += w;
      // A later place to break replaces an earlier one, which fills the line as far as possible. A
      // space belongs to neither line, while "-", "_" and "/" stay at the end of theirs.
      if (text[i] == ' ') {
        cut = i;
        next = i + 1;
      } else if (i > start && breaksAfter(text[i])) {  // never a line of "-" alone
        cut = next = i + 1;
      }
      ++i;
    }
    if (i >= text.size()) {
      lines.push_back(text.substr(start));
      return;
    }
    // No place to break, or only before the first character: cut the word.
    if (cut == kNone || cut <= start) cut = next = i;
    // With room for five characters of "one two", the scan stops at i = 5 with cut = 3 and next =
    // 4: this line is "one" and the next starts at "two".
    lines.push_back(text.substr(start, cut - start));
    start = next;
  }
}

double widestOf(const PdfWriter& pdf, Font font, double sizePt, const std::vector<std::string>& lines) {
  double widest = 0;
  for (const std::string& l : lines) widest = std::max(widest, pdf.textWidth(font, sizePt, l));
  return widest;
}

// Keeps the first `maxLines` lines; the last of them ends in "..." within
// `avail`.
void cutToLines(const PdfWriter& pdf, Font font, double sizePt, double avail, int maxLines,
                std::vector<std::string>& lines) {
  if (maxLines <= 0 || lines.size() <= static_cast<std::size_t>(maxLines)) return;
  lines.resize(static_cast<std::size_t>(maxLines));
  // The dots are measured together with the line while it loses characters; if they alone are too
  // wide, the line is just "...".
  std::string& last = lines.back();
  while (!last.empty() && pdf.textWidth(font, sizePt, last + "...") > avail) last.pop_back();
  last += "...";
}

}  // namespace

FittedText fitText(const PdfWriter& pdf, const TextFit& fit, double width, std::string_view utf8) {
  FittedText out{.font = fit.font, .sizePt = fit.sizePt, .lineHeight = fit.lineHeight, .lines = {}, .widest = 0};
  std::vector<std::string> paragraphs = paragraphsOf(utf8);
  if (paragraphs.empty()) return out;
  // The lower bound keeps the width positive for a box narrower than its two margins.
  const double avail = std::max(width - 2 * PdfWriter::kCellMargin, 0.1);

  const double widest = widestOf(pdf, fit.font, fit.sizePt, paragraphs);
  // Too many paragraphs rule out the shortcut even when each fits the width; the size then stays
  // and cutToLines drops the surplus.
  const bool tooMany = fit.maxLines > 0 && paragraphs.size() > static_cast<std::size_t>(fit.maxLines);
  if (widest <= avail && !tooMany) {  // most texts: as they are
    out.lines = std::move(paragraphs);
    out.widest = widest;
    return out;
  }
  double size = fit.sizePt;
  // A widest line of 24 mm at 10 pt with 20 mm free gives 8.33, rounded down to 8.3. With a
  // leastPt of 9 the size would be 9, the line still 21.6 mm wide, and it would be wrapped.
  if (widest > avail) {
    // Widths scale with the size; a tenth of a point down keeps it inside.
    size = std::max(fit.leastPt, std::floor(fit.sizePt * avail / widest * 10) / 10);
  }
  out.sizePt = size;
  out.lineHeight = fit.lineHeight * size / fit.sizePt;
  if (widestOf(pdf, fit.font, size, paragraphs) <= avail) {
    out.lines = std::move(paragraphs);
  } else {
    for (const std::string& p : paragraphs) {
      // wrapInto adds no line for an empty text, so a blank line has to be added here to keep its
      // height.
      if (p.empty()) out.lines.emplace_back();
      else wrapInto(pdf, fit.font, size, avail, p, out.lines);
    }
  }
  cutToLines(pdf, fit.font, size, avail, fit.maxLines, out.lines);
  // Measured again, because wrapping and cutting have changed the lines.
  out.widest = widestOf(pdf, fit.font, size, out.lines);
  return out;
}

void drawFitted(PdfWriter& pdf, double w, double h, const FittedText& text, Align align) {
  const Font keptFont = pdf.font();
  const double keptSize = pdf.fontSize();
  const double x = pdf.x(), y = pdf.y();
  pdf.setFont(text.font, text.sizePt);
  if (text.lines.size() <= 1) {
    pdf.cellCp1252(w, h, text.lines.empty() ? std::string_view() : text.lines[0], align);
  } else {
    for (std::size_t i = 0; i < text.lines.size(); ++i) {
      pdf.setXY(x, y + static_cast<double>(i) * text.lineHeight);
      pdf.cellCp1252(w, text.lineHeight, text.lines[i], align);
    }
    // Ends at the right edge and top of the box, as after a single cell, so that a row can go on
    // with its next column.
    pdf.setXY(x + w, y);
  }
  pdf.setFont(keptFont, keptSize);
}

void flowFitted(PdfWriter& pdf, double w, double h, const FittedText& text, Align align) {
  const Font keptFont = pdf.font();
  const double keptSize = pdf.fontSize();
  pdf.setFont(text.font, text.sizePt);
  if (text.lines.size() <= 1) {
    pdf.cellCp1252(w, h, text.lines.empty() ? std::string_view() : text.lines[0], align);
    pdf.ln(h);
  } else {
    const double x = pdf.x();
    for (const std::string& line : text.lines) {
      // Only x is set again; y is left to run on from line to line, so after a move to the next
      // page the remaining lines follow there.
      pdf.setX(x);
      pdf.cellCp1252(w, text.lineHeight, line, align);
      pdf.ln(text.lineHeight);
    }
  }
  pdf.setFont(keptFont, keptSize);
}

}  // namespace brindlow::invoice
