/*
 * Pages through an assignment's sessions by cursor: each read asks for one row too many, pageOf
 * drops it after learning from it, and the last row kept becomes the cursor from which the next
 * read goes on.
 */
#include "handlers/session_page.h"

#include <utility>

#include "reports/calendar.h"
#include "templates.h"

namespace brindlow {

using repository::SessionCursor;
using repository::WorkSession;

namespace {

SessionCursor cursorOf(const WorkSession& s) { return SessionCursor{.Start = s.StartTime, .ID = s.ID}; }

int64_t localDay(const Time& t) { return dayNumber(toLocal(t)); }

// `read` holds up to kSessionPageSize + 1 sessions: one more than the page
// shows tells whether older ones follow, and whether the last row's day
// goes on past the page.
sessionPage pageOf(repository::Repository& repo, int64_t assignmentID, std::vector<WorkSession> read) {
  sessionPage page;
  page.sessions = std::move(read);
  // 20 rows or fewer are all that is left, so `more` stays false; 21 leave 20 and set it.
  if (std::ssize(page.sessions) <= kSessionPageSize) return page;
  // Moved out first: pop_back destroys the element, and its start is still compared below.
  const WorkSession following = std::move(page.sessions.back());
  page.sessions.pop_back();
  page.more = true;
  const Time& lastStart = page.sessions.back().StartTime;
  if (localDay(following.StartTime) != localDay(lastStart)) return page;
  const reports::CalendarDate day = reports::localDateOf(lastStart);
  // From one local midnight to the next, not 24 hours on, so a day when the clocks change counts
  // whole.
  auto minutes = repo.ClosedMinutesStartingIn(assignmentID, reports::startOfLocalDay(day),
                                              reports::startOfLocalDay(reports::addDays(day, 1)));
  if (minutes.ok()) page.lastDayMinutes = minutes.value();
  return page;
}

}  // namespace

std::optional<SessionCursor> sessionPage::next() const {
  if (!more || sessions.empty()) return std::nullopt;
  return cursorOf(sessions.back());
}

sessionPage firstSessionPage(repository::Repository& repo, int64_t assignmentID) {
  auto read = repo.WorkSessionsByAssignment(assignmentID, kSessionPageSize + 1);
  if (!read.ok()) return {};
  return pageOf(repo, assignmentID, std::move(read).value());
}

sessionPage olderSessionPage(repository::Repository& repo, int64_t assignmentID, SessionCursor after) {
  auto read = repo.WorkSessionsBefore(assignmentID, after, kSessionPageSize + 1);
  if (!read.ok()) return {};
  sessionPage page = pageOf(repo, assignmentID, std::move(read).value());
  // `after` carries the start of the earlier page's last row, so its day needs no further read.
  page.dayBefore = localDay(after.Start);
  return page;
}

}  // namespace brindlow
