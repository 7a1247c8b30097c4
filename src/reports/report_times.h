// The closed sessions of a range as the few figures the week grid and the
// chart sum, with the names they show once each instead of once a session:
// a month of years of records is some 15,000 sessions, and copying their
// texts one by one was most of the week page's time.
//
//   ReportTimes t = reportTimesOf(sessions);   // from full records
//   const SessionTime& s = t.sessions[0];
//   t.owners[s.owner].companyName;               // "Nólsoy"
//   t.taskLabels[s.label];                       // "3 - Design"
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "clock.h"
#include "money.h"
#include "reports/report_session.h"

namespace brindlow::reports {

// The company and assignment a session is for, as a ReportSession names
// them, and the rate it bills at.
struct ReportOwner {
  int64_t companyID = 0;
  std::string companyName;
  int64_t assignmentID = 0;
  std::string assignmentName;
  exact::Decimal rate;  // as ReportSession::rate
};

// A session read for its time alone (Repository::ReportSessionTimes) has
// taskID, label and invoiceID 0, and its label may name no entry.
struct SessionTime {
  uint32_t owner = 0;  // its ReportTimes::owners entry
  uint32_t label = 0;  // its ReportTimes::taskLabels entry
  int64_t taskID = 0;
  int64_t invoiceID = 0;  // the invoice that bills it; 0 while unbilled
  Time::WallClock::time_point start;  // the wall-clock reading of ReportSession::start
  int64_t seconds = 0;                 // elapsedSeconds
};

struct ReportTimes {
  std::vector<SessionTime> sessions;  // in the order of the records they come from
  std::vector<ReportOwner> owners;
  std::vector<std::string> taskLabels;
};

// The same sessions, in the same order. Owners and labels are shared by the
// sessions that name the same ones; an invoice number becomes an identifier
// of its own, the same for the same number.
ReportTimes reportTimesOf(std::span<const ReportSession> sessions);

}  // namespace brindlow::reports
