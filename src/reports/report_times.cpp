/*
 * Copies the sessions in one pass into compact entries, with owners, labels and invoice numbers
 * replaced by numbers given in order of first appearance. The maps only find values already seen
 * and end with the call.
 */
#include "reports/report_times.h"

#include <map>
#include <tuple>

namespace brindlow::reports {

ReportTimes reportTimesOf(std::span<const ReportSession> sessions) {
  ReportTimes t;
  t.sessions.reserve(sessions.size());
  std::map<std::tuple<int64_t, std::string, int64_t, std::string, exact::Wide>, uint32_t> owners;
  std::map<std::string, uint32_t> labels;
  std::map<std::string, int64_t> invoices;
  for (const ReportSession& s : sessions) {
    // The index offered is the place the push_back below fills, so the two must stay paired. The
    // rate is part of the key: one assignment at 950 and 1000 makes two owners.
    auto owner = owners.try_emplace({s.companyID, s.companyName, s.assignmentID, s.assignmentName, s.rate.tenThousandths},
                                    static_cast<uint32_t>(t.owners.size()));
    if (owner.second) t.owners.push_back({s.companyID, s.companyName, s.assignmentID, s.assignmentName, s.rate});
    auto label = labels.try_emplace(s.taskLabel, static_cast<uint32_t>(t.taskLabels.size()));
    if (label.second) t.taskLabels.push_back(s.taskLabel);
    int64_t invoiceID = 0;
    // Counts from 1, as 0 means unbilled.
    if (s.billed()) invoiceID = invoices.try_emplace(s.invoiceNumber, static_cast<int64_t>(invoices.size()) + 1).first->second;
    t.sessions.push_back({.owner = owner.first->second,
                          .label = label.first->second,
                          .taskID = s.taskID,
                          .invoiceID = invoiceID,
                          .start = s.start.wall(),
                          .seconds = elapsedSeconds(s)});
  }
  return t;
}

}  // namespace brindlow::reports
