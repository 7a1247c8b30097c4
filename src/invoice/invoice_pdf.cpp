// The page frame and the header of the invoice; the body is in
// invoice_body.cpp.
#include "invoice/invoice_pdf.h"

#include <fmt/format.h>

#include <exception>
#include <new>

#include "invoice/cp1252.h"
#include "invoice/invoice_layout.h"
#include "invoice/pdf_writer.h"

namespace brindlow::invoice {

std::string vatLabel(exact::Decimal percent) { return exact::printShort(percent) + "% MVG"; }

std::string slashDate(const Time& t) {
  const LocalTime l = toLocal(t);
  return fmt::format("{:02d}/{:02d}/{:04d}", l.day, l.month, l.year);
}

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

namespace {

void drawFooter(PdfWriter& pdf, const std::pair<std::string, std::string>& lines) {
  pdf.setY(PdfWriter::kPageHeight - 20);
  pdf.setTextColor(kFooterColor);
  pdf.setFont(Font::Helvetica, 8);
  pdf.setDrawColor(kFooterColor);
  pdf.setLineWidth(0.2);
  pdf.line(10, pdf.y(), 200, pdf.y());
  pdf.ln(2);
  pdf.cell(190, 4, lines.first, Align::Center);
  pdf.ln();
  if (!lines.second.empty()) pdf.cell(190, 4, lines.second, Align::Center);
}

void drawHeader(PdfWriter& pdf, const invoiceInput& in) {
  pdf.setTextColor(kAccent);
  pdf.setFont(Font::HelveticaBold, 20);
  pdf.setXY(10, 20);
  pdf.cell(190, 10, in.FromName, Align::Right);

  pdf.setXY(10, 35);
  pdf.setTextColor(kAccent);
  pdf.setFont(Font::HelveticaBold, 11);
  pdf.cell(190, 5, in.Company.Name, Align::Left);
  pdf.ln(5);
  pdf.setFont(Font::Helvetica, 10);
  pdf.setTextColor(kAccent);
  for (const std::string* line :
       {&in.Company.Address, &in.Company.ContactEmail, &in.Company.ContactPhone}) {
    if (line->empty()) continue;
    pdf.cell(190, 5, *line, Align::Left);
    pdf.ln(5);
  }
  pdf.ln(10);

  const double metaY = pdf.y();
  pdf.setTextColor(kBlack);
  pdf.setFont(Font::Helvetica, 10);
  pdf.cell(12, 5, "Dato: ", Align::Left);
  pdf.setFont(Font::HelveticaBold, 10);
  pdf.cell(50, 5, slashDate(in.Date), Align::Left);
  pdf.setXY(140, metaY);
  pdf.setFont(Font::Helvetica, 10);
  pdf.cell(30, 5, "Fakturanr.    ", Align::Right);
  pdf.setFont(Font::HelveticaBold, 10);
  pdf.cell(20, 5, in.InvoiceNumber, Align::Right);

  pdf.setXY(10, metaY + 6);
  if (!in.Comment.empty()) {
    pdf.setFont(Font::Helvetica, 10);
    pdf.multiCell(190, 5, in.Comment, Align::Left);
  }
  pdf.ln(10);

  pdf.setTextColor(kAccent);
  pdf.setFont(Font::HelveticaBold, 16);
  pdf.cell(190, 8, "Faktura", Align::Left);
  pdf.ln(10);
}

InvoicePDF layOut(const invoiceInput& in) {
  PdfWriter pdf;
  pdf.setMargins(10, 15, 10);
  pdf.setAutoPageBreak(true, 30);
  const auto lines = footerLines(in);
  pdf.setFooter([&pdf, &lines] { drawFooter(pdf, lines); });
  pdf.addPage();

  drawHeader(pdf, in);
  const exact::Ore total = drawInvoiceBody(pdf, in);

  auto bytes = pdf.output();
  if (!bytes.ok()) return {.bytes = {}, .total = {}, .error = bytes.error()};
  return {.bytes = std::move(bytes).value(), .total = total, .error = {}};
}

}  // namespace

InvoicePDF generateInvoicePDF(const invoiceInput& in) {
  try {
    return layOut(in);
  } catch (const std::bad_alloc&) {
    return {.bytes = {}, .total = {}, .error = Error::New("out of memory")};
  } catch (const std::exception& e) {
    return {.bytes = {}, .total = {}, .error = Error::New(e.what())};
  }
}

}  // namespace brindlow::invoice
