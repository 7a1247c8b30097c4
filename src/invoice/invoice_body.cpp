// The body of the invoice: the line table (one line per task worked on,
// then the extra lines), the totals with VAT and the payment texts.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "invoice/fitted_text.h"
#include "invoice/invoice_layout.h"
#include "invoice/invoice_lines.h"
#include "money.h"
#include "utf8.h"

namespace brindlow::invoice {

std::string stripTaskNumber(std::string_view description) {
  const std::size_t sep = description.find(" - ");
  if (sep == std::string_view::npos) return std::string(description);
  for (char c : description.substr(0, sep)) {
    if (c < '0' || c > '9') return std::string(description);
  }
  return std::string(description.substr(sep + 3));
}

std::string shortenDescription(std::string_view description) {
  constexpr std::size_t kLongest = 45, kKept = 42;
  if (description.size() <= kLongest) return std::string(description);
  // Keep whole characters only; a byte that is not well-formed UTF-8
  // counts as a character of its own.
  std::size_t cut = 0;
  while (cut < kKept) {
    char32_t cp = 0;
    std::size_t len = decodeUtf8(description, cut, cp);
    if (len == 0) len = 1;
    if (cut + len > kKept) break;
    cut += len;
  }
  return std::string(description.substr(0, cut)) + "...";
}

namespace {

struct Column {
  const char* heading;
  double width;
  Align align;
};
constexpr Column kColumns[] = {
    {"Lýsing", 80, Align::Left},       {"Nøgd", 20, Align::Right},
    {"Eind", 20, Align::Left},         {"Stk. prísur", 25, Align::Right},
    {"", 20, Align::Right},            {"Upphædd", 25, Align::Right},
};
constexpr double kRowHeight = 7;
constexpr double kTotalsX = 130, kTotalsLabelWidth = 45, kTotalsAmountWidth = 25;

// A figure or text too wide for its column shrinks, then wraps; the row
// grows to hold it.
constexpr TextFit kCellFit{.font = Font::Helvetica, .sizePt = 10, .leastPt = 7, .lineHeight = 5, .maxLines = 4};
constexpr double kWrappedInset = 0.5;  // between a row's top and a wrapped cell's first line

void drawRow(PdfWriter& pdf, const std::array<std::string, 6>& cells) {
  std::array<FittedText, 6> fitted;
  double height = kRowHeight;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    fitted[i] = fitText(pdf, kCellFit, kColumns[i].width, cells[i]);
    if (fitted[i].lines.size() > 1) {
      height = std::max(height, fitted[i].height(kRowHeight) + 2 * kWrappedInset);
    }
  }
  // A row is never split: it moves to the next page whole, under the head.
  pdf.ensureRoom(height);
  const double top = pdf.y();
  double x = 10;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    pdf.setXY(x, fitted[i].lines.size() > 1 ? top + kWrappedInset : top);
    drawFitted(pdf, kColumns[i].width, kRowHeight, fitted[i], kColumns[i].align);
    x += kColumns[i].width;
  }
  pdf.setY(top + height);
}

void drawTableHead(PdfWriter& pdf) {
  pdf.setDrawColor(kAccent);
  pdf.setLineWidth(0.6);
  pdf.line(10, pdf.y(), 200, pdf.y());
  pdf.setY(pdf.y() + 1);
  pdf.setTextColor(kAccent);
  pdf.setFont(Font::Helvetica, 10);
  for (const Column& c : kColumns) pdf.cell(c.width, kRowHeight, c.heading, c.align);
  pdf.ln();
  pdf.line(10, pdf.y(), 200, pdf.y());
  pdf.setY(pdf.y() + 1);
}

void drawRows(PdfWriter& pdf, const InvoiceFigures& figures, std::size_t timeLines) {
  pdf.setFont(Font::Helvetica, 10);
  pdf.setTextColor(kRowColor);
  for (std::size_t i = 0; i < figures.lines.size(); ++i) {
    const InvoiceLine& l = figures.lines[i];
    const bool isTime = i < timeLines;
    drawRow(pdf, {shortenDescription(isTime ? stripTaskNumber(l.description) : l.description),
                  exact::print(l.quantity), " " + l.unit, exact::print(l.price), std::string(),
                  exact::print(l.amount)});
  }
}

