// The store calls behind the main screen and invoicing, over one assignment
// that holds 50 tasks and 10,000 sessions (and 2,000, the main-screen load
// test's size).
//
//   make bench-store
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "clock.h"
#include "repository/memory.h"

namespace brindlow::repository {
namespace {

constexpr int kTasks = 50;

struct Filled {
  ManualClock clock{Time(Time::WallClock::from_time_t(1'741'165'200))};
  std::unique_ptr<MemoryRepository> store = NewMemoryRepository(clock);
  int64_t assignmentID = 0;

  explicit Filled(int sessions) {
    Company c = store->InsertCompany(Company{.Name = "Acme"}).value();
    Assignment a = store->InsertAssignment(Assignment{.CompanyID = c.ID, .Name = "Build"}).value();
    assignmentID = a.ID;
    std::vector<Task> tasks;
    for (int i = 0; i < kTasks; ++i) {
      tasks.push_back(store->InsertTask(Task{.AssignmentID = a.ID, .Name = "Task " + std::to_string(i)}).value());
    }
    const Time base = clock.now();
    for (int i = 0; i < sessions; ++i) {
      const Task& t = tasks[static_cast<size_t>(i % kTasks)];
      // Start times a minute apart, out of insertion order; a quarter of an
      // hour each.
      const Time start = base.add(std::chrono::minutes((i * 7919) % sessions));
      (void)store->InsertManualWorkSession(WorkSession{.AssignmentID = a.ID,
                                                       .TaskID = t.ID,
                                                       .TaskDescription = std::to_string(t.Number) + " - " + t.Name,
                                                       .StartTime = start,
                                                       .EndTime = start.add(std::chrono::minutes(15))});
    }
  }
};

// One store per size, built on first use and kept for every benchmark.
Filled& filled(const benchmark::State& state) {
  static std::map<int64_t, std::unique_ptr<Filled>> stores;
  std::unique_ptr<Filled>& f = stores[state.range(0)];
  if (!f) f = std::make_unique<Filled>(static_cast<int>(state.range(0)));
  return *f;
}

void BM_WorkSessionsByAssignmentLimit20(benchmark::State& state) {
  Filled& f = filled(state);
  for (auto _ : state) benchmark::DoNotOptimize(f.store->WorkSessionsByAssignment(f.assignmentID, 20));
}
BENCHMARK(BM_WorkSessionsByAssignmentLimit20)->Arg(2'000)->Arg(10'000);

// Every session (limit 0): where the session edit form looks up its
// session, and what the main screen sums when time is billed.
void BM_WorkSessionsByAssignmentAll(benchmark::State& state) {
  Filled& f = filled(state);
  for (auto _ : state) benchmark::DoNotOptimize(f.store->WorkSessionsByAssignment(f.assignmentID, 0));
}
BENCHMARK(BM_WorkSessionsByAssignmentAll)->Arg(2'000)->Arg(10'000);

// The narrow read that an invoice and the invoice form bill from.
void BM_UnbilledTime(benchmark::State& state) {
  Filled& f = filled(state);
  for (auto _ : state) benchmark::DoNotOptimize(f.store->UnbilledTime(f.assignmentID));
}
BENCHMARK(BM_UnbilledTime)->Arg(2'000)->Arg(10'000);

void BM_TasksByAssignment50Tasks(benchmark::State& state) {
  Filled& f = filled(state);
  for (auto _ : state) benchmark::DoNotOptimize(f.store->TasksByAssignment(f.assignmentID));
}
BENCHMARK(BM_TasksByAssignment50Tasks)->Arg(2'000)->Arg(10'000);

void BM_TotalHoursForAssignment(benchmark::State& state) {
  Filled& f = filled(state);
  for (auto _ : state) benchmark::DoNotOptimize(f.store->TotalHoursForAssignment(f.assignmentID));
}
BENCHMARK(BM_TotalHoursForAssignment)->Arg(2'000)->Arg(10'000);

// An invoice of every session recorded, marking them all, then cancelled
// by its credit note, unmarking them: the store's share of POST /invoice
// and of its cancellation.
void BM_InvoiceMarkingEverySessionThenCancelled(benchmark::State& state) {
  Filled& f = filled(state);
  std::vector<int64_t> ids;
  for (const WorkSession& s : f.store->WorkSessionsByAssignment(f.assignmentID, 0).value()) ids.push_back(s.ID);
  int64_t n = 0;
  for (auto _ : state) {
    Invoice inv;
    inv.AssignmentID = f.assignmentID;
    inv.InvoiceNumber = "bench-" + std::to_string(++n);
    inv.SessionIDs = ids;
    const Invoice stored = f.store->InsertInvoice(std::move(inv)).value();
    Invoice credit;
    credit.AssignmentID = f.assignmentID;
    credit.InvoiceNumber = "bench-credit-" + std::to_string(n);
    benchmark::DoNotOptimize(f.store->CancelInvoice(stored.ID, std::move(credit)));
  }
}
BENCHMARK(BM_InvoiceMarkingEverySessionThenCancelled)->Arg(2'000)->Arg(10'000);

}  // namespace
}  // namespace brindlow::repository

BENCHMARK_MAIN();
