// A store on a hand-moved clock, with helpers that insert records and fail
// the test when the insertion fails.
#pragma once

// Records are built with designated initializers that name only the fields a
// test cares about; the rest have defaults. GCC 12 warns about each left-out
// field all the same.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "clock.h"
#include "repository/memory.h"

namespace brindlow::repository {

using namespace std::chrono_literals;

// 2025-03-05 09:00:00 UTC.
inline Time startOfTest() { return Time(Time::WallClock::from_time_t(1'741'165'200)); }

// A time on the wall clock only, as a time typed into a form is.
inline Time wallTime(std::chrono::seconds sinceStart) {
  return Time(startOfTest().wall() + sinceStart);
}

// Noon of 5 March 2025 in the local zone, for invoice dates.
inline Time march5() { return fromLocal(2025, 3, 5, 12, 0, 0); }

template <class T>
T must(Result<T> r) {
  EXPECT_TRUE(r.ok()) << r.error().text();
  return std::move(r).value();
}

inline void mustSucceed(Error err) { EXPECT_FALSE(err) << err.text(); }

class MemoryStoreTest : public ::testing::Test {
 protected:
  ManualClock clock{startOfTest()};
  std::unique_ptr<MemoryRepository> store = NewMemoryRepository(clock);
  Repository& repo = *store;

  Company company(std::string name = "Acme") {
    return must(repo.InsertCompany(Company{.Name = std::move(name)}));
  }
  Assignment assignment(int64_t companyID, std::string name = "Build", std::string status = "") {
    return must(repo.InsertAssignment(
        Assignment{.CompanyID = companyID, .Name = std::move(name), .Status = std::move(status)}));
  }
  Task task(int64_t assignmentID, std::string name = "Design") {
    return must(repo.InsertTask(Task{.AssignmentID = assignmentID, .Name = std::move(name)}));
  }
  // A timed session of the task, started now.
  WorkSession openSession(const Task& t) {
    return must(repo.InsertWorkSession(WorkSession{
        .AssignmentID = t.AssignmentID, .TaskID = t.ID, .TaskDescription = label(t)}));
  }
  // A session entered by hand, listed under the task's assignment.
  WorkSession manualSession(const Task& t, Time start, Time end) {
    return must(repo.InsertManualWorkSession(WorkSession{.AssignmentID = t.AssignmentID,
                                                         .TaskID = t.ID,
                                                         .TaskDescription = label(t),
                                                         .StartTime = start,
                                                         .EndTime = end}));
  }
  static std::string label(const Task& t) { return std::to_string(t.Number) + " - " + t.Name; }
};

}  // namespace brindlow::repository
