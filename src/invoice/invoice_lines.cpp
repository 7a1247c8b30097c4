#include "invoice/invoice_lines.h"

#include <cstdint>
#include <unordered_map>

namespace brindlow::invoice {

TimeTotal timeTotal(const std::vector<repository::Task>& tasks, exact::Decimal rate) {
  TimeTotal t;
  for (const repository::Task& task : tasks) {
    const exact::Decimal hours = exact::hoursOfMinutes(task.TotalMinutes);
    t.hours.tenThousandths += hours.tenThousandths;
    t.amount += exact::times(hours, rate);
  }
  return t;
}

namespace {

struct taskTime {
  int64_t taskID = 0;
  std::string desc;  // of the first session met, the newest
  double minutes = 0;          // without a rounding rule
  int64_t billedSeconds = 0;   // with one: each session rounded by it
};

// Sums the finished sessions per task, in the order each task is first
// met. Without a rule the minutes are summed as the store sums a task's
// total, so a task's line bills what the main screen shows for it; with
// one, each session's whole seconds are rounded by it first.
std::vector<taskTime> groupByTask(const std::vector<repository::WorkSession>& sessions,
                                  const RoundingRule& rule) {
  std::vector<taskTime> tasks;
  std::unordered_map<int64_t, std::size_t> indexByTask;
  for (const repository::WorkSession& s : sessions) {
    if (!s.EndTime) continue;
    auto [it, isNew] = indexByTask.try_emplace(s.TaskID, tasks.size());
    if (isNew) tasks.push_back({.taskID = s.TaskID, .desc = s.TaskDescription, .minutes = 0, .billedSeconds = 0});
    taskTime& t = tasks[it->second];
    t.minutes += s.DurationMinutes;
    t.billedSeconds += billedSeconds(exact::wholeSeconds(exact::nanosOfMinutes(s.DurationMinutes)), rule);
  }
  return tasks;
}

exact::Decimal billedHours(const taskTime& t, const RoundingRule& rule) {
  return rule.mode == RoundingRule::Mode::None ? exact::hoursOfMinutes(t.minutes)
                                               : exact::hoursOfSeconds(t.billedSeconds);
}

}  // namespace

std::vector<TaskHours> hoursByTask(const std::vector<repository::WorkSession>& sessions,
                                   const RoundingRule& rule) {
  std::vector<TaskHours> out;
  for (const taskTime& t : groupByTask(sessions, rule)) out.push_back({t.taskID, billedHours(t, rule)});
  return out;
}

std::vector<InvoiceLine> timeLines(const std::vector<repository::WorkSession>& billed, exact::Decimal rate,
                                   const RoundingRule& rule) {
  std::vector<InvoiceLine> lines;
  for (const taskTime& t : groupByTask(billed, rule)) {
    const exact::Decimal hours = billedHours(t, rule);
    lines.push_back({.description = t.desc,
                     .quantity = hours,
                     .unit = "tímar",
                     .price = rate,
                     .amount = exact::times(hours, rate)});
  }
  return lines;
}

TimeTotal sumOf(const std::vector<InvoiceLine>& lines) {
  TimeTotal t;
  for (const InvoiceLine& l : lines) {
    t.hours.tenThousandths += l.quantity.tenThousandths;
    t.amount += l.amount;
  }
  return t;
}

std::vector<repository::WorkSession> unbilled(std::vector<repository::WorkSession> sessions) {
  std::erase_if(sessions, [](const repository::WorkSession& s) { return !s.EndTime || s.InvoiceID != 0; });
  return sessions;
}

InvoiceFigures invoiceFigures(const invoiceInput& in) {
  InvoiceFigures f;
  f.lines = timeLines(in.Sessions, in.HourlyRate, in.Rounding);
  for (const ExtraLine& e : in.ExtraLines) {
    f.lines.push_back({.description = e.Description,
                       .quantity = e.Quantity,
                       .unit = e.Unit,
                       .price = e.UnitPrice,
                       .amount = exact::times(e.Quantity, e.UnitPrice)});
  }
  for (const InvoiceLine& l : f.lines) f.subtotal += l.amount;
  f.vat = exact::percentOf(f.subtotal, in.MVGPercent);
  f.total = f.subtotal + f.vat;
  return f;
}

}  // namespace brindlow::invoice
