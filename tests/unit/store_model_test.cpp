// Each store's session order and totals against a plain model: every
// session kept as a copy, lists sorted and totals summed from scratch on each
// read. Random changes (timer, typed sessions, edits that move start, end and
// task, deletes, a whole assignment deleted) with starts that carry steady
// readings taken a few nanoseconds apart, or across wall-clock steps. The
// memory store keeps those readings and orders on them; the SQLite store
// keeps wall-clock instants, so its model keeps only those too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "store_fixture.h"

namespace brindlow::repository {
namespace {

// How the starts of typed sessions are made.
enum class Starts {
  WallOnly,        // typed into a form: no steady reading
  SteadyJitter,    // wall and steady read a few hundred nanoseconds apart
  SteadyAndSteps,  // and the wall clock set back or on by hours between some
};

struct Model {
  std::map<int64_t, WorkSession> sessions;

  std::vector<int64_t> newestFirst(int64_t assignmentID) const {
    std::vector<const WorkSession*> listed;
    for (const auto& [id, s] : sessions) {
      if (s.AssignmentID == assignmentID) listed.push_back(&s);
    }
    std::stable_sort(listed.begin(), listed.end(), [](const WorkSession* a, const WorkSession* b) {
      return a->StartTime.after(b->StartTime);
    });
    std::vector<int64_t> ids;
    for (const WorkSession* s : listed) ids.push_back(s->ID);
    return ids;
  }
  // True when the sort above is the only order the start times allow: every
  // earlier entry is after every later one. After wall-clock steps a mix of
  // timed and typed starts can order in a circle, and then no order is right.
  bool strictlyOrdered(const std::vector<int64_t>& ids) const {
    for (size_t i = 0; i < ids.size(); ++i) {
      for (size_t j = i + 1; j < ids.size(); ++j) {
        if (!sessions.at(ids[i]).StartTime.after(sessions.at(ids[j]).StartTime)) return false;
      }
    }
    return true;
  }
  // The open sessions, earliest wall-clock start first, equal starts by ID:
  // the order OpenWorkSessions gives.
  std::vector<int64_t> openEarliestFirst(int64_t except = 0) const {
    std::vector<const WorkSession*> open;
    for (const auto& [id, s] : sessions) {
      if (!s.EndTime && id != except) open.push_back(&s);
    }
    std::stable_sort(open.begin(), open.end(), [](const WorkSession* a, const WorkSession* b) {
      return a->StartTime.wall() < b->StartTime.wall();
    });
    std::vector<int64_t> ids;
    for (const WorkSession* s : open) ids.push_back(s->ID);
    return ids;
  }
  // The refusal of a timer started, or a session reopened, while another runs.
  std::string refusalWhileOpen(int64_t except = 0) const {
    const std::vector<int64_t> open = openEarliestFirst(except);
    return open.empty() ? "" : timerRunningError(sessions.at(open.front()).TaskDescription).text();
  }
  double minutesOfTask(int64_t taskID) const {
    double sum = 0;
    for (const auto& [id, s] : sessions) {
      if (s.TaskID == taskID && s.EndTime) sum += s.DurationMinutes;
    }
    return sum;
  }
  double minutesOfAssignment(int64_t assignmentID) const {
    double sum = 0;
    for (const auto& [id, s] : sessions) {
      if (s.AssignmentID == assignmentID && s.EndTime) sum += s.DurationMinutes;
    }
    return sum;
  }
};

class StoreModelTest : public StoreTestOf<std::tuple<StoreKind, Starts>> {
 protected:
  Starts starts() const { return std::get<1>(GetParam()); }
  // A session as the store keeps it.
  WorkSession asStored(WorkSession s) const {
    if (kind() == StoreKind::Memory) return s;
    s.StartTime = Time(s.StartTime.wall());
    if (s.EndTime) s.EndTime = Time(s.EndTime->wall());
    return s;
  }

  std::mt19937_64 random{20261220};
  std::chrono::nanoseconds lastWall{0};
  Model model;

  int64_t pick(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(random); }

