// The store contract's fixture: each test runs once over the memory store
// and once over the SQLite store (on a fresh temporary file), on a
// hand-moved clock, with helpers that insert records and fail the test when
// the insertion fails.
//
//   using StoreThingTest = StoreTest;
//   TEST_P(StoreThingTest, Works) { company("Acme"); ... }
//   INSTANTIATE_STORE_TEST_SUITE_P(StoreThingTest);
#pragma once

// Records are built with designated initializers that name only the fields a
// test cares about; the rest have defaults. GCC 12 warns about each left-out
// field all the same.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>

#include "clock.h"
#include "repository/repository.h"

namespace brindlow::repository {

using namespace std::chrono_literals;

enum class StoreKind { Memory, Sqlite };
std::string storeKindName(StoreKind kind);
// So that a failing test names its store.
inline void PrintTo(StoreKind kind, std::ostream* os) { *os << storeKindName(kind); }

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
  // A failed step gives the zero record, so the test goes on to fail
  // where it looks, instead of stopping at value()'s assertion.
  return std::move(r).value_or(T{});
}

inline void mustSucceed(Error err) { EXPECT_FALSE(err) << err.text(); }

// A folder of its own under the system's temporary folder, removed with
// everything in it at the end.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A new, empty store of one kind; the SQLite one in a new file, migrated.
// Throws when the store cannot be made, which fails the test.
class StoreUnderTest {
 public:
  StoreUnderTest(StoreKind kind, const Clock& clock);
  StoreUnderTest(const StoreUnderTest&) = delete;
  StoreUnderTest& operator=(const StoreUnderTest&) = delete;
  ~StoreUnderTest();

  Repository& repo() { return *store_; }
  // Null for a store that cannot be emptied.
  Resetter* resetter() { return dynamic_cast<Resetter*>(store_.get()); }

 private:
  std::unique_ptr<TempDir> dir_;  // declared first: it goes after the store
  std::unique_ptr<Repository> store_;
};

// Param is a StoreKind, or a tuple whose first element is one.
template <class Param>
class StoreTestOf : public ::testing::TestWithParam<Param> {
 protected:
  static StoreKind kindOf(StoreKind kind) { return kind; }
  template <class... Rest>
  static StoreKind kindOf(const std::tuple<StoreKind, Rest...>& param) {
    return std::get<0>(param);
  }
  StoreKind kind() const { return kindOf(this->GetParam()); }

  ManualClock clock{startOfTest()};
  StoreUnderTest under{kindOf(this->GetParam()), clock};
  Repository& repo = under.repo();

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

using StoreTest = StoreTestOf<StoreKind>;

// Every test of the suite over both stores, named .../Memory and .../Sqlite.
#define INSTANTIATE_STORE_TEST_SUITE_P(suite)                                           \
  INSTANTIATE_TEST_SUITE_P(Stores, suite,                                               \
                           ::testing::Values(StoreKind::Memory, StoreKind::Sqlite),     \
                           [](const auto& info) { return storeKindName(info.param); })

// For what only the memory store has (Reset, steady readings kept).
#define INSTANTIATE_MEMORY_TEST_SUITE_P(suite)                                                   \
  INSTANTIATE_TEST_SUITE_P(MemoryOnly, suite, ::testing::Values(StoreKind::Memory),              \
                           [](const auto& info) { return storeKindName(info.param); })

// For what only the SQLite store does.
#define INSTANTIATE_SQLITE_TEST_SUITE_P(suite)                                                   \
  INSTANTIATE_TEST_SUITE_P(SqliteOnly, suite, ::testing::Values(StoreKind::Sqlite),              \
                           [](const auto& info) { return storeKindName(info.param); })

}  // namespace brindlow::repository
