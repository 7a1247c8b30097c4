// Logins from many threads at once, over both stores, while the records
// change too: sessions checked (and so touched) and opened, failures
// counted for several clients. Under ThreadSanitizer (make test-tsan) this
// shows the keeper, the throttle and the stores' session operations share
// nothing unguarded; here it also checks that no check fails a live
// session and that the throttle counts every failure.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "login/sessions.h"
#include "login/throttle.h"
#include "repository/login_sessions.h"
#include "store_fixture.h"

namespace brindlow::repository {
namespace {

using LoginConcurrencyTest = StoreTest;

TEST_P(LoginConcurrencyTest, SessionsAndTheThrottleFromManyThreads) {
  auto* store = dynamic_cast<LoginSessionStore*>(&repo);
  ASSERT_NE(store, nullptr);
  login::SessionKeeper keeper(store, clock, {});
  login::LoginThrottle throttle(clock);

  constexpr int kThreads = 4;
  constexpr int kRounds = 150;
  std::vector<std::string> tokens;
  for (int i = 0; i < kThreads; ++i) tokens.push_back(must(keeper.open()));

  std::atomic<int> failedChecks{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string client = "192.0.2." + std::to_string(t);
      for (int i = 0; i < kRounds; ++i) {
        // All steps together pass the touch interval now and then, and
        // come to 10 minutes, inside the throttle's window.
        clock.advance(std::chrono::seconds(1));
        if (!keeper.check(tokens[(t + i) % kThreads])) ++failedChecks;
        if (i % 25 == 0) (void)keeper.open();
        if (i % 50 == 0) throttle.recordFailure(client);
        (void)throttle.retryAfterSeconds(client);
        if (i % 30 == 0) (void)repo.InsertCompany(Company{.Name = "Acme"});
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failedChecks.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    // Three failures each, within the window: two more shut the client out.
    const std::string client = "192.0.2." + std::to_string(t);
    throttle.recordFailure(client);
    EXPECT_EQ(throttle.retryAfterSeconds(client), 0) << client;
    throttle.recordFailure(client);
    EXPECT_GT(throttle.retryAfterSeconds(client), 0) << client;
  }
}

INSTANTIATE_STORE_TEST_SUITE_P(LoginConcurrencyTest);

}  // namespace
}  // namespace brindlow::repository
