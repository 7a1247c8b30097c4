/*
 * Adds up hours and money for report rows, with a session's seconds rounded before anything is
 * summed. Each add() puts the rounded seconds into the part with the same invoice and rate, or
 * opens a new part. charge() then turns each part's sum into hours and multiplies them by that
 * part's rate, so hours are rounded once per part and not once per session.
 */
#include "reports/charge.h"

namespace brindlow::reports {

int64_t elapsedSeconds(const ReportSession& s) {
  // An end before the start counts as zero, so such a session takes nothing away from a sum.
  const int64_t seconds = exact::wholeSeconds(s.end.nanosSince(s.start));
  return seconds < 0 ? 0 : seconds;
}

HourSplit& HourSplit::operator+=(const HourSplit& o) {
  billed.tenThousandths += o.billed.tenThousandths;
  unbilled.tenThousandths += o.unbilled.tenThousandths;
  return *this;
}

HourSplit SecondSplit::hours() const { return {exact::hoursOfSeconds(billed), exact::hoursOfSeconds(unbilled)}; }

Charge& Charge::operator+=(const Charge& o) {
  hours.tenThousandths += o.hours.tenThousandths;
  amount += o.amount;
  billedAmount += o.billedAmount;
  unbilledAmount += o.unbilledAmount;
  return *this;
}

void ChargeTally::add(const ReportSession& s, const invoice::RoundingRule& rule) {
  const int64_t rounded = invoice::billedSeconds(elapsedSeconds(s), rule);
  for (Part& p : parts_) {
    if (p.invoiceNumber == s.invoiceNumber && p.rate == s.rate) {
      p.roundedSeconds += rounded;
      return;
    }
  }
  parts_.push_back({.invoiceNumber = s.invoiceNumber, .invoiceID = 0, .rate = s.rate, .roundedSeconds = rounded});
}

void ChargeTally::add(int64_t invoiceID, exact::Decimal rate, int64_t seconds, const invoice::RoundingRule& rule) {
  const int64_t rounded = invoice::billedSeconds(seconds, rule);
  for (Part& p : parts_) {
    if (p.invoiceID == invoiceID && p.rate == rate) {
      p.roundedSeconds += rounded;
      return;
    }
  }
  parts_.push_back({.invoiceNumber = {}, .invoiceID = invoiceID, .rate = rate, .roundedSeconds = rounded});
}

Charge ChargeTally::charge() const {
  Charge c;
  for (const Part& p : parts_) {
    // For 5400 rounded seconds at a rate of 500, the part adds 1.50 hours and 750.00.
    const exact::Decimal hours = exact::hoursOfSeconds(p.roundedSeconds);
    const exact::Ore amount = exact::times(hours, p.rate);
    c.hours.tenThousandths += hours.tenThousandths;
    c.amount += amount;
    (p.billed() ? c.billedAmount : c.unbilledAmount) += amount;
  }
  return c;
}

exact::Decimal ChargeTally::rate() const {
  // Parts stand in the order they were first met, so of several unbilled rates the earliest is
  // returned.
  for (const Part& p : parts_) {
    if (!p.billed()) return p.rate;
  }
  return parts_.empty() ? exact::Decimal{} : parts_.front().rate;
}

}  // namespace brindlow::reports