  // A start no other session has, on the wall clock and on the steady one:
  // half a second off the timer's whole seconds, and with a steady reading
  // as the store's clock would have taken it, give or take. With jitter, some
  // follow the one before by less than the jitter, so that the wall and the
  // steady order disagree.
  Time newStart() {
    if (starts() != Starts::WallOnly && pick(0, 3) == 0) {
      lastWall += std::chrono::nanoseconds(pick(1, 500));
    } else {
      lastWall += std::chrono::seconds(pick(1, 600));
    }
    const auto wall = startOfTest().wall() + std::chrono::milliseconds(500) + lastWall;
    if (starts() == Starts::WallOnly || pick(0, 3) == 0) return Time(wall);
    const Time now = clock.now();
    std::chrono::nanoseconds offset = now.wall().time_since_epoch() - now.steady()->time_since_epoch();
    offset += std::chrono::nanoseconds(pick(0, 900));
    if (starts() == Starts::SteadyAndSteps && pick(0, 4) == 0) offset += std::chrono::hours(pick(-3, 3));
    return Time(wall, Time::SteadyClock::time_point(wall.time_since_epoch() - offset));
  }
  std::optional<Time> endAfter(const Time& start) {
    return Time(start.wall() + std::chrono::seconds(pick(1, 7200)) + std::chrono::nanoseconds(pick(0, 999)));
  }

  void remember(int64_t id) {
    for (int64_t a : assignmentIDs) {
      for (const WorkSession& s : must(repo.WorkSessionsByAssignment(a, 0))) {
        if (s.ID == id) model.sessions[id] = s;
      }
    }
  }

  void expectAgreement(const std::vector<Task>& tasks) {
    std::vector<int64_t> open;
    for (const WorkSession& s : must(repo.OpenWorkSessions())) open.push_back(s.ID);
    EXPECT_EQ(open, model.openEarliestFirst());
    for (int64_t a : assignmentIDs) {
      const std::vector<int64_t> expected = model.newestFirst(a);
      const bool ordered = model.strictlyOrdered(expected);
      for (int64_t limit : {0, 1, 5, 20}) {
        std::vector<int64_t> got;
        for (const WorkSession& s : must(repo.WorkSessionsByAssignment(a, limit))) {
          got.push_back(s.ID);
          EXPECT_EQ(s.DurationMinutes, model.sessions.at(s.ID).DurationMinutes);
        }
        const size_t count = limit > 0 ? std::min<size_t>(limit, expected.size()) : expected.size();
        if (ordered) {
          EXPECT_EQ(got, std::vector<int64_t>(expected.begin(), expected.begin() + count)) << "limit " << limit;
        } else {
          std::vector<int64_t> sorted = got;
          std::sort(sorted.begin(), sorted.end());
          EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "limit " << limit;
          EXPECT_EQ(got.size(), count) << "limit " << limit;
        }
      }
      const double hours = must(repo.TotalHoursForAssignment(a));
      EXPECT_NEAR(hours, model.minutesOfAssignment(a) / 60, 1e-9 * (1 + hours));
    }
    for (const Task& t : tasks) {
      const double minutes = must(repo.TotalMinutesForTask(t.ID));
      EXPECT_NEAR(minutes, model.minutesOfTask(t.ID), 1e-9 * (1 + minutes));
    }
  }

