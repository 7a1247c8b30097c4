// A gate for tests of work done on other threads: jobs wait at it until the
// test opens it, and the test can wait until a number of them are there.
#pragma once

#include <condition_variable>
#include <mutex>

namespace brindlow::testing {

class Gate {
 public:
  // Called by a job: counts it as arrived, then waits until open().
  void pass() {
    std::unique_lock lock(mu_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void waitForEntered(int n) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return entered_ >= n; });
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool open_ = false;
};

}  // namespace brindlow::testing
