// generateInvoicePDF on arbitrary input records: any texts (also broken
// UTF-8), numbers (also NaN, infinities and extremes), dates across the
// whole range of the clock, running and finished sessions on a few tasks,
// and extra lines. It never throws; it either fails cleanly (no bytes, total
// 0, an error text) or gives a whole PDF, and where every figure is an
// ordinary number its total is the sum the invoice prints.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"
#include "invoice/invoice_pdf.h"

namespace {

using namespace brindlow;

std::string text(FuzzedDataProvider& in) { return in.ConsumeRandomLengthString(120); }

double number(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return in.ConsumeFloatingPoint<double>();  // anything, NaN and infinities included
    case 1: return in.ConsumeFloatingPointInRange(-1e6, 1e6);
    case 2: return static_cast<double>(in.ConsumeIntegralInRange(-1000, 1000)) / 4;
    default: return 0;
  }
}

Time anyTime(FuzzedDataProvider& in) {
  return Time(Time::WallClock::time_point(std::chrono::nanoseconds(in.ConsumeIntegral<int64_t>())));
}

Time ordinaryTime(FuzzedDataProvider& in) {
  const int64_t seconds = in.ConsumeIntegralInRange<int64_t>(0, 4'000'000'000);  // 1970..2096
  return Time(Time::WallClock::time_point(std::chrono::seconds(seconds)));
}

bool ordinary(double v) { return std::isfinite(v) && std::fabs(v) < 1e9; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  invoice::invoiceInput input;
  const bool wild = in.ConsumeBool();
  input.InvoiceNumber = text(in);
  input.Date = wild ? anyTime(in) : ordinaryTime(in);
  input.DueDate = wild ? anyTime(in) : ordinaryTime(in);
  input.DueDays = in.ConsumeIntegral<int64_t>();
  input.Comment = text(in);
  input.MVGPercent = number(in);
  input.FromName = text(in);
  input.FromAddress = text(in);
  input.FromPhone = text(in);
  input.FromEmail = text(in);
  input.FromWeb = text(in);
  input.FromVAT = text(in);
  input.BankInfo = text(in);
  input.Company.Name = text(in);
  input.Company.Address = text(in);
  input.Company.ContactEmail = text(in);
  input.Company.ContactPhone = text(in);
  input.HourlyRate = number(in);
  const size_t sessions = in.ConsumeIntegralInRange<size_t>(0, 60);
  for (size_t i = 0; i < sessions; ++i) {
    repository::WorkSession s;
    s.ID = static_cast<int64_t>(i + 1);
    s.TaskID = in.ConsumeIntegralInRange<int64_t>(0, 8);
    s.TaskDescription = text(in);
    s.StartTime = ordinaryTime(in);
    if (in.ConsumeBool()) s.EndTime = ordinaryTime(in);
    s.DurationMinutes = number(in);
    input.Sessions.push_back(std::move(s));
  }
  const size_t extras = in.ConsumeIntegralInRange<size_t>(0, 30);
  for (size_t i = 0; i < extras; ++i) {
    input.ExtraLines.push_back({text(in), number(in), text(in), number(in)});
  }

  const invoice::InvoicePDF pdf = invoice::generateInvoicePDF(input);
  if (pdf.error) {
    FUZZ_CHECK(pdf.bytes.empty() && pdf.total == 0 && !pdf.error.text().empty());
    return 0;
  }
  FUZZ_CHECK(pdf.bytes.rfind("%PDF-", 0) == 0);
  FUZZ_CHECK(pdf.bytes.find("%%EOF", pdf.bytes.size() > 64 ? pdf.bytes.size() - 64 : 0) !=
             std::string::npos);

  // The total, summed as the invoice lays it out: per task in the order the
  // tasks are first met, finished sessions only, then the extra lines.
  bool figuresOrdinary = ordinary(input.MVGPercent) && ordinary(input.HourlyRate);
  std::map<int64_t, double> perTask;
  std::vector<int64_t> order;
  for (const auto& s : input.Sessions) {
    if (!s.EndTime) continue;
    figuresOrdinary = figuresOrdinary && ordinary(s.DurationMinutes);
    if (!perTask.count(s.TaskID)) order.push_back(s.TaskID);
    perTask[s.TaskID] += s.DurationMinutes / 60 * input.HourlyRate;
  }
  double subtotal = 0;
  double scale = 0;  // the size of the terms, for the rounding allowed
  for (const int64_t id : order) {
    subtotal += perTask[id];
    scale += std::fabs(perTask[id]);
  }
  for (const auto& e : input.ExtraLines) {
    figuresOrdinary = figuresOrdinary && ordinary(e.Quantity) && ordinary(e.UnitPrice);
    subtotal += e.Quantity * e.UnitPrice;
    scale += std::fabs(e.Quantity * e.UnitPrice);
  }
  if (figuresOrdinary) {
    const double want = subtotal + input.MVGPercent / 100 * subtotal;
    scale *= 1 + std::fabs(input.MVGPercent) / 100;
    FUZZ_CHECK(std::fabs(pdf.total - want) <= 1e-9 * std::max(1.0, scale));
  }
  return 0;
}
