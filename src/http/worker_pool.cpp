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
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool WorkerPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    if (queue_.size() >= capacity_) return false;
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, nothing left
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
    tidyHeap();
  }
}

}  // namespace brindlow::http
