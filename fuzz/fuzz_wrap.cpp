// Multi-line cell wrapping: the number of lines multiCell draws (seen in how
// far it moves y) against a reference of the wrapping rule: carriage returns
// removed, one trailing line feed dropped, a line feed ends a line, else
// characters are taken while their widths fit in the cell less its margins
// and the line ends at its last space (dropped) or before the character
// that does not fit, a character wider than the line standing alone.
// Where the rule leaves room (a space that is itself the character that
// does not fit; an empty line after a last break) every reading is
// accepted. The document must come out whole afterwards.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"
#include "invoice/cp1252.h"
#include "invoice/pdf_writer.h"

namespace {

using brindlow::invoice::Align;
using brindlow::invoice::Font;
using brindlow::invoice::PdfWriter;

struct Reading {
  double slack;            // added to the available width: ties either way
  bool spaceThatOverflows;  // a space that does not fit ends the line there
};

// Lines of one paragraph (no line feeds in it) under one reading; sets
// `endsEmpty` when the last line is an empty rest after a break for width.
size_t paragraphLines(std::string_view p, const std::vector<double>& width, double available,
                      const Reading& r, bool& endsEmpty) {
  size_t lines = 0;
  size_t start = 0;
  size_t i = 0;
  size_t lastSpace = std::string_view::npos;
  double sum = 0;
  bool broke = false;
  while (i < p.size()) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c == ' ' && r.spaceThatOverflows) lastSpace = i;
    if (sum + width[c] > available + r.slack) {
      if (lastSpace != std::string_view::npos && lastSpace >= start) {
        start = lastSpace + 1;
      } else {
        start = i == start ? i + 1 : i;
      }
      ++lines;
      i = start;
      sum = 0;
      lastSpace = std::string_view::npos;
      broke = true;
      continue;
    }
    if (c == ' ') lastSpace = i;
    sum += width[c];
    ++i;
  }
  endsEmpty = broke && start == p.size();
  return lines + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const double w = in.ConsumeFloatingPointInRange(2.5, 200.0);
  const double h = in.ConsumeBool() ? 5.0 : 4.0;
  const Font font = in.ConsumeBool() ? Font::Helvetica : Font::HelveticaBold;
  const double sizePt = in.ConsumeBool() ? 10.0 : 9.0;
  const bool autoBreak = in.ConsumeBool();
  const std::string text = in.ConsumeRemainingBytesAsString().substr(0, 3000);

  PdfWriter pdf;
  pdf.setMargins(10, 15, 10);
  pdf.setAutoPageBreak(autoBreak, 30);
  pdf.addPage();
  pdf.setFont(font, sizePt);
  pdf.setXY(10, 20);
  const double y0 = pdf.y();
  pdf.multiCell(w, h, text, Align::Left);
  FUZZ_CHECK(pdf.x() == 10);

  if (!autoBreak) {
    const double moved = (pdf.y() - y0) / h;
    const auto lines = static_cast<size_t>(std::llround(moved));
    FUZZ_CHECK(std::fabs(moved - static_cast<double>(lines)) < 1e-6);

    std::string s;
    for (const char c : brindlow::invoice::toCp1252(text)) {
      if (c != '\r') s.push_back(c);
    }
    if (!s.empty() && s.back() == '\n') s.pop_back();
    std::vector<double> width(256);
    for (int c = 0; c < 256; ++c) width[c] = pdf.textWidth(std::string(1, static_cast<char>(c)));
    const double available = w - 2 * PdfWriter::kCellMargin;

    std::set<size_t> accepted;
    for (const double slack : {-1e-9, 1e-9}) {
      for (const bool spaceThatOverflows : {true, false}) {
        const Reading r{slack, spaceThatOverflows};
        size_t total = 0;
        size_t emptyEnds = 0;
        size_t start = 0;
        for (;;) {
          const size_t nl = s.find('\n', start);
          const std::string_view p =
              std::string_view(s).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
          bool endsEmpty = false;
          total += paragraphLines(p, width, available, r, endsEmpty);
          emptyEnds += endsEmpty ? 1 : 0;
          if (nl == std::string::npos) break;
          start = nl + 1;
        }
        // Every empty rest may be drawn or not; an empty text may draw no line.
        for (size_t dropped = 0; dropped <= emptyEnds; ++dropped) accepted.insert(total - dropped);
        if (s.empty()) accepted.insert(0);
      }
    }
    FUZZ_CHECK(accepted.count(lines) == 1);
  }

  const auto out = pdf.output();
  FUZZ_CHECK(out.ok());
  FUZZ_CHECK(out.value().rfind("%PDF-", 0) == 0);
  FUZZ_CHECK(out.value().find("%%EOF") != std::string::npos);
  return 0;
}
