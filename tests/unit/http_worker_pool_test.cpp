#include "http/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace brindlow::http {
namespace {

// Holds the jobs that wait on it until opened.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mu_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void waitForWaiters(int n) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return waiting_ >= n; });
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

TEST(WorkerPoolTest, RefusesWhenTheQueueIsFullAndRunsEverythingItTook) {
  Gate gate;
  std::atomic<int> done = 0;
  {
    WorkerPool pool(2, 3);
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(pool.submit([&] {
        gate.wait();
        ++done;
      }));
    }
    gate.waitForWaiters(2);  // both threads busy: now only the queue counts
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

}  // namespace
}  // namespace brindlow::http
