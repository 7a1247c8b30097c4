// From an invoice to its record, and from the record to its credit note:
// the lines as printed, and every figure of the credit note the exact
// negative of the original's.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "handlers/invoice_record.h"
#include "invoice/invoice_lines.h"
#include "server.h"

namespace brindlow {
namespace {

using repository::WorkSession;

// The end and the duration come from the same argument, so they agree. A session may run past
// midnight: 23:30 plus 60 minutes ends at 00:30 on the next day.
WorkSession finished(int64_t id, int64_t taskID, std::string label, Time start, int minutes) {
  WorkSession s;
  s.ID = id;
  s.TaskID = taskID;
  s.TaskDescription = std::move(label);
  s.StartTime = start;
  s.EndTime = start.add(std::chrono::minutes(minutes));
  s.DurationMinutes = minutes;
  return s;
}

// Figures are written as text rather than as floating-point literals. The parse result is used
// without a check, so pass only text that parses.
exact::Decimal typed(const char* figure) { return exact::parseDecimal(figure).value; }

// An invoice whose figures round at every step: the sessions of the issue
// (85, 125 and 40 minutes at 950), a discount, a price of three decimals.
invoice::invoiceInput anInvoice(const char* mvg) {
  invoice::invoiceInput in;
  in.InvoiceNumber = "2026-12-20_1";
  in.Date = fromLocal(2026, 12, 19, 10, 0, 0);
  in.MVGPercent = typed(mvg);
  in.Company.Name = "Acme";
  in.Company.Address = "Road 1";
  in.Company.ContactEmail = "a@acme.example";
  in.Company.ContactPhone = "+298 1";
  in.HourlyRate = typed("950");
  const Time day = fromLocal(2026, 12, 1, 9, 0, 0);
  // The sessions are listed newest first, and two share the label Design: 85 + 125 = 210 minutes,
  // the 3.50 hours of one printed line. The 40 minutes are 0.666... hours and are billed as 0.67,
  // giving 636.50 where the unrounded time would give 633.33.
  in.Billed = invoice::finishedTime({finished(3, 2, "2 - Code", day.add(std::chrono::hours(5)), 40),
                                     finished(2, 1, "1 - Design", day.add(std::chrono::hours(2)), 125),
                                     finished(1, 1, "1 - Design", day, 85)});
  // Both amounts land on half an øre, one above zero and one below: 1 x 12.345 = 12.345 and 3 x
  // -0.335 = -1.005. They round away from zero, to 12.35 and -1.01.
  in.ExtraLines = {{.Description = "12 - months of hosting", .Quantity = typed("1"), .Unit = "stk",
                    .UnitPrice = typed("12.345")},
                   {.Description = "Discount", .Quantity = typed("3"), .Unit = "stk", .UnitPrice = typed("-0.335")}};
  in.period = "01/12/2026 - 01/12/2026";
  return in;
}

TEST(InvoiceRecordTest, KeepsTheLinesAsPrintedAndTheTotals) {
  const invoice::invoiceInput in = anInvoice("25");
  const invoice::InvoiceFigures f = invoice::invoiceFigures(in);
  const repository::Invoice r = issuedRecord(in, f);
  EXPECT_EQ(r.InvoiceNumber, "2026-12-20_1");
  EXPECT_EQ(r.InvoiceDate.nanosSince(in.Date), 0);
  EXPECT_EQ(r.ClientName, "Acme");
  EXPECT_EQ(r.ClientAddress, "Road 1");
  EXPECT_EQ(r.ClientEmail, "a@acme.example");
  EXPECT_EQ(r.ClientPhone, "+298 1");
  EXPECT_EQ(r.Period, in.period);
  std::vector<std::string> printed;
  for (const repository::IssuedLine& l : r.Lines) {
    printed.push_back(l.Description + " " + exact::print(l.Quantity) + " " + l.Unit + " " +
                      exact::print(l.Price) + " " + exact::print(l.Amount));
  }
  // Time lines lose their task numbers; an extra line keeps what was typed.
  EXPECT_EQ(printed, (std::vector<std::string>{
                         "Code 0.67 tímar 950.00 636.50",
                         "Design 3.50 tímar 950.00 3325.00",
                         "12 - months of hosting 1.00 stk 12.345 12.35",
                         "Discount 3.00 stk -0.335 -1.01",
                     }));
  EXPECT_EQ(r.Subtotal, f.subtotal);
  // The printed amounts add up: 636.50 + 3325.00 + 12.35 - 1.01 = 3972.84. A quarter of that is
  // exactly 993.21, so the VAT needs no rounding at 25 percent.
  EXPECT_EQ(exact::print(r.Subtotal), "3972.84");
  EXPECT_EQ(exact::print(r.VAT), "993.21");
  EXPECT_EQ(exact::print(r.Total), "4966.05");
  EXPECT_EQ(r.TotalAmount, 4966.05);
  EXPECT_EQ(r.MVGPercent, typed("25"));
}

// Percentages where the VAT falls on a half øre, either way.
TEST(InvoiceRecordTest, ACreditNoteIsTheExactNegativeOfItsInvoice) {
  Config cfg;
  cfg.CompanyName = "Sender now";
  cfg.PaymentTermsDays = 14;
  // The subtotal 3972.84 at 12.5 percent gives 496.605, the half øre; 7.77 gives 308.689668, an
  // ordinary rounding, and the other three come out in whole øre. Halves must round symmetrically
  // about zero: if they always went upwards, 496.605 would become 496.61 but -496.605 would become
  // -496.60, and the two documents would not cancel.
  for (const char* mvg : {"25", "12.5", "0", "7.77", "100"}) {
    SCOPED_TRACE(mvg);
    const invoice::invoiceInput in = anInvoice(mvg);
    const invoice::InvoiceFigures original = invoice::invoiceFigures(in);
    const repository::Invoice record = issuedRecord(in, original);

    const Time today = fromLocal(2026, 12, 22, 9, 0, 0);
    // The client, the period and the lines come from the record, while the sender's name and the
    // payment terms come from cfg as it is now.
    const invoice::invoiceInput credit = creditNoteInput(record, cfg, "2026-12-22_1", today);
    EXPECT_EQ(credit.InvoiceNumber, "2026-12-22_1");
    EXPECT_EQ(credit.Date.nanosSince(today), 0);
    EXPECT_EQ(credit.DueDate.nanosSince(today.addCalendarDays(14)), 0);
    EXPECT_EQ(credit.FromName, "Sender now");
    EXPECT_EQ(credit.Company.Name, "Acme");
    EXPECT_EQ(credit.Company.Address, "Road 1");
    EXPECT_EQ(credit.period, in.period);
    ASSERT_TRUE(credit.creditNote.has_value());
    EXPECT_EQ(credit.creditNote->originalNumber, "2026-12-20_1");
    // The invoice number begins with 2026-12-20 but the invoice is dated the 19th, so a date read
    // out of the number would fail here.
    EXPECT_EQ(credit.creditNote->originalDate, "19/12/2026");
    // No sessions are carried over, so the lines compared below have to come from the record, with
    // their hours already rounded.
    EXPECT_TRUE(credit.Billed.Sessions.empty());

    const invoice::InvoiceFigures back = invoice::invoiceFigures(credit);
    ASSERT_EQ(back.lines.size(), original.lines.size());
    for (std::size_t i = 0; i < back.lines.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(back.lines[i].description, record.Lines[i].Description);
      // The sign goes on the quantity and the price stays as it was. The discount becomes -3 x
      // -0.335 = 1.005, rounded to 1.01 against the original's -1.01.
      EXPECT_EQ(back.lines[i].quantity.tenThousandths, -original.lines[i].quantity.tenThousandths);
      EXPECT_EQ(back.lines[i].price, original.lines[i].price);
      EXPECT_EQ(back.lines[i].unit, original.lines[i].unit);
      EXPECT_EQ(back.lines[i].amount.value, -original.lines[i].amount.value);
    }
    EXPECT_EQ(back.subtotal.value, -original.subtotal.value);
    EXPECT_EQ(back.vat.value, -original.vat.value);
    EXPECT_EQ(back.total.value, -original.total.value);
  }
}

TEST(InvoiceRecordTest, BilledPeriodCountsFinishedSessionsByTheirStartDays) {
  const Time dec1 = fromLocal(2026, 12, 1, 23, 30, 0);
  const Time dec19 = fromLocal(2026, 12, 19, 8, 0, 0);
  // This session gets no end time, which makes it unfinished. Its start on 30 December is the
  // latest of all, so counting it would visibly stretch the period.
  WorkSession open;
  open.StartTime = fromLocal(2026, 12, 30, 8, 0, 0);
  struct Case {
    const char* name;
    std::vector<WorkSession> sessions;
    const char* text;
    const char* note;
  };
  // The 60 minutes from 23:30 end on 2 December, yet that period stays on the 1st. In the last
  // case the finished sessions start on 19, 3 and 1 December, so the period has to run from the
  // last one listed to the first.
  const Case kCases[] = {
      {"none", {}, "", "No unbilled sessions."},
      {"only an open one", {open}, "", "No unbilled sessions."},
      {"one, past midnight", {finished(1, 1, "", dec1, 60)}, "01/12/2026 - 01/12/2026",
       "Bills 1 session from 01-12-2026 to 01-12-2026."},
      {"newest first, an open one left out",
       {open, finished(2, 1, "", dec19, 30), finished(3, 1, "", dec1.add(std::chrono::hours(48)), 5),
        finished(1, 1, "", dec1, 60)},
       "01/12/2026 - 19/12/2026", "Bills 3 sessions from 01-12-2026 to 19-12-2026."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const BilledPeriod p = billedPeriod(invoice::finishedTime(c.sessions).Sessions);
    EXPECT_EQ(p.text, c.text);
    EXPECT_EQ(p.note, c.note);
  }
}

}  // namespace
}  // namespace brindlow
