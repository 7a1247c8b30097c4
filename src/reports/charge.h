// The figures every report row is made of, and how they add up.
//
// Hours are real elapsed time, to two decimals; a row's printed hours are
// the sum of the printed hours of its parts, so every printed total adds up.
// Money follows the invoice: the seconds of one task's sessions that one
// invoice billed (or that the next one would bill) are rounded under the
// rounding rule, summed, turned into hours to two decimals and multiplied
// by the rate to the øre; a row's amount is the sum of those parts.
//
//   ChargeTally tally;
//   for (const ReportSession& s : taskSessions) tally.add(s, rule);
//   Charge c = tally.charge();  // c.amount == c.billedAmount + c.unbilledAmount
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "invoice/rounding.h"
#include "money.h"
#include "reports/report_session.h"

namespace brindlow::reports {

// Real hours, kept apart by whether an invoice has billed them.
struct HourSplit {
  exact::Decimal billed;
  exact::Decimal unbilled;

  exact::Decimal hours() const { return {billed.tenThousandths + unbilled.tenThousandths}; }
  bool isZero() const { return billed.isZero() && unbilled.isZero(); }
  HourSplit& operator+=(const HourSplit& o);
  friend bool operator==(const HourSplit&, const HourSplit&) = default;
};

// Seconds, kept apart the same way, before they become hours.
struct SecondSplit {
  int64_t billed = 0;
  int64_t unbilled = 0;

  void add(const ReportSession& s, int64_t seconds) { add(s.billed(), seconds); }
  void add(bool isBilled, int64_t seconds) { (isBilled ? billed : unbilled) += seconds; }
  // Each side as hours to two decimals (exact::hoursOfSeconds).
  HourSplit hours() const;
};

// What a row bills.
struct Charge {
  exact::Decimal hours;  // rounded hours under the rule, summed over the parts
  exact::Ore amount;     // billedAmount + unbilledAmount
  exact::Ore billedAmount;
  exact::Ore unbilledAmount;

  Charge& operator+=(const Charge& o);
  friend bool operator==(const Charge&, const Charge&) = default;
};

// The sessions of one task, gathered into the parts an invoice bills as one
// line each: by invoice number (none while unbilled) and rate.
class ChargeTally {
 public:
  void add(const ReportSession& s, const invoice::RoundingRule& rule);
  // The same for a session known by its figures (report_times.h): the
  // invoice by an identifier, 0 while unbilled. One tally takes one kind.
  void add(int64_t invoiceID, exact::Decimal rate, int64_t seconds, const invoice::RoundingRule& rule);
  Charge charge() const;
  // The rate of the unbilled part, which the next invoice would use, or
  // else of the first part met; 0 with no sessions.
  exact::Decimal rate() const;

 private:
  struct Part {
    std::string invoiceNumber;
    int64_t invoiceID = 0;
    exact::Decimal rate;
    int64_t roundedSeconds = 0;
    bool billed() const { return !invoiceNumber.empty() || invoiceID != 0; }
  };
  std::vector<Part> parts_;  // few: one per invoice that billed the task
};

}  // namespace brindlow::reports
