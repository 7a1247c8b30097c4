// The plain facts about one closed work session that reports and exports
// need: who it was for, when, its note, the rate it bills at and the
// invoice that billed it, if any. The page code copies them out of the
// store; nothing here reads the store.
//
//   ReportSession s{.id = 7, .companyID = 1, .companyName = "Nólsoy",
//                   .assignmentID = 2, .assignmentName = "Web shop",
//                   .taskID = 3, .taskLabel = "3 - Design",
//                   .start = from, .end = to, .rate = exact::fromDouble(950)};
#pragma once

#include <cstdint>
#include <string>

#include "clock.h"
#include "money.h"

namespace brindlow::reports {

struct ReportSession {
  int64_t id = 0;
  int64_t companyID = 0;
  std::string companyName;
  int64_t assignmentID = 0;
  std::string assignmentName;
  int64_t taskID = 0;
  std::string taskLabel;  // "3 - Design"
  Time start;             // closed sessions only: both ends are known
  Time end;
  std::string note;
  exact::Decimal rate;        // per hour, the rate the invoice uses
  std::string invoiceNumber;  // empty while unbilled

  bool billed() const { return !invoiceNumber.empty(); }
};

// The session's real elapsed time in whole seconds (a session across a
// change of the clocks counts its true length); never negative.
int64_t elapsedSeconds(const ReportSession& s);

}  // namespace brindlow::reports
