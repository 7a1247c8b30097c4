/*
 * Moves an invoice between the input it is drawn from, the figures computed from that input and
 * the record the store keeps. A cancellation turns the kept record into a negated input with
 * creditNoteInput, draws the PDF from it, then gives that same input and its figures to
 * issuedRecord, so the PDF and the record agree. The functions hold no state between calls and
 * leave storing to the caller.
 */
#include "handlers/invoice_record.h"

#include <fmt/format.h>

#include <utility>

#include "invoice/download_name.h"
#include "server.h"

namespace brindlow {

BilledPeriod billedPeriod(const std::vector<repository::BillableSession>& billed) {
  BilledPeriod p;
  const repository::BillableSession* first = nullptr;
  const repository::BillableSession* last = nullptr;
  for (const repository::BillableSession& s : billed) {
    ++p.sessions;
    // The list need not be sorted. Instants are compared, not local readings, so a repeated hour
    // at a clock change cannot swap first and last.
    if (first == nullptr || s.StartTime.wall() < first->StartTime.wall()) first = &s;
    if (last == nullptr || s.StartTime.wall() > last->StartTime.wall()) last = &s;
  }
  // Returns before the pointers are read: with no sessions both are still null.
  if (p.sessions == 0) {
    p.note = "No unbilled sessions.";
    return p;
  }
  const LocalTime from = toLocal(first->StartTime);
  const LocalTime to = toLocal(last->StartTime);
  p.text = fmt::format("{:02d}/{:02d}/{:04d} - {:02d}/{:02d}/{:04d}", from.day, from.month, from.year,
                       to.day, to.month, to.year);
  p.note = fmt::format("Bills {} session{} from {:02d}-{:02d}-{:04d} to {:02d}-{:02d}-{:04d}.", p.sessions,
                       p.sessions == 1 ? "" : "s", from.day, from.month, from.year, to.day, to.month,
                       to.year);
  return p;
}

repository::Invoice issuedRecord(const invoice::invoiceInput& in, const invoice::InvoiceFigures& figures) {
  repository::Invoice r;
  r.InvoiceNumber = in.InvoiceNumber;
  r.InvoiceDate = in.Date;
  r.ClientName = in.Company.Name;
  r.ClientAddress = in.Company.Address;
  r.ClientEmail = in.Company.ContactEmail;
  r.ClientPhone = in.Company.ContactPhone;
  r.Period = in.period;
  // Time lines come first; they print without their task numbers, and are
  // kept as printed.
  const std::size_t timeLines = figures.lines.size() - in.ExtraLines.size();
  for (std::size_t i = 0; i < figures.lines.size(); ++i) {
    const invoice::InvoiceLine& l = figures.lines[i];
    r.Lines.push_back({.Description = i < timeLines ? invoice::stripTaskNumber(l.description) : l.description,
                       .Quantity = l.quantity,
                       .Unit = l.unit,
                       .Price = l.price,
                       .Amount = l.amount});
  }
  r.MVGPercent = in.MVGPercent;
  r.Subtotal = figures.subtotal;
  r.VAT = figures.vat;
  r.Total = figures.total;
  r.TotalAmount = exact::toDouble(figures.total);
  return r;
}

invoice::invoiceInput creditNoteInput(const repository::Invoice& original, const Config& cfg,
                                      std::string number, Time date) {
  invoice::invoiceInput in;
  in.InvoiceNumber = std::move(number);
  in.Date = date;
  // Terms of zero or less count as unset and give 8 days.
  in.DueDays = cfg.PaymentTermsDays > 0 ? cfg.PaymentTermsDays : 8;
  in.DueDate = date.addCalendarDays(in.DueDays);
  // The percentage comes from the original, not from today's settings, so that the negated lines
  // are reckoned at the rate they were issued with.
  in.MVGPercent = original.MVGPercent;
  in.FromName = cfg.CompanyName;
  in.FromAddress = cfg.CompanyAddress;
  in.FromPhone = cfg.CompanyPhone;
  in.FromEmail = cfg.CompanyEmail;
  in.FromWeb = cfg.CompanyWeb;
  in.FromVAT = cfg.TaxID;
  in.BankInfo = cfg.BankInfo;
  in.Company.Name = original.ClientName;
  in.Company.Address = original.ClientAddress;
  in.Company.ContactEmail = original.ClientEmail;
  in.Company.ContactPhone = original.ClientPhone;
  // Every line as an extra line: its description is already as printed.
  for (const repository::IssuedLine& l : original.Lines) {
    in.ExtraLines.push_back({.Description = l.Description,
                             .Quantity = exact::Decimal{-l.Quantity.tenThousandths},
                             .Unit = l.Unit,
                             .UnitPrice = l.Price});
  }
  in.period = original.Period;
  const LocalTime d = toLocal(original.InvoiceDate);
  in.creditNote = invoice::invoiceInput::creditNoteRef{
      .originalNumber = original.InvoiceNumber,
      .originalDate = fmt::format("{:02d}/{:02d}/{:04d}", d.day, d.month, d.year)};
  return in;
}

void sendPdf(http::Response& w, const std::string& fileName, std::string bytes) {
  w.status = 200;
  w.setHeader("Content-Type", "application/pdf");
  w.setHeader("Content-Disposition", "attachment; filename=" + invoice::quoted(fileName));
  // The size must be read before the next statement moves the bytes away.
  w.setHeader("Content-Length", std::to_string(bytes.size()));
  w.body = std::move(bytes);
}

}  // namespace brindlow
