// Login sessions in both stores: kept by hash, touched, removed one by one
// and by expiry, apart from the records (no change counted, and the memory
// store's Reset leaves them), and in SQLite kept across a reopening.
#include <gtest/gtest.h>

#include "repository/login_sessions.h"
#include "repository/sqlite.h"
#include "store_fixture.h"

namespace brindlow::repository {
namespace {

class StoreLoginSessionTest : public StoreTest {
 protected:
  LoginSessionStore& sessions() {
    auto* s = dynamic_cast<LoginSessionStore*>(&repo);
    if (s == nullptr) ADD_FAILURE() << "the store keeps no login sessions";
    return *s;
  }
  // The wall-clock instant, the part both stores keep.
  static Time::WallClock::time_point wall(const Time& t) { return t.wall(); }
};

TEST_P(StoreLoginSessionTest, KeepsTouchesAndRemovesSessions) {
  const Time t0 = clock.now();
  mustSucceed(sessions().AddLoginSession("aaaa", t0));
  mustSucceed(sessions().AddLoginSession("bbbb", t0));
  EXPECT_EQ(sessions().FindLoginSession("cccc").error(), ErrNotFound);

  clock.advance(5min);
  mustSucceed(sessions().TouchLoginSession("aaaa", clock.now()));
  const LoginSession a = must(sessions().FindLoginSession("aaaa"));
  EXPECT_EQ(wall(a.Created), wall(t0));
  EXPECT_EQ(wall(a.LastSeen), wall(clock.now()));
  EXPECT_EQ(wall(must(sessions().FindLoginSession("bbbb")).LastSeen), wall(t0));

  mustSucceed(sessions().TouchLoginSession("gone", clock.now()));
  mustSucceed(sessions().DeleteLoginSession("aaaa"));
  mustSucceed(sessions().DeleteLoginSession("aaaa"));
  EXPECT_EQ(sessions().FindLoginSession("aaaa").error(), ErrNotFound);
  EXPECT_TRUE(sessions().FindLoginSession("bbbb").ok());
}

TEST_P(StoreLoginSessionTest, ExpiryRemovesByEitherTime) {
  const Time t0 = clock.now();
  mustSucceed(sessions().AddLoginSession("old", t0));          // created first
  clock.advance(1h);
  mustSucceed(sessions().AddLoginSession("idle", clock.now()));  // never used again
  mustSucceed(sessions().AddLoginSession("busy", clock.now()));
  clock.advance(1h);
  mustSucceed(sessions().TouchLoginSession("busy", clock.now()));
  mustSucceed(sessions().TouchLoginSession("old", clock.now()));

  // Created before t0 + 30 min, or last seen before t0 + 90 min.
  mustSucceed(sessions().DeleteExpiredLoginSessions(t0.add(30min), t0.add(90min)));
  EXPECT_FALSE(sessions().FindLoginSession("old").ok());
  EXPECT_FALSE(sessions().FindLoginSession("idle").ok());
  EXPECT_TRUE(sessions().FindLoginSession("busy").ok());
}

// A login must not make every cached main screen stale.
TEST_P(StoreLoginSessionTest, SessionsAreNoChangeOfTheRecords) {
  auto* counter = dynamic_cast<ChangeCounter*>(&repo);
  ASSERT_NE(counter, nullptr);
  const uint64_t before = counter->Generation();
  mustSucceed(sessions().AddLoginSession("aaaa", clock.now()));
  mustSucceed(sessions().TouchLoginSession("aaaa", clock.now()));
  mustSucceed(sessions().DeleteExpiredLoginSessions(clock.now(), clock.now().add(-1h)));
  mustSucceed(sessions().DeleteLoginSession("aaaa"));
  EXPECT_EQ(counter->Generation(), before);
}

INSTANTIATE_STORE_TEST_SUITE_P(StoreLoginSessionTest);

// The periodic reset of the demonstration empties the records only: it
// does not log the user out.
using MemoryLoginSessionTest = StoreLoginSessionTest;
TEST_P(MemoryLoginSessionTest, ResetLeavesTheSessions) {
  mustSucceed(sessions().AddLoginSession("aaaa", clock.now()));
  company("Acme");
  ASSERT_NE(under.resetter(), nullptr);
  under.resetter()->Reset();
  EXPECT_TRUE(must(repo.AllCompanies()).empty());
  EXPECT_TRUE(sessions().FindLoginSession("aaaa").ok());
}
INSTANTIATE_MEMORY_TEST_SUITE_P(MemoryLoginSessionTest);

TEST(SqliteLoginSessionTest, SessionsSurviveAReopening) {
  TempDir dir;
  ManualClock clock{startOfTest()};
  const std::string path = (dir.path() / "store.db").string();
  {
    auto opened = OpenSqliteRepository(path, clock);
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    mustSucceed(opened.value()->Migrate());
    mustSucceed(opened.value()->AddLoginSession("aaaa", clock.now()));
  }
  auto opened = OpenSqliteRepository(path, clock);
  ASSERT_TRUE(opened.ok()) << opened.error().text();
  mustSucceed(opened.value()->Migrate());
  EXPECT_EQ(must(opened.value()->FindLoginSession("aaaa")).Created.wall(), clock.now().wall());
}

}  // namespace
}  // namespace brindlow::repository
