// One timer in the whole program: the store refuses a second open session
// in the same atomic step as the insert (also when threads race for it),
// closes a forgotten timer at a given end within its bounds, lists the open
// sessions through an index, and keeps what a file from before the rule
// holds: several open sessions, which block every start until all stop.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gate.h"
#include "sqlite_test_support.h"
#include "store_fixture.h"

namespace brindlow::repository {
namespace {

class StoreTimerTest : public StoreTest {
 protected:
  Company acme = company("Acme");
  Assignment build = assignment(acme.ID, "Build");
  Assignment run = assignment(acme.ID, "Run");
  Task design = task(build.ID, "Design");
  Task support = task(run.ID, "Support");

  Result<WorkSession> start(const Task& t) {
    return repo.InsertWorkSession(
        WorkSession{.AssignmentID = t.AssignmentID, .TaskID = t.ID, .TaskDescription = label(t)});
  }
  std::vector<int64_t> openIDs() {
    std::vector<int64_t> ids;
    for (const WorkSession& s : must(repo.OpenWorkSessions())) ids.push_back(s.ID);
    return ids;
  }
  std::vector<WorkSession> listed(const Assignment& a) { return must(repo.WorkSessionsByAssignment(a.ID, 0)); }
};

TEST_P(StoreTimerTest, SecondStartIsRefusedOnAnyAssignmentUntilTheFirstStops) {
  const WorkSession running = must(start(design));
  clock.advance(1min);
  for (const Task* t : {&design, &support}) {
    SCOPED_TRACE(t->Name);
    Result<WorkSession> refused = start(*t);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), "A timer is already running on 1 - Design.");
  }
  EXPECT_EQ(openIDs(), std::vector<int64_t>{running.ID});
  EXPECT_TRUE(listed(run).empty());
  // A missing record is still reported as such, before the rule.
  EXPECT_EQ(repo.InsertWorkSession(WorkSession{.AssignmentID = 99, .TaskID = design.ID}).error(), ErrNotFound);

  mustSucceed(repo.StopWorkSession(running.ID));
  const WorkSession next = must(start(support));
  EXPECT_EQ(next.ID, running.ID + 1) << "the refusals took no identifier";
  EXPECT_EQ(openIDs(), std::vector<int64_t>{next.ID});
}

// An edit without an end keeps a running timer open or reopens a closed
// session; the reopening is a second timer while another runs.
TEST_P(StoreTimerTest, ReopeningIsRefusedWhileAnotherRuns) {
  const WorkSession typed = manualSession(support, wallTime(-2h), wallTime(-1h));
  const WorkSession running = must(start(design));

  EXPECT_EQ(repo.UpdateWorkSession(typed.ID, WorkSession{.TaskID = support.ID, .StartTime = wallTime(-2h)}).text(),
            "A timer is already running on 1 - Design.");
  EXPECT_TRUE(listed(run).front().EndTime) << "the refused edit changed nothing";
  // The running one's own start and task can be corrected; it stays open.
  mustSucceed(repo.UpdateWorkSession(
      running.ID, WorkSession{.TaskID = design.ID, .TaskDescription = "1 - Design", .StartTime = wallTime(-30min)}));
  EXPECT_EQ(openIDs(), std::vector<int64_t>{running.ID});
  EXPECT_EQ(must(repo.OpenWorkSessions()).front().StartTime.wall(), wallTime(-30min).wall());

  mustSucceed(repo.StopWorkSession(running.ID));
  mustSucceed(repo.UpdateWorkSession(typed.ID, WorkSession{.TaskID = support.ID, .StartTime = wallTime(-2h)}));
  EXPECT_EQ(openIDs(), std::vector<int64_t>{typed.ID});
}

TEST_P(StoreTimerTest, CloseAtAnEndWithinItsBounds) {
  struct Case {
    const char* name;
    std::chrono::minutes endAfterStart;  // the timer started 11 h before now
    Error error;
    double minutes;
  };
  const Case kCases[] = {
      {"at the start", 0min, Error(), 0},
      {"in between", 8h + 30min, Error(), 510},
      {"now", 11h, Error(), 660},
      {"a minute before the start", -1min, ErrEndBeforeStart, 0},
      {"a minute after now", 11h + 1min, ErrEndInFuture, 0},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    const WorkSession s = must(start(design));
    const Time started = clock.now();
    clock.advance(11h);
    const Time end(started.wall() + k.endAfterStart);  // typed: wall clock only
    Result<CloseOutcome> closed = repo.CloseWorkSession(s.ID, end);
    if (k.error) {
      ASSERT_FALSE(closed.ok());
      EXPECT_EQ(closed.error(), k.error);
      EXPECT_EQ(openIDs(), std::vector<int64_t>{s.ID}) << "a refused end leaves the timer running";
      ASSERT_EQ(must(repo.CloseWorkSession(s.ID, std::nullopt)), CloseOutcome::Closed);
      continue;
    }
    ASSERT_TRUE(closed.ok()) << closed.error().text();
    EXPECT_EQ(closed.value(), CloseOutcome::Closed);
    const WorkSession stored = listed(build).front();
    ASSERT_TRUE(stored.EndTime);
    EXPECT_EQ(stored.EndTime->wall(), end.wall());
    EXPECT_EQ(stored.DurationMinutes, k.minutes);
    EXPECT_TRUE(openIDs().empty());
  }
}