void totalsRule(PdfWriter& pdf) {
  pdf.setX(kTotalsX);
  pdf.line(kTotalsX, pdf.y(), 200, pdf.y());
}

// One line of the totals block: the label in the accent colour, the amount
// in black, then down by the line's height (more when the amount wraps).
void drawTotalsLine(PdfWriter& pdf, const std::string& label, exact::Ore amount) {
  const double top = pdf.y();
  pdf.setTextColor(kAccent);
  pdf.setX(kTotalsX);
  pdf.cell(kTotalsLabelWidth, 6, label, Align::Left);
  pdf.setTextColor(kBlack);
  const TextFit fit{.font = pdf.font(), .sizePt = 10, .leastPt = 7, .lineHeight = 5, .maxLines = 4};
  const FittedText figure = fitText(pdf, fit, kTotalsAmountWidth, exact::print(amount));
  drawFitted(pdf, kTotalsAmountWidth, 6, figure, Align::Right);
  pdf.setY(top + std::max(6.0, figure.height(6)));
}

void drawTotals(PdfWriter& pdf, const InvoiceFigures& figures, exact::Decimal mvgPercent) {
  pdf.ln(5);
  // The block stays together (its three rules and three lines); on a page
  // of its own it keeps the same distance from the head above it.
  const int pages = pdf.pageCount();
  pdf.ensureRoom(1 + 6 + 6 + 1 + 6);
  if (pdf.pageCount() != pages) pdf.ln(5);

  pdf.setFont(Font::Helvetica, 10);
  totalsRule(pdf);
  pdf.setY(pdf.y() + 1);
  drawTotalsLine(pdf, "Í alt DKK uttan MVG", figures.subtotal);
  drawTotalsLine(pdf, vatLabel(mvgPercent), figures.vat);

  pdf.setFont(Font::HelveticaBold, 10);
  totalsRule(pdf);
  pdf.setY(pdf.y() + 1);
  drawTotalsLine(pdf, "Í alt DKK við MVG", figures.total);

  totalsRule(pdf);
  pdf.ln(20);
}

// A paragraph of the payment texts: it wraps within the page and may go
// on on the next one, then moves on by `after` below it.
void paymentText(PdfWriter& pdf, std::string_view text, double after) {
  const TextFit fit{.font = Font::Helvetica, .sizePt = 9, .leastPt = 9, .lineHeight = 5, .maxLines = 0};
  flowFitted(pdf, 190, 5, fitText(pdf, fit, 190, text), Align::Left);
  if (after > 0) pdf.ln(after);
}

void drawPaymentTexts(PdfWriter& pdf, const invoiceInput& in) {
  pdf.setTextColor(kAccent);
  pdf.setFont(Font::Helvetica, 9);
  paymentText(pdf,
              fmt::format("Gjaldstreytir: Netto {} dagar - Fellir á dato {}", in.DueDays,
                          slashDate(in.DueDate)),
              3);

  if (!in.BankInfo.empty()) {
    paymentText(pdf, "Upphæddin skal setast inn á bankakontu:", 0);
    std::string_view rest = in.BankInfo;
    while (true) {
      const std::size_t lf = rest.find('\n');
      paymentText(pdf, rest.substr(0, lf), 0);  // an empty piece still takes its line
      if (lf == std::string_view::npos) break;
      rest.remove_prefix(lf + 1);
    }
  }

  paymentText(pdf, fmt::format("Biði verður um Fakturanr. {} við flytingini", in.InvoiceNumber), 3);
  paymentText(pdf,
              "Verður ikki goldið innan lokna gjaldsfrest, verður renta tilskriva á 0,70%, "
              "umframt eitt gjald uppá 100,00 DKK",
              0);
}

}  // namespace

exact::Ore drawInvoiceBody(PdfWriter& pdf, const invoiceInput& in, const InvoiceFigures& figures) {
  drawTableHead(pdf);
  // Every later page starts with the table's head.
  pdf.setPageHead([&pdf] { drawTableHead(pdf); });
  drawRows(pdf, figures, figures.lines.size() - in.ExtraLines.size());
  drawTotals(pdf, figures, in.MVGPercent);
  // A credit note asks for no payment.
  if (!in.creditNote) drawPaymentTexts(pdf, in);
  return figures.total;
}

}  // namespace brindlow::invoice
