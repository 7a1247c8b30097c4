#include "http/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "gate.h"

namespace brindlow::http {
namespace {

using testing::Gate;

TEST(WorkerPoolTest, RefusesWhenTheQueueIsFullAndRunsEverythingItTook) {
  Gate gate;
  std::atomic<int> done = 0;
  {
    WorkerPool pool(2, 3);
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(pool.submit([&] {
        gate.pass();
        ++done;
      }));
    }
    gate.waitForEntered(2);  // both threads busy: now only the queue counts
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(pool.submit([&] { ++done; }));
    EXPECT_FALSE(pool.submit([&] { done += 100; }));
    gate.open();
  }  // joins after running what was queued
  EXPECT_EQ(done, 5);
}

TEST(WorkerPoolTest, RunsJobsOffTheSubmittingThread) {
  std::thread::id ran;
  {
    WorkerPool pool(1, 1);
    EXPECT_TRUE(pool.submit([&] { ran = std::this_thread::get_id(); }));
  }
  EXPECT_NE(ran, std::thread::id());
  EXPECT_NE(ran, std::this_thread::get_id());
}

// Jobs that can only finish together need every worker awake at once,
// round after round, whatever order the workers went idle in: a worker
// left asleep while a job waits would hang the round.
TEST(WorkerPoolTest, WakesAWorkerForEveryJobWhileAnyIsIdle) {
  constexpr int kWorkers = 4;
  WorkerPool pool(kWorkers, kWorkers);
  for (int round = 0; round < 50; ++round) {
    Gate gate;
    std::atomic<int> done = 0;
    for (int i = 0; i < kWorkers; ++i) {
      ASSERT_TRUE(pool.submit([&] {
        gate.pass();
        ++done;
      }));
    }
    gate.waitForEntered(kWorkers);
    gate.open();
    while (done < kWorkers) std::this_thread::yield();
  }
}

}  // namespace
}  // namespace brindlow::http
