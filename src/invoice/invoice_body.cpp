// The body of the invoice: the line table (one line per task worked on,
// then the extra lines), the totals with VAT and the payment texts.
#include <fmt/format.h>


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

void drawRow(PdfWriter& pdf, const std::string (&cells)[6]) {
  for (std::size_t i = 0; i < 6; ++i) {
    pdf.cell(kColumns[i].width, kRowHeight, cells[i], kColumns[i].align);
  }
  pdf.ln();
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
                  exact::print(l.quantity), " " + l.unit, exact::print(l.price), "",
                  exact::print(l.amount)});
  }
}

void totalsRule(PdfWriter& pdf) {
  pdf.setX(kTotalsX);
  pdf.line(kTotalsX, pdf.y(), 200, pdf.y());
}

// One line of the totals block: the label in the accent colour, the amount
// in black, then down by the line's height.
void drawTotalsLine(PdfWriter& pdf, const std::string& label, exact::Ore amount) {
  pdf.setTextColor(kAccent);
  pdf.setX(kTotalsX);
  pdf.cell(kTotalsLabelWidth, 6, label, Align::Left);
  pdf.setTextColor(kBlack);
  pdf.cell(kTotalsAmountWidth, 6, exact::print(amount), Align::Right);
  pdf.ln(6);
}

void drawTotals(PdfWriter& pdf, const InvoiceFigures& figures, exact::Decimal mvgPercent) {
  pdf.ln(5);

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

void drawPaymentTexts(PdfWriter& pdf, const invoiceInput& in) {
  pdf.setTextColor(kAccent);
  pdf.setFont(Font::Helvetica, 9);
  pdf.cell(190, 5,
           fmt::format("Gjaldstreytir: Netto {} dagar - Fellir á dato {}", in.DueDays,
                       slashDate(in.DueDate)),
           Align::Left);
  pdf.ln(8);

  if (!in.BankInfo.empty()) {
    pdf.cell(190, 5, "Upphæddin skal setast inn á bankakontu:", Align::Left);
    pdf.ln(5);
    std::string_view rest = in.BankInfo;
    while (true) {
      const std::size_t lf = rest.find('\n');
      std::string_view piece = rest.substr(0, lf);
      while (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
      pdf.cell(190, 5, piece, Align::Left);
      pdf.ln(5);
      if (lf == std::string_view::npos) break;
      rest.remove_prefix(lf + 1);
    }
  }

  pdf.cell(190, 5, fmt::format("Biði verður um Fakturanr. {} við flytingini", in.InvoiceNumber),
           Align::Left);
  pdf.ln(8);
  pdf.cell(190, 5,
           "Verður ikki goldið innan lokna gjaldsfrest, verður renta tilskriva á 0,70%, "
           "umframt eitt gjald uppá 100,00 DKK",
           Align::Left);
}

}  // namespace

exact::Ore drawInvoiceBody(PdfWriter& pdf, const invoiceInput& in) {
  const InvoiceFigures figures = invoiceFigures(in);
  drawTableHead(pdf);
  drawRows(pdf, figures, figures.lines.size() - in.ExtraLines.size());
  drawTotals(pdf, figures, in.MVGPercent);
  drawPaymentTexts(pdf, in);
  return figures.total;
}

}  // namespace brindlow::invoice
