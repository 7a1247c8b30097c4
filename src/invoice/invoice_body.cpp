// The body of the invoice: the line table (one line per task worked on,
// then the extra lines), the totals with VAT and the payment texts.
#include <fmt/format.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "invoice/invoice_layout.h"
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

struct taskLine {
  std::string desc;
  double hours = 0;
  double amount = 0;
};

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

// Sums the finished sessions per task, in the order each task is first met.
std::vector<taskLine> groupByTask(const std::vector<repository::WorkSession>& sessions,
                                  double rate) {
  std::vector<taskLine> lines;
  std::unordered_map<int64_t, std::size_t> indexByTask;
  for (const repository::WorkSession& s : sessions) {
    if (!s.EndTime) continue;
    const double hours = s.DurationMinutes / 60;
    const double amount = hours * rate;
    auto [it, isNew] = indexByTask.try_emplace(s.TaskID, lines.size());
    if (isNew) {
      lines.push_back({.desc = s.TaskDescription, .hours = hours, .amount = amount});
    } else {
      lines[it->second].hours += hours;
      lines[it->second].amount += amount;
    }
  }
  return lines;
}

double drawRows(PdfWriter& pdf, const invoiceInput& in) {
  pdf.setFont(Font::Helvetica, 10);
  pdf.setTextColor(kRowColor);
  double subtotal = 0;
  for (const taskLine& t : groupByTask(in.Sessions, in.HourlyRate)) {
    drawRow(pdf, {shortenDescription(stripTaskNumber(t.desc)), money(t.hours), " tímar",
                  money(in.HourlyRate), "", money(t.amount)});
    subtotal += t.amount;
  }
  for (const ExtraLine& e : in.ExtraLines) {
    const double amount = e.Quantity * e.UnitPrice;
    drawRow(pdf, {shortenDescription(e.Description), money(e.Quantity), " " + e.Unit,
                  money(e.UnitPrice), "", money(amount)});
    subtotal += amount;
  }
  return subtotal;
}

void totalsRule(PdfWriter& pdf) {
  pdf.setX(kTotalsX);
  pdf.line(kTotalsX, pdf.y(), 200, pdf.y());
}

// One line of the totals block: the label in the accent colour, the amount
// in black, then down by the line's height.
void drawTotalsLine(PdfWriter& pdf, const std::string& label, double amount) {
  pdf.setTextColor(kAccent);
  pdf.setX(kTotalsX);
  pdf.cell(kTotalsLabelWidth, 6, label, Align::Left);
  pdf.setTextColor(kBlack);
  pdf.cell(kTotalsAmountWidth, 6, money(amount), Align::Right);
  pdf.ln(6);
}

double drawTotals(PdfWriter& pdf, double subtotal, double mvgPercent) {
  pdf.ln(5);
  const double vat = mvgPercent / 100 * subtotal;
  const double total = subtotal + vat;

  pdf.setFont(Font::Helvetica, 10);
  totalsRule(pdf);
  pdf.setY(pdf.y() + 1);
  drawTotalsLine(pdf, "Í alt DKK uttan MVG", subtotal);
  drawTotalsLine(pdf, vatLabel(mvgPercent), vat);

  pdf.setFont(Font::HelveticaBold, 10);
  totalsRule(pdf);
  pdf.setY(pdf.y() + 1);
  drawTotalsLine(pdf, "Í alt DKK vid MVG", total);

  totalsRule(pdf);
  pdf.ln(20);
  return total;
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

double drawInvoiceBody(PdfWriter& pdf, const invoiceInput& in) {
  drawTableHead(pdf);
  const double subtotal = drawRows(pdf, in);
  const double total = drawTotals(pdf, subtotal, in.MVGPercent);
  drawPaymentTexts(pdf, in);
  return total;
}

}  // namespace brindlow::invoice
