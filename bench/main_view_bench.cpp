// The three steps of every answer that shows the main screen, over the
// benchmark's assignment (20 companies, 40 tasks, 2,000 sessions): the
// store reads, the template data, the render. The store reads and the whole
// fragment also over the durable store, its file in a temporary folder.
//
//   ./build/bench/main_view_bench
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "clock.h"
#include "handlers/main_view.h"
#include "http/request.h"
#include "repository/memory.h"
#include "repository/sqlite.h"
#include "server.h"

namespace brindlow {
namespace {

// The program's allocator settings (main.cpp), so that blocks freed and
// taken again cost here what they cost there.
const bool kServersAllocator = [] {
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
  return true;
}();

// The durable store in a new file of a folder of its own, removed at exit.
struct SqliteFile {
  std::filesystem::path dir;
  SqliteFile() {
    dir = std::filesystem::temp_directory_path() / ("main_view_bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
  }
  ~SqliteFile() { std::filesystem::remove_all(dir); }
  std::unique_ptr<repository::Repository> open(const Clock& clock) const {
    auto opened = repository::OpenSqliteRepository((dir / "store.db").string(), clock);
    if (!opened.ok()) throw std::runtime_error(opened.error().text());
    if (opened.value()->Migrate()) throw std::runtime_error("cannot migrate");
    return std::move(opened).value();
  }
};

struct Seeded {
  ManualClock clock{Time(Time::WallClock::from_time_t(1'741'165'200))};
  std::unique_ptr<SqliteFile> file;
  std::unique_ptr<Server> server;
  int64_t companyID = 0;
  int64_t assignmentID = 0;

  explicit Seeded(bool durable) {
    if (durable) file = std::make_unique<SqliteFile>();
    std::unique_ptr<repository::Repository> owned =
        durable ? file->open(clock) : std::unique_ptr<repository::Repository>(repository::NewMemoryRepository(clock));
    repository::Repository& store = *owned;
    const Logger quiet([](std::string_view) {}, "", false);
    server = std::make_unique<Server>(Config{}, std::move(owned), quiet, quiet, clock.now(), clock);
    if (server->parseTemplates()) throw std::runtime_error("templates do not parse");
    for (int c = 1; c <= 20; ++c) {
      repository::Company company{.Name = "Kunda " + std::to_string(c) + " Sp/f", .HourlyRate = 550};
      const int64_t id = store.InsertCompany(company).value().ID;
      if (c == 1) companyID = id;
    }
    assignmentID = store.InsertAssignment({.CompanyID = companyID, .Name = "Nýggj heimasíða"}).value().ID;
    std::vector<repository::Task> tasks;
    for (int t = 1; t <= 40; ++t) {
      tasks.push_back(store.InsertTask({.AssignmentID = assignmentID,
                                        .Name = "Uppgáva " + std::to_string(t) + ": greining og menning"})
                          .value());
    }
    const Time base = clock.now();
    for (int i = 0; i < 2000; ++i) {
      const repository::Task& t = tasks[static_cast<size_t>(i % 40)];
      const Time start = base.add(std::chrono::hours(-24 * (1 + i / 8) + i % 8));
      (void)store.InsertManualWorkSession({.AssignmentID = assignmentID,
                                           .TaskID = t.ID,
                                           .TaskDescription = std::to_string(t.Number) + " - " + t.Name,
                                           .StartTime = start,
                                           .EndTime = start.add(std::chrono::minutes(45))});
    }
  }
};

Seeded& seeded() {
  static Seeded s(false);
  return s;
}

Seeded& seededDurable() {
  static Seeded s(true);
  return s;
}

void BM_BuildMainView(benchmark::State& state) {
  Seeded& s = seeded();
  for (auto _ : state) benchmark::DoNotOptimize(s.server->buildMainView(s.companyID, s.assignmentID));
}
BENCHMARK(BM_BuildMainView);

void BM_MainViewData(benchmark::State& state) {
  Seeded& s = seeded();
  const mainView v = s.server->buildMainView(s.companyID, s.assignmentID);
  for (auto _ : state) benchmark::DoNotOptimize(mainViewData(v));
}
BENCHMARK(BM_MainViewData);

void BM_MainRows(benchmark::State& state) {
  Seeded& s = seeded();
  const mainView v = s.server->buildMainView(s.companyID, s.assignmentID);
  for (auto _ : state) {
    benchmark::DoNotOptimize(mainTaskRows(v));
    benchmark::DoNotOptimize(mainSessionRows(v));
  }
}
BENCHMARK(BM_MainRows);

// Rows met before come from the thread's rendered rows.
void BM_RenderMain(benchmark::State& state) {
  Seeded& s = seeded();
  const mainView v = s.server->buildMainView(s.companyID, s.assignmentID);
  for (auto _ : state) {
    Response w;
    s.server->renderMain(w, v);
    benchmark::DoNotOptimize(w.body);
  }
}
BENCHMARK(BM_RenderMain);

// Every row new: another company in the rows' links each time.
void BM_RenderMainNewRows(benchmark::State& state) {
  Seeded& s = seeded();
  mainView v = s.server->buildMainView(s.companyID, s.assignmentID);
  for (auto _ : state) {
    ++v.CompanyID;
    Response w;
    s.server->renderMain(w, v);
    benchmark::DoNotOptimize(w.body);
  }
}
BENCHMARK(BM_RenderMainNewRows);

void BM_RenderMainWith(benchmark::State& state) {
  Seeded& s = seeded();
  for (auto _ : state) {
    Response w;
    s.server->renderMainWith(w, s.companyID, s.assignmentID, "", "");
    benchmark::DoNotOptimize(w.body);
  }
}
BENCHMARK(BM_RenderMainWith);

void BM_BuildMainViewSqlite(benchmark::State& state) {
  Seeded& s = seededDurable();
  for (auto _ : state) benchmark::DoNotOptimize(s.server->buildMainView(s.companyID, s.assignmentID));
}
BENCHMARK(BM_BuildMainViewSqlite);

// The same after a commit each time, as under the timer: every reader
// connection then reads the pages it needs afresh.
void BM_BuildMainViewSqliteAfterCommit(benchmark::State& state) {
  Seeded& s = seededDurable();
  repository::Repository& store = s.server->store();
  const repository::Company company = store.GetCompanyByID(s.companyID).value();
  for (auto _ : state) {
    state.PauseTiming();
    if (store.UpdateCompany(company.ID, company)) throw std::runtime_error("cannot update");
    state.ResumeTiming();
    benchmark::DoNotOptimize(s.server->buildMainView(s.companyID, s.assignmentID));
  }
}
BENCHMARK(BM_BuildMainViewSqliteAfterCommit);

// Each store read of the main screen on its own.
void BM_SqliteReads(benchmark::State& state) {
  Seeded& s = seededDurable();
  repository::Repository& store = s.server->store();
  const auto kind = state.range(0);
  for (auto _ : state) {
    switch (kind) {
      case 0: benchmark::DoNotOptimize(store.AllCompanies()); break;
      case 1: benchmark::DoNotOptimize(store.AssignmentsByCompany(s.companyID)); break;
      case 2: benchmark::DoNotOptimize(store.TasksByAssignment(s.assignmentID)); break;
      case 3: benchmark::DoNotOptimize(store.WorkSessionsByAssignment(s.assignmentID, 20)); break;
      case 4: benchmark::DoNotOptimize(store.TotalHoursForAssignment(s.assignmentID)); break;
    }
  }
  static const char* const kNames[] = {"AllCompanies", "AssignmentsByCompany", "TasksByAssignment",
                                       "WorkSessionsByAssignment(20)", "TotalHoursForAssignment"};
  state.SetLabel(kNames[kind]);
}
BENCHMARK(BM_SqliteReads)->DenseRange(0, 4);

void BM_RenderMainWithSqlite(benchmark::State& state) {
  Seeded& s = seededDurable();
  for (auto _ : state) {
    Response w;
    s.server->renderMainWith(w, s.companyID, s.assignmentID, "", "");
    benchmark::DoNotOptimize(w.body);
  }
}
BENCHMARK(BM_RenderMainWithSqlite);

// A timer cycle as the handlers run it, without HTTP: a start, answered
// with the main screen, then the stop of that session, answered the same
// way. 0: the memory store; 1: the durable store (its commits wait for the
// disk). Every cycle adds a session to the same day.
http::Request timerPost(std::string target, std::string body, std::string id = "") {
  http::Request r;
  if (!http::makeRequest("POST", std::move(target), {{"Content-Type", "application/x-www-form-urlencoded"}},
                         std::move(body), r)) {
    throw std::runtime_error("bad request");
  }
  if (!id.empty()) r.pathValues = {{"id", id}};
  return r;
}

void BM_TimerCycle(benchmark::State& state) {
  Seeded& s = state.range(0) == 0 ? seeded() : seededDurable();
  const std::string ids =
      "company_id=" + std::to_string(s.companyID) + "&assignment_id=" + std::to_string(s.assignmentID);
  int task = 0;
  for (auto _ : state) {
    task = task % 40 + 1;
    Response started;
    s.server->handleSessionStart(started, timerPost("/sessions/start", ids + "&task_id=" + std::to_string(task)));
    const auto open = s.server->store().OpenWorkSessions();
    if (!open.ok() || open.value().empty()) throw std::runtime_error("no timer started");
    const std::string id = std::to_string(open.value().front().ID);
    s.clock.advance(std::chrono::seconds(1));
    Response stopped;
    s.server->handleSessionStop(stopped, timerPost("/sessions/" + id + "/stop", ids, id));
    benchmark::DoNotOptimize(stopped.body);
  }
  state.SetLabel(state.range(0) == 0 ? "memory" : "durable");
}
BENCHMARK(BM_TimerCycle)->DenseRange(0, 1)->MinTime(2);

}  // namespace
}  // namespace brindlow

BENCHMARK_MAIN();
