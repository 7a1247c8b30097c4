// GET /main reuses its last rendering only while the store is unchanged.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "handlers/main_fragment_cache.h"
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

TEST(MainFragmentCacheEntriesTest, AnOlderRenderingNeverReplacesANewerOne) {
  MainFragmentCache cache;
  cache.put(1, 2, 7, "seven");
  cache.put(1, 2, 6, "six");  // a slow request that began before the write
  ASSERT_NE(cache.find(1, 2, 7), nullptr);
  EXPECT_EQ(*cache.find(1, 2, 7), "seven");
  EXPECT_EQ(cache.find(1, 2, 6), nullptr);
  EXPECT_EQ(cache.find(1, 3, 7), nullptr);
}

}  // namespace
}  // namespace brindlow
