// The pages of an assignment's session table: the newest sessions, then
// "Show older" from the last one shown. A page ends with a whole day, so
// that each day's total is the sum of the rows under it.
//
//   sessionPage first = firstSessionPage(repo, assignmentID);
//   sessionPage next = olderSessionPage(repo, assignmentID, first.next());
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "repository/repository.h"

namespace brindlow {

// Sessions a page holds at least, when there are as many.
inline constexpr int64_t kSessionPageSize = 20;
// At most; beyond it a day of more sessions goes on on the next page.
inline constexpr int64_t kSessionPageMax = 500;

struct sessionPage {
  std::vector<repository::WorkSession> sessions;  // newest start first
  bool more = false;                              // older sessions exist
  // Where the next page starts; none when there is no older session.
  std::optional<repository::SessionCursor> next() const;
};

// The newest sessions (the order of WorkSessionsByAssignment), then the rest
// of the last one's day. A failed read gives what was read before it.
sessionPage firstSessionPage(repository::Repository& repo, int64_t assignmentID);
// The sessions after `after`, the same way.
sessionPage olderSessionPage(repository::Repository& repo, int64_t assignmentID,
                             repository::SessionCursor after);

}  // namespace brindlow
