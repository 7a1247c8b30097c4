// The pages of an assignment's session table: the newest sessions, then
// "Show older" from the last one shown, kSessionPageSize at a time. A day
// may run on over the next page: its heading, on the page where it begins,
// shows the whole day's hours all the same.
//
//   sessionPage first = firstSessionPage(repo, assignmentID);
//   sessionPage next = olderSessionPage(repo, assignmentID, *first.next());
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "repository/repository.h"

namespace brindlow {

// Sessions a page holds, when there are as many.
inline constexpr int64_t kSessionPageSize = 20;

struct sessionPage {
  std::vector<repository::WorkSession> sessions;  // newest start first
  bool more = false;                              // older sessions exist
  // The local day (dayNumber) of the session before the first row, when
  // this page goes on from an earlier one: a first row of that day needs
  // no heading of its own.
  std::optional<int64_t> dayBefore;
  // The whole day's closed minutes of the last row's day, when that day
  // runs on over the next page; otherwise the rows hold the whole day.
  std::optional<double> lastDayMinutes;
  // Where the next page starts; none when there is no older session.
  std::optional<repository::SessionCursor> next() const;
};

// The newest sessions (the order of WorkSessionsByAssignment). A failed
// read gives an empty page.
sessionPage firstSessionPage(repository::Repository& repo, int64_t assignmentID);
// The sessions after `after`, the same way.
sessionPage olderSessionPage(repository::Repository& repo, int64_t assignmentID,
                             repository::SessionCursor after);

}  // namespace brindlow
