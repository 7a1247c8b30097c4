// The invoice of `make bench` made in-process, without HTTP and the store:
// 2,000 sessions on 40 tasks and 20 extra lines, three pages. Its time
// beside pdf_baseline's (bare libharu drawing the same numbers) is the cost
// of the layout alone.
//
//   make bench-store
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "clock.h"
#include "invoice/invoice_lines.h"
#include "invoice/invoice_pdf.h"

namespace brindlow::invoice {
namespace {

// The program's allocator settings (main.cpp), so that zlib's blocks freed
// and taken again for every page cost here what they cost there.
const bool kServersAllocator = [] {
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
  return true;
}();

constexpr int kTasks = 40;
constexpr int kSessions = 2000;
constexpr int kExtraLines = 20;

invoiceInput benchInvoice() {
  invoiceInput in;
  in.InvoiceNumber = "2026-12-20_1";
  in.Date = fromLocal(2026, 12, 20, 10, 0, 0);
  in.DueDays = 8;
  in.DueDate = in.Date.addCalendarDays(8);
  in.Comment = "Takk fyri samstarvið.";
  in.MVGPercent = exact::parseDecimal("25").value;
  in.FromName = "Brindlow Ráðgeving";
  in.FromAddress = "Heimavegur 7, FO-100 Tórshavn";
  in.FromPhone = "+298 000000";
  in.FromEmail = "invoices@brindlow.example";
  in.FromWeb = "brindlow.example";
  in.FromVAT = "000000";
  in.BankInfo = "Example Bank\nReg. 0000 Konto 0000000000\nIBAN FO00 0000 0000 0000 00";
  in.Company.Name = "Kunda 01 Sp/f";
  in.Company.Address = "Vegurin 1, FO-100 Tórshavn";
  in.Company.ContactEmail = "bokhald1@kunda.example";
  in.Company.ContactPhone = "+298 100001";
  in.HourlyRate = exact::parseDecimal("575").value;
  // As the benchmark seeds them: eight a day going back from yesterday,
  // the tasks in turn, 15 to 45 minutes.
  const Time yesterday = fromLocal(2026, 12, 19, 8, 0, 0);
  for (int i = 0; i < kSessions; ++i) {
    const int task = i % kTasks + 1;
    in.Billed.Sessions.push_back({.ID = kSessions - i,
                                  .TaskID = task,
                                  .StartTime = yesterday.addCalendarDays(-(i / 8)).add(std::chrono::hours(i % 8)),
                                  .DurationMinutes = 15.0 + (i % 4) * 10});
    if (i < kTasks) {
      in.Billed.Labels.push_back(
          {task, std::to_string(task) + " - Uppgáva " + std::to_string(task) + ": greining og menning"});
    }
  }
  for (int i = 1; i <= kExtraLines; ++i) {
    in.ExtraLines.push_back({.Description = "Hýsing og viðlíkahald, mánaður " + std::to_string(i),
                             .Quantity = exact::Decimal{(1 + i % 3) * 10'000},
                             .Unit = i % 2 ? "tímar" : "stk",
                             .UnitPrice = exact::Decimal{(125 + 5 * i) * 10'000}});
  }
  in.period = "26/03/2026 - 19/12/2026";
  return in;
}

void BM_InvoiceFigures(benchmark::State& state) {
  const invoiceInput in = benchInvoice();
  for (auto _ : state) benchmark::DoNotOptimize(invoiceFigures(in));
}
BENCHMARK(BM_InvoiceFigures);

// The PDF from its figures, as POST /invoice makes it.
void BM_InvoicePdf(benchmark::State& state) {
  const invoiceInput in = benchInvoice();
  const InvoiceFigures figures = invoiceFigures(in);
  for (auto _ : state) benchmark::DoNotOptimize(generateInvoicePDF(in, figures));
}
BENCHMARK(BM_InvoicePdf)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace brindlow::invoice

BENCHMARK_MAIN();
