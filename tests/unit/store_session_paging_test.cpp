// Work sessions: the note each keeps, the list that goes on from a cursor,
// and the sessions whose times overlap one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_fixture.h"

namespace brindlow::repository {
namespace {

class StoreSessionDayTest : public StoreTest {
 protected:
  Assignment build = assignment(company().ID, "Build");
  Task design = task(build.ID, "Design");

  // A typed session of `minutes` from `startMinute` minutes after the start of the test.
  WorkSession typed(int startMinute, int minutes, const Task& t) {
    return manualSession(t, wallTime(std::chrono::minutes(startMinute)),
                         wallTime(std::chrono::minutes(startMinute + minutes)));
  }
  WorkSession typed(int startMinute, int minutes) { return typed(startMinute, minutes, design); }

  static std::vector<int64_t> ids(const std::vector<WorkSession>& list) {
    std::vector<int64_t> out;
    for (const WorkSession& s : list) out.push_back(s.ID);
    return out;
  }
  std::vector<int64_t> overlapping(const WorkSession& s, int64_t limit = 10) {
    return ids(must(repo.OverlappingWorkSessions(s.ID, limit)));
  }
};

TEST_P(StoreSessionDayTest, NoteIsKeptOnInsertAndReplacedOnUpdate) {
  WorkSession s = manualSession(design, wallTime(0s), wallTime(3600s));
  EXPECT_EQ(must(repo.WorkSessionsByAssignment(build.ID, 0)).front().Note, "");

  s.Note = "Call with <Ann> & \"Bo\"\nsecond line";
  mustSucceed(repo.UpdateWorkSession(s.ID, s));
  EXPECT_EQ(must(repo.WorkSessionsByAssignment(build.ID, 0)).front().Note, s.Note);

  WorkSession noted = must(repo.InsertManualWorkSession(WorkSession{.AssignmentID = build.ID,
                                                                    .TaskID = design.ID,
                                                                    .TaskDescription = "1 - Design",
                                                                    .StartTime = wallTime(7200s),
                                                                    .EndTime = wallTime(7800s),
                                                                    .Note = "typed"}));
  EXPECT_EQ(noted.Note, "typed");
  EXPECT_EQ(must(repo.WorkSessionsByAssignment(build.ID, 1)).front().Note, "typed");

  s.Note = "";
  mustSucceed(repo.UpdateWorkSession(s.ID, s));
  EXPECT_EQ(must(repo.WorkSessionsByAssignment(build.ID, 0)).back().Note, "");
}

// Pages of 3 from the newest on, each from the last one shown, reach every
// session once, equal starts by identifier; another assignment's never.
TEST_P(StoreSessionDayTest, PagesFromACursorReachEverySessionOnce) {
  const Assignment other = assignment(build.CompanyID, "Other");
  const Task elsewhere = task(other.ID);
  typed(0, 10, elsewhere);
  std::vector<int64_t> expected;
  for (int i = 0; i < 8; ++i) expected.push_back(typed(60 * (i / 2), 30).ID);  // pairs share a start
  std::reverse(expected.begin(), expected.end());
  // Equal starts list the higher identifier first.
  EXPECT_EQ(ids(must(repo.WorkSessionsByAssignment(build.ID, 0))), expected);

  std::vector<int64_t> paged;
  std::vector<WorkSession> page = must(repo.WorkSessionsByAssignment(build.ID, 3));
  while (!page.empty()) {
    for (const WorkSession& s : page) paged.push_back(s.ID);
    const WorkSession& last = page.back();
    page = must(repo.WorkSessionsBefore(build.ID, SessionCursor{.Start = last.StartTime, .ID = last.ID}, 3));
  }
  EXPECT_EQ(paged, expected);
}

// A session added above the cursor, or the shown one removed, moves no
// later page.
TEST_P(StoreSessionDayTest, CursorStaysPutWhenSessionsComeAndGo) {
  std::vector<WorkSession> all;
  for (int i = 0; i < 5; ++i) all.push_back(typed(60 * i, 30));
  const SessionCursor cursor{.Start = all[3].StartTime, .ID = all[3].ID};
  typed(600, 30);  // newer than everything
  mustSucceed(repo.DeleteWorkSession(all[3].ID));
  EXPECT_EQ(ids(must(repo.WorkSessionsBefore(build.ID, cursor, 10))),
            (std::vector<int64_t>{all[2].ID, all[1].ID, all[0].ID}));
  EXPECT_EQ(ids(must(repo.WorkSessionsBefore(build.ID, cursor, 2))),
            (std::vector<int64_t>{all[2].ID, all[1].ID}));
  EXPECT_TRUE(must(repo.WorkSessionsBefore(build.ID, SessionCursor{.Start = all[0].StartTime, .ID = all[0].ID}, 10))
                  .empty());
  EXPECT_TRUE(must(repo.WorkSessionsBefore(9999, cursor, 10)).empty());
}

// The minutes of closed sessions starting in [from, to): the start at
// `from` counts, the one at `to` does not, nor an open one or another
// assignment's.
TEST_P(StoreSessionDayTest, ClosedMinutesCountTheSessionsStartingInTheSpan) {
  const Assignment other = assignment(build.CompanyID, "Other");
  const Task elsewhere = task(other.ID, "Elsewhere");
  typed(50, 5);    // before the span
  typed(60, 15);   // at its start
  typed(90, 30);   // inside, ending past its end
  typed(120, 7);   // at its end
  typed(70, 11, elsewhere);
  const Time from = wallTime(std::chrono::minutes(60));
  const Time to = wallTime(std::chrono::minutes(120));
  EXPECT_DOUBLE_EQ(must(repo.ClosedMinutesStartingIn(build.ID, from, to)), 45);
  EXPECT_DOUBLE_EQ(must(repo.ClosedMinutesStartingIn(other.ID, from, to)), 11);
  EXPECT_DOUBLE_EQ(must(repo.ClosedMinutesStartingIn(9999, from, to)), 0);
  EXPECT_DOUBLE_EQ(must(repo.ClosedMinutesStartingIn(build.ID, to, from)), 0);
  const Time always = wallTime(-std::chrono::hours(24 * 365));
  const Time never = wallTime(std::chrono::hours(24 * 365));
  EXPECT_DOUBLE_EQ(must(repo.ClosedMinutesStartingIn(build.ID, always, never)), 57);
  openSession(design);
  EXPECT_DOUBLE_EQ(must(repo.ClosedMinutesStartingIn(build.ID, always, never)), 57);
}

// Spans of minutes after the start of the test (a whole UTC hour): whole
// hours, parts of hours at either end, inside one hour, empty and reversed.
struct MinuteSpan {
  int from, to;
};
constexpr MinuteSpan kSpans[] = {
    {0, 60},   {0, 300},  {-120, 600}, {30, 90},  {59, 61},  {60, 60},  {125, 301},
    {180, 240}, {0, 1},   {61, 119},   {-61, 59}, {240, 180}, {45, 285}, {120, 600},
};

// The closed minutes of a span always equal the plain sum over the listed
// sessions, whatever changed them: a closed insert, a timer's stop, an
// edit that moves a session to another hour or reopens it, a removal, and
// another assignment's sessions going with it.
TEST_P(StoreSessionDayTest, ClosedMinutesOfAnySpanFollowEveryChange) {
  // Without tasks of its own, so that it can go, taking its session.
  const Assignment other = assignment(build.CompanyID, "Other");
  std::vector<WorkSession> made;
  for (int i = 0; i < 12; ++i) made.push_back(typed(i * 23 - 30, 5 + i));
  must(repo.InsertManualWorkSession(WorkSession{.AssignmentID = other.ID,
                                                .TaskID = design.ID,
                                                .TaskDescription = label(design),
                                                .StartTime = wallTime(70min),
                                                .EndTime = wallTime(81min)}));
  EXPECT_DOUBLE_EQ(must(repo.ClosedMinutesStartingIn(other.ID, wallTime(-3600s), wallTime(36000s))), 11);
  const auto check = [&](const char* after) {
    const std::vector<WorkSession> all = must(repo.WorkSessionsByAssignment(build.ID, 0));
    for (const MinuteSpan& span : kSpans) {
      const Time from = wallTime(std::chrono::minutes(span.from));
      const Time to = wallTime(std::chrono::minutes(span.to));
      double expected = 0;
      for (const WorkSession& s : all) {
        if (s.EndTime && !s.StartTime.before(from) && s.StartTime.before(to)) expected += s.DurationMinutes;
      }
      EXPECT_DOUBLE_EQ(must(repo.ClosedMinutesStartingIn(build.ID, from, to)), expected)
          << after << ", span " << span.from << " to " << span.to;
    }
  };
  check("typed sessions");

  clock.advance(std::chrono::minutes(100));
  const WorkSession timed = openSession(design);
  check("a timer started");
  clock.advance(std::chrono::minutes(17));
  mustSucceed(repo.StopWorkSession(timed.ID));
  check("the timer stopped");

  WorkSession moved = made[2];
  moved.StartTime = wallTime(std::chrono::minutes(250));
  moved.EndTime = wallTime(std::chrono::minutes(290));
  mustSucceed(repo.UpdateWorkSession(moved.ID, moved));
  check("a session moved to a later hour");

  WorkSession reopened = made[5];
  reopened.EndTime.reset();
  mustSucceed(repo.UpdateWorkSession(reopened.ID, reopened));
  check("a session reopened");
  mustSucceed(repo.StopWorkSession(reopened.ID));
  check("the reopened session stopped");

  mustSucceed(repo.DeleteWorkSession(made[7].ID));
  check("a session removed");

  mustSucceed(repo.DeleteAssignment(other.ID));
  EXPECT_DOUBLE_EQ(must(repo.ClosedMinutesStartingIn(other.ID, wallTime(-3600s), wallTime(36000s))), 0);
  check("the other assignment removed");
}

struct OverlapCase {
  const char* what;
  int otherStart;  // minutes; the session looked at is 60 to 120
  int otherMinutes;
  bool overlaps;
};

constexpr OverlapCase kOverlapCases[] = {
    {"ends where it starts", 0, 60, false},
    {"starts where it ends", 120, 30, false},
    {"well before", 0, 30, false},
    {"well after", 200, 30, false},
    {"inside", 70, 20, true},
    {"around", 30, 120, true},
    {"the same times", 60, 60, true},
    {"over its start", 30, 31, true},
    {"over its end", 119, 30, true},
    {"0 minutes inside", 90, 0, false},
};

TEST_P(StoreSessionDayTest, OverlapsAreOfHalfOpenTimes) {
  for (const OverlapCase& c : kOverlapCases) {
    SCOPED_TRACE(c.what);
    const Assignment a = assignment(build.CompanyID, c.what);
    const Task t = task(a.ID);
    const WorkSession self = typed(60, 60, t);
    const WorkSession other = typed(c.otherStart, c.otherMinutes, t);
    EXPECT_EQ(overlapping(self), c.overlaps ? std::vector<int64_t>{other.ID} : std::vector<int64_t>{});
    // And the other way round, but for a session of 0 minutes, which
    // overlaps nothing.
    if (c.otherMinutes > 0) {
      EXPECT_EQ(overlapping(other), c.overlaps ? std::vector<int64_t>{self.ID} : std::vector<int64_t>{});
    } else {
      EXPECT_EQ(overlapping(other), std::vector<int64_t>{});
    }
  }
}

TEST_P(StoreSessionDayTest, OverlapsCountOnlyTheSameAssignmentLatestStartFirst) {
  const Assignment other = assignment(build.CompanyID, "Other");
  const Task elsewhere = task(other.ID);
  const WorkSession self = typed(60, 120);
  typed(60, 120, elsewhere);  // the same times, another assignment
  const WorkSession early = typed(0, 90);
  const WorkSession late = typed(150, 60);
  typed(180, 60);  // starts at its end
  EXPECT_EQ(overlapping(self), (std::vector<int64_t>{late.ID, early.ID}));
  EXPECT_EQ(overlapping(self, 1), (std::vector<int64_t>{late.ID}));
}

// An open session lasts from its start on; a session of 0 minutes overlaps nothing.
TEST_P(StoreSessionDayTest, OpenSessionsOverlapEverythingAfterTheirStart) {
  const WorkSession before = typed(-120, 60);
  const WorkSession open = openSession(design);  // starts at minute 0
  const WorkSession after = typed(24 * 60, 30);
  EXPECT_EQ(overlapping(open), (std::vector<int64_t>{after.ID}));
  EXPECT_EQ(overlapping(after), (std::vector<int64_t>{open.ID}));
  EXPECT_EQ(overlapping(before), (std::vector<int64_t>{}));
  EXPECT_EQ(overlapping(typed(30, 0)), (std::vector<int64_t>{}));
}

TEST_P(StoreSessionDayTest, OverlapsOfAMissingSessionAreNotFound) {
  EXPECT_EQ(repo.OverlappingWorkSessions(9999, 5).error(), ErrNotFound);
}

INSTANTIATE_STORE_TEST_SUITE_P(StoreSessionDayTest);

}  // namespace
}  // namespace brindlow::repository
