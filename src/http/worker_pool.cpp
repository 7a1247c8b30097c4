#include "http/worker_pool.h"

#include <algorithm>
#include <cstdlib>

namespace brindlow::http {
namespace {

// The small blocks a job frees (a page's thousands of strings) wait in
// this thread's heap, unsorted, until the thread next asks for a block too
// large for the small caches; glibc sorts them all out then, which took the
// next job, on its first form field, up to a millisecond. Asking for such a
// block right after the job, once its answer is on its way, does that
// sorting while the thread is idle instead.
constexpr std::size_t kTidyBlockBytes = 4096;

void tidyHeap() {
  // Volatile: the compiler must not drop the pair as having no effect.
  void* volatile block = std::malloc(kTidyBlockBytes);
  std::free(block);
}

}  // namespace

WorkerPool::WorkerPool(unsigned threads, std::size_t queueCapacity) : capacity_(queueCapacity) {
  threads = std::max(threads, 1u);
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    for (Waiter* w : idle_) {
      w->listed = false;
      w->wake.notify_one();
    }
    idle_.clear();
  }
  for (std::thread& t : threads_) t.join();
}

bool WorkerPool::submit(std::function<void()> job) {
  Waiter* woken = nullptr;
  {
    std::lock_guard lock(mu_);
    if (queue_.size() >= capacity_) return false;
    queue_.push_back(std::move(job));
    if (!idle_.empty()) {
      woken = idle_.back();
      idle_.pop_back();
      woken->listed = false;
    }
  }
  // A waiter lives as long as its worker, which outlives every submit.
  if (woken != nullptr) woken->wake.notify_one();
  return true;
}

void WorkerPool::work() {
  Waiter self;
  // Listed as idle while there is nothing to do; a submit takes the latest
  // listed off the list as it wakes it, a spurious wake-up leaves it on.
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      while (!stopping_ && queue_.empty()) {
        if (!self.listed) {
          idle_.push_back(&self);
          self.listed = true;
        }
        self.wake.wait(lock);
      }
      if (self.listed) {
        idle_.erase(std::find(idle_.begin(), idle_.end(), &self));
        self.listed = false;
      }
      if (queue_.empty()) return;  // stopping, nothing left
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
    tidyHeap();
  }
}

}  // namespace brindlow::http
