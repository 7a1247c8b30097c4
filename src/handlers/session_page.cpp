#include "handlers/session_page.h"

#include <algorithm>
#include <utility>

#include "templates.h"

namespace brindlow {

using repository::SessionCursor;
using repository::WorkSession;

namespace {

SessionCursor cursorOf(const WorkSession& s) { return SessionCursor{.Start = s.StartTime, .ID = s.ID}; }

int64_t localDay(const WorkSession& s) { return dayNumber(toLocal(s.StartTime)); }

bool listed(const std::vector<WorkSession>& sessions, int64_t id) {
  return std::any_of(sessions.begin(), sessions.end(), [&](const WorkSession& s) { return s.ID == id; });
}

// Sessions read at a time past the first ones: most often the next one is
// of another day, and one read settles it.
constexpr int64_t kContinuationBatch = 8;

// `page` holds the first sessions read with the limit kSessionPageSize:
// adds the rest of the last one's day and finds out whether more follow.
sessionPage completeTheDay(repository::Repository& repo, int64_t assignmentID, std::vector<WorkSession> first) {
  sessionPage page{.sessions = std::move(first), .more = false};
  if (std::ssize(page.sessions) < kSessionPageSize) return page;
  const int64_t lastDay = localDay(page.sessions.back());
  for (;;) {
    auto batch = repo.WorkSessionsBefore(assignmentID, cursorOf(page.sessions.back()), kContinuationBatch);
    if (!batch.ok()) return page;
    for (WorkSession& s : batch.value()) {
      // The first page comes in the order of steady readings where it has
      // them, which after a clock step can differ from the cursor's.
      if (listed(page.sessions, s.ID)) continue;
      if (localDay(s) != lastDay || std::ssize(page.sessions) >= kSessionPageMax) {
        page.more = true;
        return page;
      }
      page.sessions.push_back(std::move(s));
    }
    if (std::ssize(batch.value()) < kContinuationBatch) return page;
  }
}

}  // namespace

std::optional<SessionCursor> sessionPage::next() const {
  if (!more || sessions.empty()) return std::nullopt;
  return cursorOf(sessions.back());
}

sessionPage firstSessionPage(repository::Repository& repo, int64_t assignmentID) {
  auto first = repo.WorkSessionsByAssignment(assignmentID, kSessionPageSize);
  if (!first.ok()) return {};
  return completeTheDay(repo, assignmentID, std::move(first).value());
}

sessionPage olderSessionPage(repository::Repository& repo, int64_t assignmentID, SessionCursor after) {
  auto first = repo.WorkSessionsBefore(assignmentID, after, kSessionPageSize);
  if (!first.ok()) return {};
  return completeTheDay(repo, assignmentID, std::move(first).value());
}

}  // namespace brindlow
