// generateInvoicePDF on arbitrary input records: any texts (also broken
// UTF-8), numbers (also NaN, infinities and extremes), dates across the
// whole range of the clock, running and finished sessions on a few tasks,
// extra lines, a billed period, and a credit note's reference. It never throws; it either fails cleanly (no bytes, total
// 0, an error text) or gives a whole PDF whose total is the exact sum of
// its rounded lines plus the VAT.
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
#include "invoice/invoice_lines.h"
#include "invoice/invoice_pdf.h"
#include "money.h"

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
  input.MVGPercent = exact::fromDouble(number(in));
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
  input.HourlyRate = exact::fromDouble(number(in));
  const size_t sessions = in.ConsumeIntegralInRange<size_t>(0, 60);
  std::vector<repository::WorkSession> sessionList;
  for (size_t i = 0; i < sessions; ++i) {
    repository::WorkSession s;
    s.ID = static_cast<int64_t>(i + 1);
    s.TaskID = in.ConsumeIntegralInRange<int64_t>(0, 8);
    s.TaskDescription = text(in);
    s.StartTime = ordinaryTime(in);
    if (in.ConsumeBool()) s.EndTime = ordinaryTime(in);
    s.DurationMinutes = number(in);
    sessionList.push_back(std::move(s));
  }
  input.Billed = invoice::finishedTime(sessionList);
  const size_t extras = in.ConsumeIntegralInRange<size_t>(0, 30);
  for (size_t i = 0; i < extras; ++i) {
    input.ExtraLines.push_back(
        {text(in), exact::fromDouble(number(in)), text(in), exact::fromDouble(number(in))});
  }
  input.period = text(in);
  if (in.ConsumeBool()) input.creditNote = invoice::creditNoteRef{text(in), text(in)};

  const invoice::InvoicePDF pdf = invoice::generateInvoicePDF(input);
  if (pdf.error) {
    FUZZ_CHECK(pdf.bytes.empty() && pdf.total == exact::Ore{} && !pdf.error.text().empty());
    return 0;
  }
  FUZZ_CHECK(pdf.bytes.rfind("%PDF-", 0) == 0);
  FUZZ_CHECK(pdf.bytes.find("%%EOF", pdf.bytes.size() > 64 ? pdf.bytes.size() - 64 : 0) !=
             std::string::npos);

  // The total, summed as the invoice lays it out: per task in the order the
  // tasks are first met, finished sessions only, each task's hours rounded
  // before they are priced, then the extra lines; all exact.
  std::map<int64_t, double> minutes;
  std::vector<int64_t> order;
  for (const auto& s : sessionList) {
    if (!s.EndTime) continue;
    if (!minutes.count(s.TaskID)) order.push_back(s.TaskID);
    minutes[s.TaskID] += s.DurationMinutes;
  }
  exact::Ore subtotal;
  for (const int64_t id : order) {
    subtotal += exact::times(exact::hoursOfMinutes(minutes[id]), input.HourlyRate);
  }
  for (const auto& e : input.ExtraLines) subtotal += exact::times(e.Quantity, e.UnitPrice);
  FUZZ_CHECK(pdf.total == subtotal + exact::percentOf(subtotal, input.MVGPercent));
  return 0;
}
