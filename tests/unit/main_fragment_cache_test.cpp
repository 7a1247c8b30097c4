// GET /main reuses its last rendering only while the store is unchanged,
// only for selections that name records, within the cache's budget.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "repository/memory.h"
#include "server.h"

namespace brindlow {
namespace {

repository::Company company(std::string name) {
  repository::Company c;
  c.Name = std::move(name);
  return c;
}

Logger quietLogger() {
  return Logger([](std::string_view) {}, "", false);
}

class MainFragmentCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto repo = repository::NewMemoryRepository(clock);
    store = repo.get();
    server = std::make_unique<Server>(Config{}, std::move(repo), quietLogger(), quietLogger(),
                                      clock.now(), clock);
    ASSERT_FALSE(server->parseTemplates());
  }

  std::string getMain(const std::string& query) {
    Request r;
    EXPECT_TRUE(http::makeRequest("GET", "/main?" + query, {}, "", r));
    Response w;
    server->handleMain(w, r);
    EXPECT_EQ(w.status, 200);
    return w.body;
  }

  ManualClock clock{Time(Time::WallClock::from_time_t(1'750'000'000))};
  repository::MemoryRepository* store = nullptr;
  std::unique_ptr<Server> server;
};

TEST_F(MainFragmentCacheTest, EveryWriteAndResetShowsAtOnce) {
  const int64_t c = store->InsertCompany(company("Acme")).value().ID;
  repository::Assignment backend;
  backend.CompanyID = c;
  backend.Name = "Backend";
  const int64_t a = store->InsertAssignment(backend).value().ID;
  const std::string query = "company_id=" + std::to_string(c) + "&assignment_id=" + std::to_string(a);
  EXPECT_EQ(getMain(query), getMain(query));
  EXPECT_EQ(getMain(query).find("Design"), std::string::npos);

  repository::Task design;
  design.AssignmentID = a;
  design.Name = "Design";
  const int64_t t = store->InsertTask(design).value().ID;
  EXPECT_NE(getMain(query).find("Design"), std::string::npos);

  ASSERT_FALSE(store->UpdateTask(t, "Layout"));
  EXPECT_EQ(getMain(query).find("Design"), std::string::npos);
  EXPECT_NE(getMain(query).find("Layout"), std::string::npos);

  // After a reset the same identifiers name new records: the counter must
  // not start again with them.
  store->Reset();
  EXPECT_EQ(getMain(query).find("Acme"), std::string::npos);
  EXPECT_EQ(getMain(query).find("Layout"), std::string::npos);
  const int64_t again = store->InsertCompany(company("Acme again")).value().ID;
  ASSERT_EQ(again, c);
  EXPECT_NE(getMain(query).find("Acme again"), std::string::npos);
}

// A timer passes long_timer_hours without a store change: the fragments
// kept before then, on the timer's assignment and on any other, must not
// be handed out without the warning after it; and the warning, whose
// minutes move, is never kept.
TEST_F(MainFragmentCacheTest, KeptFragmentsGoStaleWhenTheTimerBecomesForgotten) {
  using namespace std::chrono_literals;
  const int64_t c = store->InsertCompany(company("Acme")).value().ID;
  repository::Assignment backend;
  backend.CompanyID = c;
  backend.Name = "Backend";
  const int64_t a = store->InsertAssignment(backend).value().ID;
  backend.Name = "Other";
  const int64_t other = store->InsertAssignment(backend).value().ID;
  repository::Task design;
  design.AssignmentID = a;
  design.Name = "Design";
  const int64_t t = store->InsertTask(design).value().ID;
  repository::WorkSession s;
  s.AssignmentID = a;
  s.TaskID = t;
  s.TaskDescription = "1 - Design";
  ASSERT_TRUE(store->InsertWorkSession(s).ok());

  const std::vector<std::string> queries = {
      "company_id=" + std::to_string(c) + "&assignment_id=" + std::to_string(a),
      "company_id=" + std::to_string(c) + "&assignment_id=" + std::to_string(other), ""};
  clock.advance(9h + 59min);
  for (const std::string& q : queries) {
    SCOPED_TRACE(q);
    EXPECT_EQ(getMain(q).find("Still working?"), std::string::npos);
    EXPECT_EQ(getMain(q).find("Still working?"), std::string::npos);  // from the cache
  }
  EXPECT_GT(server->mainFragmentCache().bytesHeld(), 0u);
  clock.advance(1min);
  for (const std::string& q : queries) {
    SCOPED_TRACE(q);
    EXPECT_NE(getMain(q).find("Running for 10 h 0 min. Still working?"), std::string::npos);
  }
  clock.advance(1min);
  for (const std::string& q : queries) {
    SCOPED_TRACE(q);
    EXPECT_NE(getMain(q).find("Running for 10 h 1 min. Still working?"), std::string::npos);
  }
}

// Only selections that name records are kept: identifiers a browser makes
// up render every time and take no room.
TEST_F(MainFragmentCacheTest, OnlySelectionsThatNameRecordsAreKept) {
  const int64_t c = store->InsertCompany(company("Acme")).value().ID;
  repository::Assignment backend;
  backend.CompanyID = c;
  backend.Name = "Backend";
  const int64_t a = store->InsertAssignment(backend).value().ID;
  repository::Assignment other;
  other.CompanyID = store->InsertCompany(company("Other")).value().ID;
  other.Name = "Elsewhere";
  const int64_t elsewhere = store->InsertAssignment(other).value().ID;
  RenderCache& cache = server->mainFragmentCache();
  const auto ids = [](int64_t company, int64_t assignment) {
    return "company_id=" + std::to_string(company) + "&assignment_id=" + std::to_string(assignment);
  };

  for (const std::string& query : {ids(999, 0), ids(c, 999), ids(c, elsewhere), ids(0, a), ids(-1, 0)}) {
    SCOPED_TRACE(query);
    const std::string first = getMain(query);
    EXPECT_EQ(getMain(query), first);
    EXPECT_EQ(cache.bytesHeld(), 0u);
  }
  std::size_t held = 0;
  for (const std::string& query : {ids(0, 0), ids(c, 0), ids(c, a)}) {
    SCOPED_TRACE(query);
    const std::string rendered = getMain(query);
    EXPECT_GT(cache.bytesHeld(), held);
    held = cache.bytesHeld();
    EXPECT_EQ(getMain(query), rendered);  // the kept bytes are the rendered ones
    EXPECT_EQ(cache.bytesHeld(), held);
  }
}

// A company named with a mebibyte of '<' makes every fragment four
// mebibytes long: selection after selection, the cache keeps within its
// budget, the latest one kept.
TEST_F(MainFragmentCacheTest, LargeFragmentsStayWithinTheBudget) {
  const int64_t c = store->InsertCompany(company(std::string(1024 * 1024, '<'))).value().ID;
  std::vector<int64_t> assignments;
  for (int i = 0; i < 6; ++i) {
    repository::Assignment x;
    x.CompanyID = c;
    x.Name = "A" + std::to_string(i);
    assignments.push_back(store->InsertAssignment(x).value().ID);
  }
  RenderCache& cache = server->mainFragmentCache();
  for (const int64_t a : assignments) {
    const std::string query = "company_id=" + std::to_string(c) + "&assignment_id=" + std::to_string(a);
    const std::string html = getMain(query);
    EXPECT_GT(html.size(), 4u * 1024 * 1024);
    EXPECT_LE(cache.bytesHeld(), cache.budget());
    EXPECT_GT(cache.bytesHeld(), html.size());
  }
}

// The main fragments and the rows share the one budget of 8 MiB.
TEST_F(MainFragmentCacheTest, TheFragmentsAndTheRowsShareOneBudget) {
  EXPECT_EQ(kRenderCacheBudgetBytes, 8u * 1024 * 1024);
  EXPECT_EQ(server->mainFragmentCache().budget() + server->rowCache().budget(), kRenderCacheBudgetBytes);
}

TEST_F(MainFragmentCacheTest, AResetEmptiesBothCaches) {
  const int64_t c = store->InsertCompany(company("Acme")).value().ID;
  repository::Assignment backend;
  backend.CompanyID = c;
  backend.Name = "Backend";
  const int64_t a = store->InsertAssignment(backend).value().ID;
  repository::Task design;
  design.AssignmentID = a;
  design.Name = "Design";
  store->InsertTask(design).value();
  // An invoice row: the rows the cache keeps (task and session rows are
  // written without it).
  repository::Invoice invoice;
  invoice.AssignmentID = a;
  invoice.InvoiceNumber = "2025-04-01_1";
  ASSERT_TRUE(store->InsertInvoice(invoice).ok());
  getMain("company_id=" + std::to_string(c) + "&assignment_id=" + std::to_string(a));
  ASSERT_GT(server->mainFragmentCache().bytesHeld(), 0u);
  ASSERT_GT(server->rowCache().bytesHeld(), 0u);
  server->resetOnce(std::chrono::minutes(10));
  EXPECT_EQ(server->mainFragmentCache().bytesHeld(), 0u);
  EXPECT_EQ(server->rowCache().bytesHeld(), 0u);
}

}  // namespace
}  // namespace brindlow