  std::vector<int64_t> assignmentIDs;
};

TEST_P(StoreModelTest, ListsAndTotalsMatchAPlainScanThroughRandomChanges) {
  const int64_t companyID = company().ID;
  const Assignment kept = assignment(companyID, "Kept");
  const Assignment doomed = assignment(companyID, "Doomed");
  assignmentIDs = {kept.ID, doomed.ID};
  std::vector<Task> tasks;
  for (int i = 0; i < 4; ++i) tasks.push_back(task(kept.ID, "Kept " + std::to_string(i)));
  // The doomed assignment's sessions are moved onto the kept assignment's
  // tasks, so that it can be deleted with its sessions in it.
  const Task doomedTask = task(doomed.ID, "Doomed");

  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    const Task& t = tasks[static_cast<size_t>(pick(0, 3))];
    std::vector<int64_t> ids;
    for (const auto& [id, s] : model.sessions) ids.push_back(id);
    const int64_t someID = ids.empty() ? 0 : ids[static_cast<size_t>(pick(0, static_cast<int64_t>(ids.size()) - 1))];
    switch (pick(0, 6)) {
      case 0: {  // the timer: start now, stop a while later; refused while one runs
        clock.advance(std::chrono::seconds(pick(1, 900)));
        if (const std::string refusal = model.refusalWhileOpen(); !refusal.empty()) {
          Result<WorkSession> refused = repo.InsertWorkSession(
              WorkSession{.AssignmentID = t.AssignmentID, .TaskID = t.ID, .TaskDescription = label(t)});
          EXPECT_EQ(refused.ok() ? "" : refused.error().text(), refusal);
          break;
        }
        const WorkSession s = openSession(t);
        model.sessions[s.ID] = asStored(s);
        if (pick(0, 1) == 0) {
          clock.advance(std::chrono::seconds(pick(1, 900)));
          mustSucceed(repo.StopWorkSession(s.ID));
          remember(s.ID);
        }
        break;
      }
      case 1:
      case 2: {  // typed by hand, under either assignment
        const Task& on = pick(0, 3) == 0 ? doomedTask : t;
        const Time start = newStart();
        const WorkSession s = manualSession(on, start, *endAfter(start));
        model.sessions[s.ID] = asStored(s);
        break;
      }
      case 3:
      case 4: {  // edited: new task, new start, closed or open again
        if (someID == 0) break;
        const Time start = newStart();
        const std::optional<Time> end = pick(0, 4) == 0 ? std::nullopt : endAfter(start);
        const std::string refusal = model.refusalWhileOpen(someID);
        if (!end && model.sessions.at(someID).EndTime && !refusal.empty()) {
          EXPECT_EQ(repo.UpdateWorkSession(someID, WorkSession{.TaskID = t.ID, .TaskDescription = label(t),
                                                               .StartTime = start})
                        .text(),
                    refusal);
          break;
        }
        mustSucceed(repo.UpdateWorkSession(someID, WorkSession{.TaskID = t.ID, .TaskDescription = label(t),
                                                                .StartTime = start, .EndTime = end}));
        remember(someID);
        break;
      }
      case 5:
        if (someID == 0) break;
        mustSucceed(repo.DeleteWorkSession(someID));
        model.sessions.erase(someID);
        break;
      case 6:
        if (someID != 0) mustSucceed(repo.StopWorkSession(someID));
        if (someID != 0) remember(someID);
        break;
    }
    expectAgreement(tasks);
    if (::testing::Test::HasFailure()) return;
  }

  // The doomed assignment goes with its sessions; the kept tasks that some
  // of them had moved to lose their minutes.
  for (auto& [id, s] : model.sessions) {
    if (s.AssignmentID == doomed.ID) {
      mustSucceed(repo.UpdateWorkSession(id, WorkSession{.TaskID = tasks[0].ID, .StartTime = s.StartTime,
                                                         .EndTime = s.EndTime}));
    }
  }
  for (auto& [id, s] : model.sessions) remember(id);
  mustSucceed(repo.DeleteTask(doomedTask.ID));
  mustSucceed(repo.DeleteAssignment(doomed.ID));
  std::erase_if(model.sessions, [&](const auto& entry) { return entry.second.AssignmentID == doomed.ID; });
  assignmentIDs = {kept.ID};
  expectAgreement(tasks);
}

std::string startsName(Starts starts) {
  switch (starts) {
    case Starts::WallOnly: return "WallOnly";
    case Starts::SteadyJitter: return "SteadyJitter";
    case Starts::SteadyAndSteps: return "SteadyAndSteps";
  }
  return std::string();
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreModelTest,
                         ::testing::Combine(::testing::Values(StoreKind::Memory, StoreKind::Sqlite),
                                            ::testing::Values(Starts::WallOnly, Starts::SteadyJitter,
                                                              Starts::SteadyAndSteps)),
                         [](const auto& info) {
                           return storeKindName(std::get<0>(info.param)) + "_" +
                                  startsName(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace brindlow::repository
