// The page frame and the header of the invoice; the body is in
// invoice_body.cpp.
#include "invoice/invoice_pdf.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <new>

#include "invoice/cp1252.h"
#include "invoice/fitted_text.h"
#include "invoice/invoice_layout.h"
#include "invoice/invoice_lines.h"
#include "invoice/pdf_writer.h"

namespace brindlow::invoice {

std::string vatLabel(exact::Decimal percent) { return exact::printShort(percent) + "% MVG"; }

std::string slashDate(const Time& t) {
  const LocalTime l = toLocal(t);
  return fmt::format("{:02d}/{:02d}/{:04d}", l.day, l.month, l.year);
}

// The second string is empty when none of the four details is given, and drawFooter then leaves
// that line out. The separator goes before a part only if another precedes it, so a missing detail
// leaves no stray slash.
std::pair<std::string, std::string> footerLines(const invoiceInput& in) {
  std::string first = in.FromName;
  if (!in.FromAddress.empty()) first += " / " + in.FromAddress;

  std::string second;
  const std::pair<const char*, const std::string*> parts[] = {
      {"V-tal: ", &in.FromVAT},
      {"tlf.: ", &in.FromPhone},
      {"teldupostur: ", &in.FromEmail},
      {"heimasíða: ", &in.FromWeb},
  };
  for (const auto& [label, value] : parts) {
    if (value->empty()) continue;
    if (!second.empty()) second += " / ";
    second += label;
    second += *value;
  }
  return {std::move(first), std::move(second)};
}

std::string pageNumberText(int page, int pages) { return fmt::format("Síða {} av {}", page, pages); }

std::string documentTitle(const invoiceInput& in) { return in.creditNote ? "Kreditnota" : "Faktura"; }

std::string creditNoteReference(const invoiceInput& in) {
  if (!in.creditNote) return "";
  return fmt::format("Kreditnota fyri faktura {} frá {}", in.creditNote->originalNumber,
                     in.creditNote->originalDate);
}

namespace {

// The padding cell() leaves between a box's edge and its text; the header needs it to turn text
// positions into box positions.
constexpr double kMargin = PdfWriter::kCellMargin;

// The footer's two lines, fitted once for every page: a line too long for
// the page shrinks, and what still does not fit ends in "...".
struct FooterTexts {
  FittedText first, second;
};

FooterTexts fitFooter(const PdfWriter& pdf, const invoiceInput& in) {
  const auto [first, second] = footerLines(in);
  const TextFit fit{.font = Font::Helvetica, .sizePt = 8, .leastPt = 6, .lineHeight = 4, .maxLines = 1};
  return {fitText(pdf, fit, 190, first), fitText(pdf, fit, 190, second)};
}

// Runs after the body, once per page, so it sets the colours, font and line width itself instead
// of relying on what was left. It starts 20 mm above the page's end, inside the 30 mm the body
// keeps free; that works because the writer makes no page breaks while footers are drawn.
void drawFooter(PdfWriter& pdf, const FooterTexts& texts, int page, int pages) {
  pdf.setY(PdfWriter::kPageHeight - 20);
  pdf.setTextColor(kFooterColor);
  pdf.setFont(Font::Helvetica, 8);
  pdf.setDrawColor(kFooterColor);
  pdf.setLineWidth(0.2);
  pdf.line(10, pdf.y(), 200, pdf.y());
  pdf.ln(2);
  drawFitted(pdf, 190, 4, texts.first, Align::Center);
  pdf.ln(4);
  if (!texts.second.lines.empty()) {
    drawFitted(pdf, 190, 4, texts.second, Align::Center);
    pdf.ln(4);
  }
  pdf.cell(190, 4, pageNumberText(page, pages), Align::Center);
}

// Draws `text` fitted into a box of w x h at (x, y); returns the height it
// took, at least h.
double fittedAt(PdfWriter& pdf, double x, double y, double w, double h, const TextFit& fit,
                std::string_view text, Align align) {
  const FittedText fitted = fitText(pdf, fit, w, text);
  pdf.setXY(x, y);
  drawFitted(pdf, w, h, fitted, align);
  return std::max(h, fitted.height(h));
}

// The invoice number right of the date, ending where its 20 mm cell ends
// (x 190) and its label "Fakturanr." left of it. A number wider than its
// cell moves the label left as far as the date's cell (x 72) allows, then
// shrinks, then wraps under itself. Returns the height it took.
double drawNumberBlock(PdfWriter& pdf, const std::string& number, double y) {
  constexpr double kBlockLeft = 72, kCellRight = 190;
  const TextFit fit{.font = Font::HelveticaBold, .sizePt = 10, .leastPt = 8, .lineHeight = 5, .maxLines = 4};
  const FittedText inCell = fitText(pdf, fit, 20, number);
  // The fixed layout is used only if the number fits its 20 mm cell on one line at full size; a
  // shrunk or wrapped result goes to the wider box below.
  if (inCell.lines.size() <= 1 && inCell.sizePt == fit.sizePt) {
    pdf.setXY(140, y);
    pdf.setFont(Font::Helvetica, 10);
    pdf.cell(30, 5, "Fakturanr.    ", Align::Right);
    pdf.setFont(Font::HelveticaBold, 10);
    drawFitted(pdf, 20, 5, inCell, Align::Right);
    return 5;
  }
  const std::string_view label = "Fakturanr.";
  const double labelWidth = pdf.textWidth(Font::Helvetica, 10, label);
  const double gap = pdf.textWidth(Font::Helvetica, 10, "    ");
  // Reserves room for label and gap even when the number fills its box, so the label's cell does
  // not start left of 72.
  const double boxLeft = kBlockLeft + labelWidth + gap;
  const FittedText fitted = fitText(pdf, fit, kCellRight - boxLeft, number);
  pdf.setXY(boxLeft, y);
  drawFitted(pdf, kCellRight - boxLeft, 5, fitted, Align::Right);
  // Works back from the right edge of the number's text: with a 1 mm margin, a widest line of 40,
  // a gap of 4 and a label of 17, the label's text starts at 190 - 1 - 40 - 4 - 17 = 128. Its cell
  // starts one margin further left, because cell() adds the margin again.
  const double labelLeft = kCellRight - kMargin - fitted.widest - gap - labelWidth;
  pdf.setXY(labelLeft - kMargin, y);
  pdf.setFont(Font::Helvetica, 10);
  pdf.cell(labelWidth + 2 * kMargin, fitted.lines.size() > 1 ? fitted.lineHeight : 5, label, Align::Left);
  return fitted.height(5);
}

// "Tíðarskeið: 01-12-2026 – 19-12-2026" at (10, y), the period starting
// where its label's text ends; returns its height.
double drawPeriod(PdfWriter& pdf, const std::string& period, double y) {
  const std::string_view label = "Tíðarskeið: ";
  pdf.setXY(10, y);
  pdf.setFont(Font::Helvetica, 10);
  // textWidth counts CP1252 bytes, so the label is converted first; in UTF-8 its accented letters
  // take two bytes each and would measure too wide.
  const double labelWidth = pdf.textWidth(toCp1252(label));
  pdf.cell(labelWidth + 2 * kMargin, 5, label, Align::Left);
  const TextFit fit{.font = Font::HelveticaBold, .sizePt = 10, .leastPt = 7, .lineHeight = 5, .maxLines = 3};
  return fittedAt(pdf, 10 + labelWidth, y, 190 - labelWidth, 5, fit, period, Align::Left);
}

// Keeps its own y and adds the height each block reports, so a name or address that wraps pushes
// the rest down. With one-line texts and all three contact lines the date row is at 20 + 10 + 5 +
// 5 + 15 + 10 = 65; an empty contact line is skipped and moves it up 5. From the comment on, the
// writer's cursor takes over, and the body starts where it is left.
void drawHeader(PdfWriter& pdf, const invoiceInput& in) {
  pdf.setTextColor(kAccent);
  double y = 20;
  y += fittedAt(pdf, 10, y, 190, 10,
                {.font = Font::HelveticaBold, .sizePt = 20, .leastPt = 12, .lineHeight = 8, .maxLines = 3},
                in.FromName, Align::Right);

  y += 5;
  y += fittedAt(pdf, 10, y, 190, 5,
                {.font = Font::HelveticaBold, .sizePt = 11, .leastPt = 8, .lineHeight = 5, .maxLines = 3},
                in.Company.Name, Align::Left);
  for (const std::string* line :
       {&in.Company.Address, &in.Company.ContactEmail, &in.Company.ContactPhone}) {
    if (line->empty()) continue;
    y += fittedAt(pdf, 10, y, 190, 5,
                  {.font = Font::Helvetica, .sizePt = 10, .leastPt = 7, .lineHeight = 5, .maxLines = 4},
                  *line, Align::Left);
  }
  const double metaY = y + 10;

  pdf.setXY(10, metaY);
  pdf.setTextColor(kBlack);
  pdf.setFont(Font::Helvetica, 10);
  pdf.cell(12, 5, "Dato: ", Align::Left);
  pdf.setFont(Font::HelveticaBold, 10);
  pdf.cell(50, 5, slashDate(in.Date), Align::Left);
  // The row is as tall as the number block, so a wrapped number does not run into the period or
  // the comment.
  y = metaY + std::max(5.0, drawNumberBlock(pdf, in.InvoiceNumber, metaY)) + 1;
  if (!in.period.empty()) y += drawPeriod(pdf, in.period, y) + 1;

  pdf.setXY(10, y);
  if (!in.Comment.empty()) {
    pdf.setFont(Font::Helvetica, 10);
    pdf.multiCell(190, 5, in.Comment, Align::Left);
  }
  pdf.ln(10);

  pdf.setTextColor(kAccent);
  pdf.setFont(Font::HelveticaBold, 16);
  pdf.cell(190, 8, documentTitle(in), Align::Left);
  pdf.ln(10);
  if (in.creditNote) {
    pdf.setTextColor(kBlack);
    flowFitted(pdf, 190, 5,
               fitText(pdf, {.font = Font::Helvetica, .sizePt = 10, .leastPt = 7, .lineHeight = 5, .maxLines = 3},
                       190, creditNoteReference(in)),
               Align::Left);
    pdf.ln(5);
  }
}

// Margins and break limit come before addPage, which places the cursor by them. Drawing calls are
// not checked one by one: the writer keeps its first error and output() returns it. The footer
// callback refers to the locals pdf and footer, so output(), which calls it, has to run before
// this function returns.
InvoicePDF layOut(const invoiceInput& in, const InvoiceFigures& figures) {
  PdfWriter pdf;
  pdf.setMargins(10, 15, 10);
  pdf.setAutoPageBreak(true, 30);
  const FooterTexts footer = fitFooter(pdf, in);
  // Footers are drawn last, when the page count is known.
  pdf.setFooter([&pdf, &footer](int page, int pages) { drawFooter(pdf, footer, page, pages); });
  pdf.addPage();

  drawHeader(pdf, in);
  const exact::Ore total = drawInvoiceBody(pdf, in, figures);

  auto bytes = pdf.output();
  if (!bytes.ok()) return {.bytes = {}, .total = {}, .error = bytes.error()};
  return {.bytes = std::move(bytes).value(), .total = total, .error = {}};
}

}  // namespace

// The figures are worked out inside the try, so a failure there is reported like one while
// drawing. bad_alloc is caught ahead of std::exception, its base class, which would otherwise take
// it.
InvoicePDF generateInvoicePDF(const invoiceInput& in) {
  try {
    return layOut(in, invoiceFigures(in));
  } catch (const std::bad_alloc&) {
    return {.bytes = {}, .total = {}, .error = Error::New("out of memory")};
  } catch (const std::exception& e) {
    return {.bytes = {}, .total = {}, .error = Error::New(e.what())};
  }
}

// The figures are used as passed, with no check that they belong to this input.
InvoicePDF generateInvoicePDF(const invoiceInput& in, const InvoiceFigures& figures) {
  try {
    return layOut(in, figures);
  } catch (const std::bad_alloc&) {
    return {.bytes = {}, .total = {}, .error = Error::New("out of memory")};
  } catch (const std::exception& e) {
    return {.bytes = {}, .total = {}, .error = Error::New(e.what())};
  }
}

}  // namespace brindlow::invoice
