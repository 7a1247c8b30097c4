#include "invoice/invoice_lines.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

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
  double minutes = 0;          // without a rounding rule
  int64_t billedSeconds = 0;   // with one: each session rounded by it
};

// Sums the sessions per task, one entry per label, in the labels' order.
// Without a rule the minutes are summed as the store sums a task's total,
// so a task's line bills what the main screen shows for it; with one, each
// session's whole seconds are rounded by it first.
std::vector<taskTime> groupByTask(const repository::BillableTime& billed, const RoundingRule& rule) {
  std::vector<taskTime> tasks(billed.Labels.size());
  std::unordered_map<int64_t, std::size_t> indexByTask;
  indexByTask.reserve(billed.Labels.size());
  for (std::size_t i = 0; i < billed.Labels.size(); ++i) indexByTask.emplace(billed.Labels[i].TaskID, i);
  const bool rounded = rule.mode != RoundingRule::Mode::None;
  for (const repository::BillableSession& s : billed.Sessions) {
    taskTime& t = tasks[indexByTask.at(s.TaskID)];
    t.minutes += s.DurationMinutes;
    if (rounded) t.billedSeconds += billedSeconds(exact::wholeSeconds(exact::nanosOfMinutes(s.DurationMinutes)), rule);
  }
  return tasks;
}

exact::Decimal billedHours(const taskTime& t, const RoundingRule& rule) {
  return rule.mode == RoundingRule::Mode::None ? exact::hoursOfMinutes(t.minutes)
                                               : exact::hoursOfSeconds(t.billedSeconds);
}

}  // namespace

repository::BillableTime finishedTime(const std::vector<repository::WorkSession>& sessions) {
  repository::BillableTime time;
  std::unordered_set<int64_t> labelled;
  for (const repository::WorkSession& s : sessions) {
    if (!s.EndTime) continue;
    time.Sessions.push_back(
        {.ID = s.ID, .TaskID = s.TaskID, .StartTime = s.StartTime, .DurationMinutes = s.DurationMinutes});
    if (labelled.insert(s.TaskID).second) time.Labels.push_back({s.TaskID, s.TaskDescription});
  }
  return time;
}

std::vector<TaskHours> hoursByTask(const std::vector<repository::WorkSession>& sessions,
                                   const RoundingRule& rule) {
  const repository::BillableTime finished = finishedTime(sessions);
  const std::vector<taskTime> tasks = groupByTask(finished, rule);
  std::vector<TaskHours> out;
  out.reserve(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) out.push_back({finished.Labels[i].TaskID, billedHours(tasks[i], rule)});
  return out;
}

std::vector<InvoiceLine> timeLines(const repository::BillableTime& billed, exact::Decimal rate,
                                   const RoundingRule& rule) {
  const std::vector<taskTime> tasks = groupByTask(billed, rule);
  std::vector<InvoiceLine> lines;
  lines.reserve(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const exact::Decimal hours = billedHours(tasks[i], rule);
    lines.push_back({.description = billed.Labels[i].Description,
                     .quantity = hours,
                     .unit = "tímar",
                     .price = rate,
                     .amount = exact::times(hours, rate)});
  }
  return lines;
}

std::vector<InvoiceLine> timeLines(const std::vector<repository::WorkSession>& billed, exact::Decimal rate,
                                   const RoundingRule& rule) {
  return timeLines(finishedTime(billed), rate, rule);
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
  f.lines = timeLines(in.Billed, in.HourlyRate, in.Rounding);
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