TEST_P(StoreTimerTest, ClosingAClosedSessionChangesNothingAndSaysSo) {
  const WorkSession s = must(start(design));
  clock.advance(90min);
  EXPECT_EQ(must(repo.CloseWorkSession(s.ID, std::nullopt)), CloseOutcome::Closed);
  const WorkSession before = listed(build).front();
  clock.advance(1h);
  for (std::optional<Time> end : {std::optional<Time>(), std::optional<Time>(wallTime(10min))}) {
    EXPECT_EQ(must(repo.CloseWorkSession(s.ID, end)), CloseOutcome::AlreadyClosed);
  }
  const WorkSession after = listed(build).front();
  EXPECT_EQ(after.EndTime->wall(), before.EndTime->wall());
  EXPECT_EQ(after.DurationMinutes, 90);
  EXPECT_EQ(must(repo.TotalHoursForAssignment(build.ID)), 1.5);
  EXPECT_EQ(repo.CloseWorkSession(s.ID + 1, std::nullopt).error(), ErrUpdateFailed);
}

TEST_P(StoreTimerTest, OpenSessionsLeaveTheListWithTheirSessionOrAssignment) {
  const WorkSession first = must(start(design));
  mustSucceed(repo.DeleteWorkSession(first.ID));
  EXPECT_TRUE(openIDs().empty());
  const WorkSession second = must(start(support));
  EXPECT_EQ(openIDs(), std::vector<int64_t>{second.ID});
  mustSucceed(repo.UpdateWorkSession(second.ID, WorkSession{.TaskID = support.ID,
                                                            .StartTime = wallTime(0s),
                                                            .EndTime = wallTime(1h)}));
  EXPECT_TRUE(openIDs().empty()) << "an edit with an end closes it";
  // A session listed under an assignment without tasks goes with it.
  const Assignment loose = assignment(acme.ID, "Loose");
  const WorkSession third = must(repo.InsertWorkSession(
      WorkSession{.AssignmentID = loose.ID, .TaskID = design.ID, .TaskDescription = label(design)}));
  EXPECT_EQ(openIDs(), std::vector<int64_t>{third.ID});
  mustSucceed(repo.DeleteAssignment(loose.ID));
  EXPECT_TRUE(openIDs().empty());
  EXPECT_TRUE(start(design).ok());
}

// Fifty requests to start at once, on two assignments: exactly one opens.
TEST_P(StoreTimerTest, OfManyStartsAtOnceExactlyOneOpens) {
  constexpr int kStarts = 50;
  testing::Gate gate;
  std::atomic<int> opened{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kStarts; ++i) {
    threads.emplace_back([&, i] {
      gate.pass();
      Result<WorkSession> r = start(i % 2 == 0 ? design : support);
      if (r.ok()) {
        opened.fetch_add(1);
      } else if (r.error().text().starts_with("A timer is already running on ")) {
        refused.fetch_add(1);
      }
    });
  }
  gate.waitForEntered(kStarts);
  gate.open();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(opened.load(), 1);
  EXPECT_EQ(refused.load(), kStarts - 1);
  EXPECT_EQ(openIDs().size(), 1u);
  EXPECT_EQ(listed(build).size() + listed(run).size(), 1u);
}

INSTANTIATE_STORE_TEST_SUITE_P(StoreTimerTest);

// A file written before the one-timer rule may hold several open sessions.
// They stay as they are: listed earliest first, each can be stopped or
// edited, and no new timer starts until all of them are stopped.
TEST(SqliteLegacyTimersTest, SeveralOpenSessionsStayAndBlockEveryStart) {
  TempDir dir;
  ManualClock clock{startOfTest()};
  const auto path = dir.path() / "store.db";
  auto store = openMigrated(path, clock);
  ASSERT_NE(store, nullptr);
  Repository& repo = *store;
  const Company acme = must(repo.InsertCompany(Company{.Name = "Acme"}));
  const Assignment build = must(repo.InsertAssignment(Assignment{.CompanyID = acme.ID, .Name = "Build"}));
  const Task design = must(repo.InsertTask(Task{.AssignmentID = build.ID, .Name = "Design"}));
  const Task code = must(repo.InsertTask(Task{.AssignmentID = build.ID, .Name = "Code"}));
  {
    // Later start first in the file, so the order is the store's own.
    OtherConnection other(path);
    const std::string sql = fmt::format(
        "INSERT INTO work_sessions (assignment_id, task_id, task_description, start_ns, end_ns, duration_minutes)"
        " VALUES ({0}, {2}, '2 - Code', {3}, NULL, 0), ({0}, {1}, '1 - Design', {4}, NULL, 0)",
        build.ID, design.ID, code.ID, (startOfTest().wall() - 1h).time_since_epoch().count(),
        (startOfTest().wall() - 3h).time_since_epoch().count());
    other.exec(sql.c_str());
  }
  std::vector<WorkSession> open = must(repo.OpenWorkSessions());
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0].TaskDescription, "1 - Design");
  EXPECT_EQ(open[1].TaskDescription, "2 - Code");

  const auto startDesign = [&] {
    return repo.InsertWorkSession(WorkSession{.AssignmentID = build.ID, .TaskID = design.ID, .TaskDescription = "1 - Design"});
  };
  EXPECT_EQ(startDesign().error().text(), "A timer is already running on 1 - Design.");
  // Either can be edited and stay open.
  mustSucceed(repo.UpdateWorkSession(open[1].ID, WorkSession{.TaskID = code.ID,
                                                             .TaskDescription = "2 - Code",
                                                             .StartTime = Time(startOfTest().wall() - 2h)}));
  EXPECT_EQ(must(repo.CloseWorkSession(open[0].ID, std::nullopt)), CloseOutcome::Closed);
  EXPECT_EQ(startDesign().error().text(), "A timer is already running on 2 - Code.");
  EXPECT_EQ(must(repo.CloseWorkSession(open[1].ID, Time(startOfTest().wall() - 1h))), CloseOutcome::Closed);
  EXPECT_TRUE(must(repo.OpenWorkSessions()).empty());
  EXPECT_TRUE(startDesign().ok());
}

}  // namespace
}  // namespace brindlow::repository
