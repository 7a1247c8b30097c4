// Work sessions: the timer, manual entries, updates, deletes, the duration
// rule, the newest-first list and the totals.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "store_fixture.h"

namespace brindlow::repository {
namespace {

// A time with both readings, for stretches on the steady clock.
Time timed(Time::WallClock::time_point wall, std::chrono::seconds steady) {
  // The count is taken from the steady clock's epoch, so only the gap between two such readings
  // means anything: 1000s and 1090s lie 90 seconds apart whatever the wall times say.
  return Time(wall, Time::SteadyClock::time_point(steady));
}

class StoreSessionTest : public StoreTest {
 protected:
  // Members are initialised in the order they are declared, so build must stay above design, which
  // needs its ID.
  Assignment build = assignment(company().ID, "Build");
  Task design = task(build.ID, "Design");

  // A limit of 0 asks for the whole list, which is what most checks here want.
  std::vector<WorkSession> listed(int64_t limit = 0) {
    return must(repo.WorkSessionsByAssignment(build.ID, limit));
  }
  WorkSession onlySession() {
    std::vector<WorkSession> all = listed();
    // This is EXPECT and not ASSERT because the fatal macros need a function that returns void.
    // The empty case then has to be handled below, as front() on an empty vector is undefined.
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? WorkSession{} : all.front();
  }
  // The assignment total is in hours while the task total is in minutes, so the same sessions give
  // values a factor of 60 apart.
  double hours() { return must(repo.TotalHoursForAssignment(build.ID)); }
  double minutes(const Task& t) { return must(repo.TotalMinutesForTask(t.ID)); }
};

TEST_P(StoreSessionTest, InsertOpensASessionStartedNow) {
  // Moving the clock first sets "now" apart from the start of the test, so the start checked below
  // can only have come from the clock at the insert.
  clock.advance(1h);
  // ID, start, end and duration are all filled with values the store must ignore. Only the
  // assignment, the task and the description are taken from the caller.
  WorkSession opened = must(repo.InsertWorkSession(WorkSession{.ID = 9,
                                                               .AssignmentID = build.ID,
                                                               .TaskID = design.ID,
                                                               .TaskDescription = "1 - Design",
                                                               .StartTime = wallTime(-24h),
                                                               .EndTime = wallTime(0s),
                                                               .DurationMinutes = 5}));
  EXPECT_EQ(opened.ID, 1);
  EXPECT_EQ(opened.AssignmentID, build.ID);
  EXPECT_EQ(opened.TaskID, design.ID);
  EXPECT_EQ(opened.TaskDescription, "1 - Design");
  EXPECT_EQ(opened.StartTime.nanosSince(clock.now()), 0);
  EXPECT_TRUE(opened.StartTime.hasSteady());
  EXPECT_FALSE(opened.EndTime);
  EXPECT_EQ(opened.DurationMinutes, 0);
  EXPECT_FALSE(onlySession().EndTime);
}

TEST_P(StoreSessionTest, InsertChecksTheAssignmentThenTheTask) {
  struct Case {
    const char* name;
    int64_t assignmentID;
    int64_t taskID;
  };
  const Case kCases[] = {
      {"missing assignment", build.ID + 1, design.ID},
      {"missing task", build.ID, design.ID + 1},
      {"both missing", 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The end is set so that the manual insert gets past its check for a missing end and reaches
    // the lookups. The timer insert ignores it.
    WorkSession s{.AssignmentID = c.assignmentID, .TaskID = c.taskID, .EndTime = wallTime(60s)};
    EXPECT_EQ(repo.InsertWorkSession(s).error(), ErrNotFound);
    EXPECT_EQ(repo.InsertManualWorkSession(s).error(), ErrNotFound);
  }
  EXPECT_TRUE(listed().empty());
}

TEST_P(StoreSessionTest, ManualInsertWithoutEndFailsBeforeAnyOtherCheck) {
  // Neither 99 exists, yet the error is not ErrNotFound: the missing end is noticed before any
  // record is looked up.
  Result<WorkSession> r = repo.InsertManualWorkSession(WorkSession{.AssignmentID = 99, .TaskID = 99});
  EXPECT_EQ(r.error(), ErrUpdateFailed);
  EXPECT_EQ(r.error().text(), "update failed");
  // With an existing assignment and task the result is the same, so the missing end alone is
  // enough to refuse the session.
  EXPECT_EQ(repo.InsertManualWorkSession(WorkSession{.AssignmentID = build.ID, .TaskID = design.ID})
                .error(),
            ErrUpdateFailed);
  EXPECT_TRUE(listed().empty());
}

TEST_P(StoreSessionTest, ManualInsertStoresTheCallersTimes) {
  // The ID and the duration are wrong on purpose. The store assigns 1 instead of 7 and works out
  // 45 minutes from the two times instead of keeping 1.
  WorkSession passed{.ID = 7,
                     .AssignmentID = build.ID,
                     .TaskID = design.ID,
                     .TaskDescription = "typed",
                     .StartTime = wallTime(0s),
                     .EndTime = wallTime(45min),
                     .DurationMinutes = 1};
  WorkSession stored = must(repo.InsertManualWorkSession(passed));
  EXPECT_EQ(stored.ID, 1);
  EXPECT_EQ(stored.DurationMinutes, 45);
  // Changing the caller's struct after the insert must not reach the stored session, whose end is
  // still expected at 45 minutes below.
  passed.EndTime = wallTime(10h);

  WorkSession read = onlySession();
  EXPECT_EQ(read.TaskDescription, "typed");
  EXPECT_EQ(read.StartTime.nanosSince(wallTime(0s)), 0);
  ASSERT_TRUE(read.EndTime);
  EXPECT_EQ(read.EndTime->nanosSince(wallTime(45min)), 0);
}

// The length is measured on the steady clock when both times carry a steady reading and on the
// wall clock otherwise. It may be negative, and it is stored in minutes as a double.
TEST_P(StoreSessionTest, DurationRule) {
  const auto w0 = wallTime(0s).wall();
  struct Case {
    const char* name;
    Time start;
    Time end;
    double minutes;
  };
  // A minute has 60e9 nanoseconds, so one nanosecond is 1 / 60e9. In the steady case the wall
  // clock goes back an hour, but 1090s - 1000s = 90s gives 1.5. In the last case the gap is too
  // wide for signed 64-bit nanoseconds and is held at 9223372036854775807, which is 153722867
  // whole minutes and 16854775807 nanoseconds over.
  const Case kCases[] = {
      {"90 seconds", wallTime(0s), wallTime(90s), 1.5},
      {"10:00:00 to 11:30:30", wallTime(1h), wallTime(2h + 30min + 30s), 90.5},
      {"end before start counts negative", wallTime(90s), wallTime(0s), -1.5},
      {"empty", wallTime(0s), wallTime(0s), 0},
      {"one nanosecond", Time(w0), Time(w0 + 1ns), 1 / 60e9},
      {"whole minutes and the rest apart", Time(w0), Time(w0 + 100h + 1ns), 6000 + 1 / 60e9},
      {"steady readings win over a wall step", timed(w0, 1000s), timed(w0 - 1h, 1090s), 1.5},
      {"one steady reading is not enough", timed(w0, 1000s), Time(w0 + 60s), 1},
      {"clamped to the nanosecond range", Time(Time::WallClock::time_point::min()),
       Time(Time::WallClock::time_point::max()), 153722867 + 16854775807 / 60e9},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WorkSession manual = manualSession(design, c.start, c.end);
    // EXPECT_EQ compares doubles exactly, so a change in how the minutes are rounded or added up
    // can fail here even when the result is off by one last digit.
    EXPECT_EQ(manual.DurationMinutes, c.minutes);
    // An update applies the same rule.
    WorkSession opened = openSession(design);
    // The update carries an end and so closes the timer as well. If it stayed open, the
    // openSession of the next case would be a second running timer, which the store refuses.
    mustSucceed(repo.UpdateWorkSession(
        opened.ID, WorkSession{.TaskID = design.ID, .StartTime = c.start, .EndTime = c.end}));
    // The list grows by two sessions with each case, so the updated one is picked out by its ID
    // and not by its position.
    for (const WorkSession& s : listed()) {
      if (s.ID == opened.ID) {
        EXPECT_EQ(s.DurationMinutes, c.minutes);
      }
    }
  }
}

TEST_P(StoreSessionTest, StopClosesAnOpenSessionNow) {
  clock.advance(1h);  // 10:00:00
  WorkSession opened = openSession(design);
  // The timer runs from 10:00:00 to 11:30:30, that is 90 whole minutes and half a minute, hence
  // 90.5 below and 90.5 / 60 hours.
  clock.advance(1h + 30min + 30s);
  mustSucceed(repo.StopWorkSession(opened.ID));
  WorkSession closed = onlySession();
  ASSERT_TRUE(closed.EndTime);
  EXPECT_EQ(closed.EndTime->nanosSince(clock.now()), 0);
  EXPECT_EQ(closed.DurationMinutes, 90.5);
  EXPECT_EQ(minutes(design), 90.5);
  EXPECT_EQ(hours(), 90.5 / 60);
}

// A start with a steady reading, as the clock gives: the length runs on
// the steady clock though the wall clock was set back an hour meanwhile.
// (The SQLite store keeps such a start's reading in memory until the stop.)
TEST_P(StoreSessionTest, StopMeasuresATimedStartOnTheSteadyClock) {
  WorkSession s = openSession(design);
  const Time now = clock.now();
  // The clock does not move before the stop, so the steady gap is exactly 10 minutes, while the
  // wall times alone would give -60. A result of 10 proves which clock was used.
  const Time start(now.wall() + 1h, *now.steady() - 10min);
  mustSucceed(repo.UpdateWorkSession(s.ID, WorkSession{.TaskID = design.ID, .StartTime = start}));
  mustSucceed(repo.StopWorkSession(s.ID));
  EXPECT_EQ(onlySession().DurationMinutes, 10);
  EXPECT_EQ(minutes(design), 10);
}

TEST_P(StoreSessionTest, StopOfMissingSessionFails) {
  openSession(design);
  // The only session has ID 1, so 0 and 2 lie just outside on either side. The open session must
  // still be running afterwards.
  for (int64_t id : {0, 2}) {
    SCOPED_TRACE(id);
    Error err = repo.StopWorkSession(id);
    EXPECT_EQ(err, ErrUpdateFailed);
    EXPECT_EQ(err.text(), "update failed");
  }
  EXPECT_FALSE(onlySession().EndTime);
}

// A second Stop, from a double click or a stale page, must not move the
// recorded end and so lengthen the billed time.
TEST_P(StoreSessionTest, StopOfClosedSessionSucceedsAndKeepsItsEnd) {
  WorkSession timer = openSession(design);
  clock.advance(10min);
  mustSucceed(repo.StopWorkSession(timer.ID));
  const Time stoppedAt = clock.now();
  // This session ends an hour before it starts. It counts as closed all the same, with -60
  // minutes, because an end that is present is what closes a session, not a positive length.
  WorkSession manual = manualSession(design, wallTime(2h), wallTime(1h));

  // Time must pass before the second stop, or an end that was wrongly overwritten would equal the
  // old one and go unnoticed.
  clock.advance(1h);
  mustSucceed(repo.StopWorkSession(timer.ID));
  mustSucceed(repo.StopWorkSession(manual.ID));
  for (const WorkSession& s : listed()) {
    SCOPED_TRACE(s.ID);
    ASSERT_TRUE(s.EndTime);
    if (s.ID == timer.ID) {
      EXPECT_EQ(s.EndTime->nanosSince(stoppedAt), 0);
      EXPECT_EQ(s.DurationMinutes, 10);
    } else {
      EXPECT_EQ(s.EndTime->nanosSince(wallTime(1h)), 0);
      EXPECT_EQ(s.DurationMinutes, -60);
    }
  }
  // The timer's 10 minutes and the manual session's -60 add up to -50: negative lengths are
  // neither dropped nor raised to zero in the totals.
  EXPECT_EQ(minutes(design), -50);
}

TEST_P(StoreSessionTest, ChangingAReturnedSessionLeavesTheStoredOne) {
  manualSession(design, wallTime(0s), wallTime(30min));
  std::vector<WorkSession> first = listed();
  ASSERT_EQ(first.size(), 1u);
  // The returned list holds copies. If a store handed out shared data, this write would show up in
  // the second listing.
  first[0].EndTime = wallTime(10h);
  first[0].DurationMinutes = 600;
  std::vector<WorkSession> second = listed();
  ASSERT_TRUE(second[0].EndTime);
  EXPECT_EQ(second[0].EndTime->nanosSince(wallTime(30min)), 0);
  EXPECT_EQ(second[0].DurationMinutes, 30);
  // Clearing the optional is tested apart from assigning to it, since a shared end would make the
  // stored session look open again.
  first[0].EndTime.reset();
  EXPECT_TRUE(listed()[0].EndTime);
}

TEST_P(StoreSessionTest, UpdateChecksTheSessionThenTheTask) {
  WorkSession s = manualSession(design, wallTime(0s), wallTime(60s));
  // Both the session and task 99 are missing, and the error is the one for the session, so that
  // check comes first.
  EXPECT_EQ(repo.UpdateWorkSession(s.ID + 1, WorkSession{.TaskID = 99}), ErrUpdateFailed);
  EXPECT_EQ(repo.UpdateWorkSession(0, WorkSession{.TaskID = design.ID}), ErrUpdateFailed);
  // The session exists here and only the task is missing, so the error changes to ErrNotFound. The
  // new description and start must not be stored either: a refused update leaves the whole session
  // as it was.
  EXPECT_EQ(repo.UpdateWorkSession(s.ID, WorkSession{.TaskID = 99, .TaskDescription = "x",
                                                     .StartTime = wallTime(5h)}),
            ErrNotFound);
  WorkSession read = onlySession();
  EXPECT_EQ(read.TaskID, design.ID);
  EXPECT_EQ(read.TaskDescription, "1 - Design");
  EXPECT_EQ(read.StartTime.nanosSince(wallTime(0s)), 0);
  EXPECT_EQ(read.DurationMinutes, 1);
}

TEST_P(StoreSessionTest, UpdateWithAnEndClosesAndWithoutOneReopens) {
  Task code = task(build.ID, "Code");
  WorkSession s = openSession(design);

  // ID, assignment and duration in the argument are ignored. The session keeps its own ID and
  // assignment, and its length is worked out anew from 1h to 3h as 120 minutes.
  mustSucceed(repo.UpdateWorkSession(s.ID, WorkSession{.ID = 99,
                                                       .AssignmentID = 99,
                                                       .TaskID = code.ID,
                                                       .TaskDescription = "2 - Code",
                                                       .StartTime = wallTime(1h),
                                                       .EndTime = wallTime(3h),
                                                       .DurationMinutes = 1}));
  WorkSession closed = onlySession();
  EXPECT_EQ(closed.ID, s.ID);
  EXPECT_EQ(closed.AssignmentID, build.ID);
  EXPECT_EQ(closed.TaskID, code.ID);
  EXPECT_EQ(closed.TaskDescription, "2 - Code");
  EXPECT_EQ(closed.StartTime.nanosSince(wallTime(1h)), 0);
  EXPECT_EQ(closed.DurationMinutes, 120);
  // The minutes follow the session to its new task, so the old task must fall back to 0 and not
  // keep a stale share.
  EXPECT_EQ(minutes(code), 120);
  EXPECT_EQ(minutes(design), 0);
  EXPECT_EQ(hours(), 2);

  // Leaving out the end reopens the session. Its duration goes back to 0 and its 120 minutes leave
  // both totals, though the task still owns the session.
  mustSucceed(repo.UpdateWorkSession(
      s.ID, WorkSession{.TaskID = code.ID, .TaskDescription = "2 - Code", .StartTime = wallTime(2h)}));
  WorkSession reopened = onlySession();
  EXPECT_FALSE(reopened.EndTime);
  EXPECT_EQ(reopened.DurationMinutes, 0);
  EXPECT_EQ(reopened.StartTime.nanosSince(wallTime(2h)), 0);
  EXPECT_EQ(minutes(code), 0);
  EXPECT_EQ(hours(), 0);
  // The design task lost its only session, so it can go.
  mustSucceed(repo.DeleteTask(design.ID));
  // An open session adds no minutes but still names its task, and that alone blocks the delete.
  EXPECT_EQ(repo.DeleteTask(code.ID), ErrHasChildren);
}

TEST_P(StoreSessionTest, UpdateToAnotherAssignmentsTaskKeepsItListedWhereItWas) {
  Assignment other = assignment(build.CompanyID, "Other");
  Task foreign = task(other.ID, "Foreign");
  WorkSession s = manualSession(design, wallTime(0s), wallTime(30min));
  // The task may belong to another assignment. The session's own assignment decides its list and
  // the hours, while its task decides the minutes, so the two totals part here: build keeps 0.5
  // hours and foreign gets the 30 minutes.
  mustSucceed(repo.UpdateWorkSession(s.ID, WorkSession{.TaskID = foreign.ID,
                                                       .StartTime = wallTime(0s),
                                                       .EndTime = wallTime(30min)}));
  EXPECT_EQ(onlySession().TaskID, foreign.ID);
  EXPECT_EQ(hours(), 0.5);
  EXPECT_EQ(minutes(foreign), 30);
  EXPECT_EQ(minutes(design), 0);
  EXPECT_TRUE(must(repo.WorkSessionsByAssignment(other.ID, 0)).empty());
  EXPECT_EQ(must(repo.TotalHoursForAssignment(other.ID)), 0);
}

TEST_P(StoreSessionTest, DeleteRemovesOpenAndClosedSessions) {
  WorkSession open = openSession(design);
  WorkSession closed = manualSession(design, wallTime(0s), wallTime(60min));
  WorkSession kept = manualSession(design, wallTime(0s), wallTime(30min));
  mustSucceed(repo.DeleteWorkSession(open.ID));
  mustSucceed(repo.DeleteWorkSession(closed.ID));
  EXPECT_EQ(onlySession().ID, kept.ID);
  EXPECT_EQ(minutes(design), 30);
  EXPECT_EQ(hours(), 0.5);
  // The first ID was valid until its delete above, so this also covers deleting twice. The casts
  // are needed because the elements of a braced list in a range-for must share one type.
  for (int64_t id : {open.ID, int64_t{0}, int64_t{99}}) {
    SCOPED_TRACE(id);
    Error err = repo.DeleteWorkSession(id);
    EXPECT_EQ(err, ErrDeleteFailed);
    EXPECT_EQ(err.text(), "delete failed");
  }
}

TEST_P(StoreSessionTest, OpenSessionsCountInNoTotal) {
  openSession(design);
  EXPECT_EQ(hours(), 0);
  EXPECT_EQ(minutes(design), 0);
  manualSession(design, wallTime(0s), wallTime(30min));
  // This one ends ten minutes before it starts, so the total is 30 - 10 = 20 while the open
  // session adds nothing.
  manualSession(design, wallTime(1h), wallTime(50min));
  EXPECT_EQ(minutes(design), 20);
  EXPECT_EQ(hours(), 20.0 / 60);
  EXPECT_EQ(must(repo.TasksByAssignment(build.ID)).at(0).TotalMinutes, 20);
}

class StoreSessionListTest : public StoreSessionTest {
 protected:
  // 25 sessions whose start times are not in insertion order: session i
  // starts (i * 7 mod 25) minutes after the start of the test.
  void insertScrambled() {
    for (int i = 0; i < 25; ++i) {
      // 7 and 25 share no factor, so each minute from 0 to 24 comes up exactly once: 0, 7, 14, 21,
      // 3 and so on. With no equal starts, the expected order is unambiguous.
      const auto start = std::chrono::minutes(i * 7 % 25);
      manualSession(design, wallTime(start), wallTime(start + 1min));
    }
  }
  static std::vector<int64_t> startMinutes(const std::vector<WorkSession>& sessions) {
    std::vector<int64_t> out;
    // The start is turned back into its offset in whole minutes, so a session made at 7 minutes,
    // or 420'000'000'000 nanoseconds, reads as 7.
    for (const WorkSession& s : sessions) out.push_back(s.StartTime.nanosSince(wallTime(0s)) / 60'000'000'000);
    return out;
  }
  // Builds the expected newest-first list, for example 24, 23, 22 for a start of 24 and a count of
  // 3.
  static std::vector<int64_t> countingDown(int64_t from, size_t count) {
    std::vector<int64_t> out;
    for (size_t i = 0; i < count; ++i) out.push_back(from - static_cast<int64_t>(i));
    return out;
  }
};

TEST_P(StoreSessionListTest, NewestFirstWithinTheLimit) {
  insertScrambled();
  struct Case {
    int64_t limit;
    size_t count;
  };
  // Zero and negative limits mean no limit, and a limit above the number of sessions returns the
  // 25 there are. 24 and 25 test the edge itself.
  constexpr Case kCases[] = {{20, 20}, {1, 1}, {24, 24}, {25, 25}, {1000, 25}, {0, 25}, {-1, 25}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(startMinutes(listed(c.limit)), countingDown(24, c.count));
  }
  // An assignment that does not exist gives an empty list and not an error.
  EXPECT_TRUE(must(repo.WorkSessionsByAssignment(build.ID + 1, 20)).empty());
}

TEST_P(StoreSessionListTest, TimedAndTypedSessionsInterleaveByStart) {
  // The starts come to -60, 30, 45, 60 and 120 minutes in the order of creation, as the clock is
  // advanced by 30 minutes before each timer. The expected list is that order reversed.
  WorkSession typedEarly = manualSession(design, wallTime(-1h), wallTime(0s));
  clock.advance(30min);
  WorkSession timedFirst = openSession(design);
  WorkSession typedMiddle = manualSession(design, wallTime(45min), wallTime(50min));
  clock.advance(30min);
  mustSucceed(repo.StopWorkSession(timedFirst.ID));  // one timer at a time
  WorkSession timedLast = openSession(design);
  WorkSession typedLate = manualSession(design, wallTime(2h), wallTime(3h));

  std::vector<int64_t> ids;
  for (const WorkSession& s : listed()) ids.push_back(s.ID);
  EXPECT_EQ(ids, (std::vector<int64_t>{typedLate.ID, timedLast.ID, typedMiddle.ID, timedFirst.ID,
                                       typedEarly.ID}));
}

TEST_P(StoreSessionListTest, AnUpdatedStartMovesTheSession) {
  insertScrambled();
  // The last entry is the one that starts at minute 0. Moved to 5h it must come first, with minute
  // 24 right behind it, so the limit has to apply to the new order.
  const WorkSession oldest = listed().back();
  mustSucceed(repo.UpdateWorkSession(oldest.ID, WorkSession{.TaskID = design.ID,
                                                            .StartTime = wallTime(5h),
                                                            .EndTime = wallTime(6h)}));
  std::vector<WorkSession> top = listed(2);
  EXPECT_EQ(top.at(0).ID, oldest.ID);
  EXPECT_EQ(startMinutes(top).at(1), 24);
}

// After a wall-clock step, steady and wall order disagree and the order of
// start times can go round in a circle. Listing must still hand out every
// session exactly once.
TEST_P(StoreSessionListTest, CircularStartOrderStillListsEverySessionOnce) {
  const auto w0 = wallTime(0s).wall();
  for (int i = 0; i < 60; ++i) {
    const auto wall = w0 + std::chrono::minutes((i * 37) % 60);
    // Every third start has no steady reading. Sessions 1, 3 and 8 form a circle: on the wall
    // clock 8 (minute 56) is later than 3 (51), and 3 is later than 1 (37), but on the steady
    // clock 1 (step 53) is later than 8 (step 4). A sort that relies on a consistent order could
    // lose or repeat entries here.
    const Time start = i % 3 == 0 ? Time(wall) : timed(wall, std::chrono::seconds(1000 + (i * 53) % 60 * 60));
    manualSession(design, start, Time(wall + 1min));
  }
  for (int64_t limit : {0, 20, 59}) {
    SCOPED_TRACE(limit);
    std::set<int64_t> ids;
    // The set folds repeated IDs into one, so a session listed twice makes the count fall short of
    // the limit.
    for (const WorkSession& s : listed(limit)) ids.insert(s.ID);
    EXPECT_EQ(ids.size(), limit == 0 ? 60u : static_cast<size_t>(limit));
  }
}

TEST_P(StoreSessionListTest, TotalsAgreeWithTheListAfterMovesDeletesAndReopens) {
  Task code = task(build.ID, "Code");
  Task test = task(build.ID, "Test");
  const Task tasks[] = {design, code, test};
  std::vector<WorkSession> made;
  for (int i = 0; i < 30; ++i) {
    // Session i starts at minute i and lasts 1 + i % 4 minutes, and the tasks take turns, so the
    // totals differ enough to show a session counted under the wrong task.
    made.push_back(manualSession(tasks[i % 3], wallTime(std::chrono::minutes(i)),
                                 wallTime(std::chrono::minutes(i + 1 + i % 4))));
  }
  // Every fourth session moves to the next task. The entries in made are not updated and keep the
  // original task.
  for (int i = 0; i < 30; i += 4) {
    mustSucceed(repo.UpdateWorkSession(made[i].ID, WorkSession{.TaskID = tasks[(i + 1) % 3].ID,
                                                               .StartTime = made[i].StartTime,
                                                               .EndTime = made[i].EndTime}));
  }
  for (int i = 1; i < 30; i += 5) mustSucceed(repo.DeleteWorkSession(made[i].ID));
  // One timer at a time: each reopened session but the last is closed
  // again, at its old end, before the next one reopens.
  const WorkSession* reopened = nullptr;
  // This reopens sessions 3, 10, 17 and 24, none of which was deleted above. Number 24 had also
  // been moved, and made[24] still holds its original task, so reopening it moves it back. It
  // stays open to the end.
  for (int i = 3; i < 30; i += 7) {
    if (reopened != nullptr) {
      mustSucceed(repo.UpdateWorkSession(reopened->ID, WorkSession{.TaskID = reopened->TaskID,
                                                                   .StartTime = reopened->StartTime,
                                                                   .EndTime = reopened->EndTime}));
    }
    mustSucceed(repo.UpdateWorkSession(made[i].ID, WorkSession{.TaskID = made[i].TaskID,
                                                               .StartTime = made[i].StartTime}));
    // The pointer stays valid because nothing is added to made after the first loop.
    reopened = &made[i];
  }

  std::map<int64_t, double> byTask;
  double all = 0;
  for (const WorkSession& s : listed()) {
    // Session 24 is still open and must be left out, as the store leaves it out of its totals.
    if (!s.EndTime) continue;
    byTask[s.TaskID] += s.DurationMinutes;
    all += s.DurationMinutes;
  }
  // Whole minutes only, so the order of summation cannot matter.
  for (const Task& t : must(repo.TasksByAssignment(build.ID))) {
    SCOPED_TRACE(t.Name);
    // The totals on the task list and the single lookup are both checked against the same sum. A
    // task without closed sessions gets 0, because the map creates a missing entry with that
    // value.
    EXPECT_EQ(t.TotalMinutes, byTask[t.ID]);
    EXPECT_EQ(minutes(t), byTask[t.ID]);
  }
  EXPECT_EQ(hours(), all / 60);
}

INSTANTIATE_STORE_TEST_SUITE_P(StoreSessionTest);
INSTANTIATE_STORE_TEST_SUITE_P(StoreSessionListTest);

// Only the memory store keeps the steady readings of the times it is given;
// times read back from a file carry none.
using MemorySessionOrderTest = StoreSessionListTest;

TEST_P(MemorySessionOrderTest, SteadyReadingsOrderTimedSessionsAcrossAWallStep) {
  const auto w0 = wallTime(0s).wall();
  // The second began ten minutes after the first, though the wall clock had
  // been set back an hour in between.
  WorkSession first = manualSession(design, timed(w0, 1000s), timed(w0, 1060s));
  WorkSession second = manualSession(design, timed(w0 - 1h, 1600s), timed(w0 - 1h, 1660s));
  std::vector<WorkSession> all = listed();
  ASSERT_EQ(all.size(), 2u);
  // By wall time the second session starts an hour earlier and would come last. The steady
  // readings, 1600s against 1000s, put it first.
  EXPECT_EQ(all[0].ID, second.ID);
  EXPECT_EQ(all[1].ID, first.ID);
}

// TEST_P names its suite after the alias, so this runs only the test above on the memory store and
// does not repeat the list tests.
INSTANTIATE_MEMORY_TEST_SUITE_P(MemorySessionOrderTest);

// The same two sessions from a file: their wall-clock starts order them.
using SqliteSessionOrderTest = StoreSessionListTest;

TEST_P(SqliteSessionOrderTest, TimesReadBackOrderOnTheWallClock) {
  const auto w0 = wallTime(0s).wall();
  WorkSession first = manualSession(design, timed(w0, 1000s), timed(w0, 1060s));
  WorkSession second = manualSession(design, timed(w0 - 1h, 1600s), timed(w0 - 1h, 1660s));
  // Both clocks agree on 60 seconds within each session, so the lengths are the same as in the
  // memory store and only the order differs.
  EXPECT_EQ(first.DurationMinutes, 1);
  EXPECT_EQ(second.DurationMinutes, 1);
  std::vector<WorkSession> all = listed();
  ASSERT_EQ(all.size(), 2u);
  // Without steady readings w0 is later than w0 - 1h, so the first session is the newest, the
  // reverse of the memory store's order.
  EXPECT_EQ(all[0].ID, first.ID);
  EXPECT_EQ(all[1].ID, second.ID);
  EXPECT_FALSE(all[0].StartTime.hasSteady());
}

INSTANTIATE_SQLITE_TEST_SUITE_P(SqliteSessionOrderTest);

}  // namespace
}  // namespace brindlow::repository
