// Many threads working on one store while, in a store that can be emptied,
// another thread empties it again and again; afterwards every record still
// hangs together. Run under ThreadSanitizer by the tsan build.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <latch>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "store_fixture.h"

namespace brindlow::repository {
namespace {

constexpr int kWorkers = 8;
constexpr int kRounds = 150;
constexpr int kResets = 150;
// Rounds each worker runs once the resets are over, so that the final check
// has records to look at.
constexpr int kLastRounds = 10;
// No kind gets more than three insertions per worker round, so no stored
// identifier is above this.
constexpr int64_t kHighestID = int64_t{kWorkers} * (kRounds + kLastRounds) * 3;

// One worker round: build a small tree and use it as the screens do. Any step
// may fail because a reset came in between; the round then goes on or ends.
void workRound(Repository& repo, ManualClock& clock, int worker, int round) {
  clock.advance(1s);
  const std::string name = "w" + std::to_string(worker) + "r" + std::to_string(round);
  Company c = repo.InsertCompany(Company{.Name = name}).value();
  Result<Assignment> a = repo.InsertAssignment(Assignment{.CompanyID = c.ID, .Name = name});
  if (!a.ok()) return;
  const int64_t aid = a.value().ID;
  Result<Task> first = repo.InsertTask(Task{.AssignmentID = aid, .Name = "first"});
  Result<Task> second = repo.InsertTask(Task{.AssignmentID = aid, .Name = "second"});
  if (!first.ok() || !second.ok()) return;
  const Task& t = first.value();

  Result<WorkSession> timer = repo.InsertWorkSession(
      WorkSession{.AssignmentID = aid, .TaskID = t.ID, .TaskDescription = "1 - first"});
  (void)repo.InsertManualWorkSession(WorkSession{.AssignmentID = aid,
                                                 .TaskID = t.ID,
                                                 .StartTime = clock.now(),
                                                 .EndTime = clock.now().add(90s)});
  (void)repo.WorkSessionsByAssignment(aid, 20);
  (void)repo.TasksByAssignment(aid);
  (void)repo.TotalHoursForAssignment(aid);
  clock.advance(1s);
  if (timer.ok()) (void)repo.StopWorkSession(timer.value().ID);

  switch (round % 5) {
    case 0:
      if (timer.ok()) {
        (void)repo.UpdateWorkSession(timer.value().ID,
                                     WorkSession{.TaskID = second.value().ID,
                                                 .StartTime = clock.now().add(-1min),
                                                 .EndTime = clock.now()});
      }
      break;
    case 1:
      if (timer.ok()) (void)repo.DeleteWorkSession(timer.value().ID);
      (void)repo.DeleteTask(second.value().ID);
      break;
    case 2:
      (void)repo.UpdateTask(t.ID, "renamed");
      (void)repo.UpdateCompany(c.ID, Company{.Name = name + " Ltd"});
      // The whole-store lists grow with every round; once in a while is enough.
      if (round % 25 == 2) {
        (void)repo.AllCompanies();
        (void)repo.AllActiveAssignments();
      }
      break;
    case 3: {
      Result<std::string> number = repo.NextInvoiceNumber(clock.now());
      (void)repo.InsertInvoice(Invoice{.AssignmentID = aid, .InvoiceNumber = number.value()});
      break;
    }
    case 4:
      (void)repo.DeleteAssignment(aid);  // refused while tasks name it
      (void)repo.DeleteCompany(c.ID);
      break;
  }
  // Low identifiers are taken again after every reset, so threads meet on
  // the same records here.
  const int64_t shared = round % 8 + 1;
  (void)repo.WorkSessionsByAssignment(shared, 20);
  (void)repo.TotalHoursForAssignment(shared);
  (void)repo.TasksByAssignment(shared);
  (void)repo.StopWorkSession(shared + worker);
  (void)repo.UpdateTask(shared, "shared");
  (void)repo.AssignmentsByCompany(c.ID);
  (void)repo.TotalMinutesForTask(t.ID);
  (void)repo.GetTaskByID(t.ID);
}

// Checks the invariants of the store through its interface, scanning every
// identifier that can be in use.
void expectConsistent(Repository& repo) {
  std::map<int64_t, Assignment> assignments;
  for (int64_t id = 1; id <= kHighestID; ++id) {
    if (Result<Assignment> a = repo.GetAssignmentByID(id); a.ok()) {
      ASSERT_EQ(a.value().ID, id);
      Result<Company> c = repo.GetCompanyByID(a.value().CompanyID);
      ASSERT_TRUE(c.ok()) << "assignment " << id << " names a missing company";
      EXPECT_EQ(a.value().CompanyName, c.value().Name);
      assignments.emplace(id, a.value());
    }
  }
  std::map<int64_t, std::set<int64_t>> taskIDsByAssignment;
  for (int64_t id = 1; id <= kHighestID; ++id) {
    if (Result<Task> t = repo.GetTaskByID(id); t.ok()) {
      ASSERT_EQ(t.value().ID, id);
      ASSERT_TRUE(assignments.contains(t.value().AssignmentID)) << "task " << id << " names a missing assignment";
      taskIDsByAssignment[t.value().AssignmentID].insert(id);
    }
  }
  for (const auto& [aid, ids] : taskIDsByAssignment) {
    std::set<int64_t> listed;
    int64_t previousNumber = 0;
    for (const Task& t : repo.TasksByAssignment(aid).value()) {
      EXPECT_GT(t.Number, previousNumber) << "task numbers of assignment " << aid << " repeat";
      previousNumber = t.Number;
      listed.insert(t.ID);
    }
    EXPECT_EQ(listed, ids);
  }

  std::set<int64_t> sessionIDs;
  std::map<int64_t, double> minutesByTask;
  for (int64_t aid = 1; aid <= kHighestID; ++aid) {
    std::vector<WorkSession> sessions = repo.WorkSessionsByAssignment(aid, 0).value();
    if (sessions.empty()) continue;
    ASSERT_TRUE(assignments.contains(aid)) << "sessions listed under missing assignment " << aid;
    double minutes = 0;
    for (const WorkSession& s : sessions) {
      EXPECT_EQ(s.AssignmentID, aid);
      EXPECT_TRUE(sessionIDs.insert(s.ID).second) << "session " << s.ID << " listed twice";
      ASSERT_TRUE(repo.GetTaskByID(s.TaskID).ok()) << "session " << s.ID << " names a missing task";
      if (s.EndTime) {
        minutes += s.DurationMinutes;
        minutesByTask[s.TaskID] += s.DurationMinutes;
      }
    }
    EXPECT_NEAR(repo.TotalHoursForAssignment(aid).value(), minutes / 60, 1e-9);
  }
  for (const auto& [taskID, minutes] : minutesByTask) {
    EXPECT_NEAR(repo.TotalMinutesForTask(taskID).value(), minutes, 1e-6);
  }
  for (const Assignment& a : repo.AllActiveAssignments().value()) {
    EXPECT_TRUE(assignments.contains(a.ID));
  }
}

class StoreConcurrencyTest : public ::testing::TestWithParam<StoreKind> {};

TEST_P(StoreConcurrencyTest, WorkAlongsideRepeatedResetsKeepsEveryInvariant) {
  ManualClock clock(startOfTest());
  StoreUnderTest under(GetParam(), clock);
  Repository& repo = under.repo();
  Resetter* resetter = under.resetter();

  // Resets are spread over the run by the workers' progress. The counter is
  // relaxed so that it orders nothing between the threads: any ordering of
  // the store's own data must come from the store's lock.
  std::atomic<int> roundsDone{0};
  constexpr int kRoundsPerReset = kWorkers * kRounds / kResets;
  std::latch go(kWorkers + 1);
  std::latch resetsDone(1);
  std::vector<std::thread> threads;
  for (int w = 0; w < kWorkers; ++w) {
    threads.emplace_back([&, w] {
      go.arrive_and_wait();
      for (int r = 0; r < kRounds; ++r) {
        workRound(repo, clock, w, r);
        roundsDone.fetch_add(1, std::memory_order_relaxed);
      }
      resetsDone.wait();
      for (int r = kRounds; r < kRounds + kLastRounds; ++r) workRound(repo, clock, w, r);
    });
  }
  threads.emplace_back([&] {
    go.arrive_and_wait();
    for (int i = 0; resetter != nullptr && i < kResets; ++i) {
      while (roundsDone.load(std::memory_order_relaxed) < i * kRoundsPerReset) std::this_thread::yield();
      resetter->Reset();
    }
    resetsDone.count_down();
  });
  for (std::thread& t : threads) t.join();

  expectConsistent(repo);
  EXPECT_GE(repo.AllCompanies().value().size(), size_t{kWorkers} * kLastRounds);

  if (resetter != nullptr) {
    resetter->Reset();
    EXPECT_EQ(repo.InsertCompany(Company{.Name = "after"}).value().ID, 1);
  }
}

INSTANTIATE_STORE_TEST_SUITE_P(StoreConcurrencyTest);

}  // namespace
}  // namespace brindlow::repository
