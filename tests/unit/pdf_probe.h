// Reads a PDF back for tests: qpdf --check must pass, the words with their
// boxes come from `pdftotext -bbox`, the rules from the content streams
// (uncompressed with `qpdf --qdf`). Everything is in millimetres from the
// top-left corner of the page, like the layout itself.
//
// Positions of text: pdftotext gives each word's box from the font's ascent
// (0.718 em) down to its descent (-0.207 em), so the baseline lies 718/925
// of the box height below its top and the font size is the box height
// divided by 0.925. A text cell of height h put its baseline at
// top + h/2 + 0.3 * font size, which gives back the cell's top.
#pragma once

#include <string>
#include <vector>

namespace brindlow::testing {

struct PdfWord {
  int page = 0;  // from 1
  std::string text;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;

  double baseline() const;
  double fontSizePt() const;
  // The top of the text cell of height `h` that drew this word.
  double cellTop(double h) const;
};

struct PdfRule {
  int page = 0;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double width = 0;  // line width in mm
};

struct PdfProbe {
  bool qpdfOk = false;
  std::string qpdfOutput;
  int pages = 0;
  std::vector<PdfWord> words;
  std::vector<PdfRule> rules;
  std::vector<std::string> contents;  // each page's content stream, uncompressed

  // Words with exactly this text, in reading order.
  std::vector<PdfWord> find(const std::string& text) const;
  // The first word with this text; fails the test when there is none.
  PdfWord first(const std::string& text) const;
  // All words of one page joined by single spaces, in pdftotext's order.
  std::string pageText(int page) const;
};

// Writes the bytes to a temporary file and reads them back.
PdfProbe probePdf(const std::string& bytes);

// Writes the bytes to `path` (for looking at a PDF by hand).
void savePdf(const std::string& bytes, const std::string& path);

}  // namespace brindlow::testing
