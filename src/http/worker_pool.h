// A fixed set of threads that runs jobs off the I/O threads, with a bounded
// queue: when it is full, submit refuses instead of queueing without limit.
//
//   WorkerPool pool(2, 8);
//   if (!pool.submit([] { slowWork(); })) answerBusy();
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brindlow::http {

class WorkerPool {
 public:
  // At least one thread; `queueCapacity` jobs may wait besides those running.
  WorkerPool(unsigned threads, std::size_t queueCapacity);
  // Runs the jobs already queued, then joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `job`; false (and `job` dropped) when the queue is full. A job
  // must not throw.
  bool submit(std::function<void()> job);

 private:
  void work();

  // A worker waiting for a job. The one that went idle last is woken
  // first: its heap and its CPU's caches still hold what jobs use, and its
  // CPU wakes sooner. Woken in turn instead, every job of a single client
  // ran on the worker that had been idle longest, and POST /invoice took
  // some 12 % longer.
  struct Waiter {
    std::condition_variable wake;
    bool listed = false;  // in idle_; guarded by mu_
  };

  const std::size_t capacity_;
  std::mutex mu_;
  std::vector<Waiter*> idle_;                // guarded by mu_, latest last
  std::deque<std::function<void()>> queue_;  // guarded by mu_
  bool stopping_ = false;                    // guarded by mu_
  std::vector<std::thread> threads_;
};

}  // namespace brindlow::http
