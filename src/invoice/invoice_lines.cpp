/*
 * Turns work sessions and extra lines into priced invoice lines and totals. finishedTime narrows
 * raw sessions to the finished ones with one label per task; groupByTask gathers them per task,
 * billedHours picks the plain or the rounded hours, and timeLines prices them. invoiceFigures
 * appends the extra lines and adds VAT. Nothing is kept between calls, but taskTime.desc points
 * into the BillableTime it came from, which must outlive the grouped entries.
 */
#include "invoice/invoice_lines.h"

#include <cstdint>
#include <string_view>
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
  int64_t taskID = 0;
  std::string_view desc;       // its label's
  int sessions = 0;
  double minutes = 0;          // without a rounding rule
  int64_t billedSeconds = 0;   // with one: each session rounded by it
};

// Sums the sessions per task, in the labels' order (a task without a label
// comes after them, unlabelled; a label without a session gives nothing).
// Without a rule the minutes are summed as
// the store sums a task's total, so a task's line bills what the main
// screen shows for it; with one, each session's whole seconds are rounded
// by it first.
std::vector<taskTime> groupByTask(const repository::BillableTime& billed, const RoundingRule& rule) {
  std::vector<taskTime> tasks;
  tasks.reserve(billed.Labels.size());
  std::unordered_map<int64_t, std::size_t> indexByTask;
  indexByTask.reserve(billed.Labels.size());
  for (const repository::TaskLabel& l : billed.Labels) {
    // tasks.size() is the slot the next push fills, so map and vector stay in step. A second label
    // for the same task is ignored.
    if (indexByTask.try_emplace(l.TaskID, tasks.size()).second) tasks.push_back(taskTime{l.TaskID, l.Description});
  }
  const bool rounded = rule.mode != RoundingRule::Mode::None;
  for (const repository::BillableSession& s : billed.Sessions) {
    auto [at, isNew] = indexByTask.try_emplace(s.TaskID, tasks.size());
    if (isNew) tasks.push_back(taskTime{s.TaskID, {}});
    taskTime& t = tasks[at->second];
    ++t.sessions;
    t.minutes += s.DurationMinutes;
    if (rounded) t.billedSeconds += billedSeconds(exact::wholeSeconds(exact::nanosOfMinutes(s.DurationMinutes)), rule);
  }
  // Erasing shifts the positions stored in indexByTask, so it has to come after the last lookup.
  std::erase_if(tasks, [](const taskTime& t) { return t.sessions == 0; });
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
    // Labels follow the order in which tasks are first met, and the first session's description
    // wins; groupByTask keeps that order for the lines.
    if (labelled.insert(s.TaskID).second) time.Labels.push_back({s.TaskID, s.TaskDescription});
  }
  return time;
}

std::vector<TaskHours> hoursByTask(const std::vector<repository::WorkSession>& sessions,
                                   const RoundingRule& rule) {
  // Held in a local so that the desc views in the grouped entries stay valid through the loop.
  const repository::BillableTime finished = finishedTime(sessions);
  std::vector<TaskHours> out;
  for (const taskTime& t : groupByTask(finished, rule)) out.push_back({t.taskID, billedHours(t, rule)});
  return out;
}

std::vector<InvoiceLine> timeLines(const repository::BillableTime& billed, exact::Decimal rate,
                                   const RoundingRule& rule) {
  std::vector<InvoiceLine> lines;
  for (const taskTime& t : groupByTask(billed, rule)) {
    const exact::Decimal hours = billedHours(t, rule);
    // The description is copied, since its view may point into a temporary, as in the overload
    // below.
    lines.push_back({.description = std::string(t.desc),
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
  // An InvoiceID of 0 marks a session that is on no invoice.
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
  // VAT is taken once, from the sum of the rounded amounts, not line by line: 499.95 at 25% is
  // 124.9875, rounded to 124.99, for a total of 624.94.
  f.vat = exact::percentOf(f.subtotal, in.MVGPercent);
  f.total = f.subtotal + f.vat;
  return f;
}

}  // namespace brindlow::invoice
