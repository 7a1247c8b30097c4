// Texts fitted to a width by their measured size: a text that is too wide
// for its box is first drawn smaller, down to a least size, and then
// wrapped into lines at that size, so that it never runs past its box.
//
//   const FittedText t = fitText(pdf, {Font::HelveticaBold, 10, 7, 5}, 20, number);
//   drawFitted(pdf, 20, 5, t, Align::Right);  // like pdf.cell(20, 5, ...)
//   pdf.ln(t.height(5));
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "invoice/pdf_writer.h"

namespace brindlow::invoice {

struct TextFit {
  Font font = Font::Helvetica;
  double sizePt = 10;      // the size it is drawn at when it fits
  double leastPt = 7;      // the smallest size it may shrink to
  double lineHeight = 5;   // mm per line at sizePt, when it takes several lines
  int maxLines = 0;        // 0: any number; else the last line ends in "..."
};

struct FittedText {
  Font font = Font::Helvetica;
  double sizePt = 10;
  double lineHeight = 5;            // mm per line
  std::vector<std::string> lines;   // Windows-1252; empty for an empty text
  double widest = 0;                // mm, the widest line

  // The height the text takes in a box whose one-line height is `h`.
  double height(double h) const {
    return lines.size() <= 1 ? h : static_cast<double>(lines.size()) * lineHeight;
  }
};

// Fits a UTF-8 text into a box `width` wide (the cell margins inside it
// are kept free). Carriage returns are dropped, trailing line feeds too,
// and a line feed always starts a line. Wrapping breaks after a space (the
// space dropped) or after "-", "_" or "/", else before the character that
// does not fit.
FittedText fitText(const PdfWriter& pdf, const TextFit& fit, double width, std::string_view utf8);

// Draws the text in a box of w x h at the current position: one line as a
// text cell, several from the top of the box, one under the other. Like a
// cell, x then grows by w and y stays. The writer's font is as before.
void drawFitted(PdfWriter& pdf, double w, double h, const FittedText& text, Align align);

// Draws the text in the flow, at x of the current position: each line a
// cell of the full width that may move to the next page by itself, then a
// line feed by `h` (one line) or by the line height (each of several).
void flowFitted(PdfWriter& pdf, double w, double h, const FittedText& text, Align align);

}  // namespace brindlow::invoice
