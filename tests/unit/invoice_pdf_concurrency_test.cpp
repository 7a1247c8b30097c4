// Invoices made on several threads at once come out byte for byte like one
// made alone: the layout and libharu share no state between documents.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "exact_figures.h"
#include "invoice/invoice_pdf.h"

namespace brindlow::invoice {
namespace {

// Forty extra lines of 7 mm cannot fit one page, so each document also crosses a page break.
// Billed stays empty, so HourlyRate bills nothing.
invoiceInput input() {
  invoiceInput in;
  in.InvoiceNumber = "2025-03-05_1";
  in.Date = fromLocal(2025, 3, 5, 10, 0, 0);
  in.DueDate = in.Date.addCalendarDays(8);
  in.DueDays = 8;
  in.MVGPercent = exact::dec("25");
  in.FromName = "Brindlow";
  in.Comment = "A comment long enough to wrap over more than one line of the invoice, "
               "so the multi-line cell does some work as well.";
  in.Company.Name = "Acme Føroyar";
  in.HourlyRate = exact::dec("850");
  for (int i = 0; i < 40; ++i) {
    in.ExtraLines.push_back({.Description = "Line " + std::to_string(i), .Quantity = exact::dec("1.5"),
                             .Unit = "stk", .UnitPrice = exact::dec(std::to_string(10 * i))});
  }
  return in;
}

TEST(InvoicePdfConcurrency, ThreadsMakeIdenticalDocuments) {
  const invoiceInput in = input();
  // Made before the threads start, so nothing else runs beside it.
  const InvoicePDF reference = generateInvoicePDF(in);
  ASSERT_FALSE(reference.error) << reference.error.text();

  constexpr int kThreads = 6, kEach = 4;
  // Sized up front: growing it later would move the slots the threads hold references to.
  std::vector<std::vector<InvoicePDF>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread appends only to its own slot, so no lock is needed, and out is bound to made[t]
    // before the loop changes t.
    threads.emplace_back([&in, &out = made[t]] {
      for (int i = 0; i < kEach; ++i) out.push_back(generateInvoicePDF(in));
    });
  }
  for (auto& t : threads) t.join();

  for (const auto& results : made) {
    for (const InvoicePDF& r : results) {
      EXPECT_FALSE(r.error) << r.error.text();
      EXPECT_EQ(r.total, reference.total);
      // Compared inside EXPECT_TRUE, so a mismatch does not print two whole PDFs.
      EXPECT_TRUE(r.bytes == reference.bytes);
    }
  }
}

}  // namespace
}  // namespace brindlow::invoice
