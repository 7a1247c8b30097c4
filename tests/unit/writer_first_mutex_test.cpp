// The store's reader-writer lock on its own: readers share it, a writer gets
// in while readers keep coming, and no waiting thread is left asleep. The
// suite's name holds "Concurrency" so that the ThreadSanitizer run picks it
// up; there it also checks that what a writer wrote is seen by the next
// holder.
#include "repository/writer_first_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brindlow::repository {
namespace {

using namespace std::chrono_literals;

// Reached only when something hangs; long enough for a loaded machine
// running ThreadSanitizer.
constexpr auto kHangLimit = 60s;

// For the test's own bookkeeping beside the lock: it must not order the
// threads' steps, or ThreadSanitizer would take that order for the lock's.
constexpr auto kUnordered = std::memory_order_relaxed;

// Counts arrivals down to zero; the wait gives up after a limit.
class Countdown {
 public:
  explicit Countdown(int count) : left_(count) {}
  void arrive() {
    std::lock_guard lock(mu_);
    if (--left_ == 0) cv_.notify_all();
  }
  bool waitFor(std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [this] { return left_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int left_;
};

// Runs each body on a thread of its own and waits for all of them. False
// when they have not all finished by kHangLimit: the threads are then left
// running, so whatever they use must be kept alive by them (a shared_ptr
// they hold).
bool runAll(std::vector<std::function<void()>> bodies) {
  auto finished = std::make_shared<Countdown>(static_cast<int>(bodies.size()));
  std::vector<std::thread> threads;
  for (auto& body : bodies) {
    threads.emplace_back([finished, body = std::move(body)] {
      body();
      finished->arrive();
    });
  }
  if (!finished->waitFor(kHangLimit)) {
    for (std::thread& t : threads) t.detach();
    return false;
  }
  for (std::thread& t : threads) t.join();
  return true;
}

TEST(WriterFirstMutexConcurrency, ReadersHoldItTogether) {
  WriterFirstMutex mu;
  mu.lock_shared();
  Countdown secondInside(1);
  std::thread second([&] {
    mu.lock_shared();
    secondInside.arrive();
    mu.unlock_shared();
  });
  const bool together = secondInside.waitFor(kHangLimit);
  mu.unlock_shared();
  second.join();
  EXPECT_TRUE(together) << "a second reader waited for the first to leave";
}

// Readers that hand the lock on to each other, so that it is never free of
// them while new readers can come in: each stays until a later reader has
// entered, or until it has waited kPatience turns for one. A lock that lets
// new readers in past a waiting writer keeps the writer out for as long as
// they come; here the writer must get in kWrites times before the readers
// have entered kEntryLimit times in all.
TEST(WriterFirstMutexConcurrency, WriterGetsInWhileReadersKeepComing) {
  constexpr int kReaders = 4;
  constexpr int kWrites = 100;
  constexpr int kPatience = 2000;
  constexpr uint64_t kEntryLimit = 2'000'000;
  // Before the writer starts, the readers are seen to overlap this often.
  constexpr uint64_t kHandoversFirst = 200;

  struct State {
    WriterFirstMutex mu;
    std::atomic<uint64_t> entries{0};
    std::atomic<uint64_t> handovers{0};  // a reader left after a later one came in
    std::atomic<bool> writerDone{false};
    int written = 0;  // under the exclusive lock
  };
  auto state = std::make_shared<State>();

  std::vector<std::function<void()>> threads;
  for (int r = 0; r < kReaders; ++r) {
    threads.push_back([state] {
      while (!state->writerDone.load() && state->entries.load() < kEntryLimit) {
        state->mu.lock_shared();
        const uint64_t mine = state->entries.fetch_add(1) + 1;
        for (int waited = 0; state->entries.load() == mine && waited < kPatience &&
                             !state->writerDone.load();
             ++waited) {
          std::this_thread::yield();
        }
        if (state->entries.load() != mine) state->handovers.fetch_add(1);
        state->mu.unlock_shared();
      }
    });
  }
  threads.push_back([state] {
    while (state->handovers.load() < kHandoversFirst && state->entries.load() < kEntryLimit) {
      std::this_thread::yield();
    }
    for (int i = 0; i < kWrites; ++i) {
      state->mu.lock();
      ++state->written;
      state->mu.unlock();
    }
    state->writerDone.store(true);
  });
  ASSERT_TRUE(runAll(std::move(threads))) << "a thread waits on the lock for good";

  EXPECT_EQ(state->written, kWrites);
  EXPECT_LT(state->entries.load(), kEntryLimit) << "the writer waited while readers kept coming";
  EXPECT_GE(state->handovers.load(), kHandoversFirst)
      << "the readers did not hand the lock on to each other, so the writer met no stream";
}

// Many threads taking the lock both ways in turn must all finish: a thread
// asleep on the lock that nobody wakes hangs the test until kHangLimit. A
// zero retry time sends every thread that finds the lock taken to sleep
// almost at once, so that the wake-ups are exercised as much as the retries.
// Along the way, each holder checks that nobody holds it the other way.
TEST(WriterFirstMutexConcurrency, EveryWaitingThreadIsWokenUp) {
  constexpr int kThreads = 16;
  constexpr int kRounds = 3000;
  const struct {
    const char* name;
    std::chrono::microseconds retryFor;
  } cases[] = {
      {"retrying for the usual time first", 500us},
      {"sleeping at once", 0us},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct State {
      explicit State(std::chrono::microseconds retryFor) : mu(retryFor) {}
      WriterFirstMutex mu;
      int64_t writes = 0;  // under the exclusive lock
      std::atomic<int> readersInside{0};
      std::atomic<bool> writerInside{false};
      std::atomic<int> overlaps{0};  // a holder found the lock held the other way
      std::atomic<int> wentBack{0};  // a reader saw fewer writes than before
    };
    auto state = std::make_shared<State>(c.retryFor);

    std::vector<std::function<void()>> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.push_back([state, t] {
        int64_t lastSeen = 0;
        for (int i = 0; i < kRounds; ++i) {
          // A quarter of the turns write, spread over the threads.
          if ((t + i) % 4 == 0) {
            state->mu.lock();
            if (state->writerInside.exchange(true, kUnordered) ||
                state->readersInside.load(kUnordered) != 0) {
              state->overlaps.fetch_add(1, kUnordered);
            }
            ++state->writes;
            state->writerInside.store(false, kUnordered);
            state->mu.unlock();
          } else {
            state->mu.lock_shared();
            state->readersInside.fetch_add(1, kUnordered);
            if (state->writerInside.load(kUnordered)) state->overlaps.fetch_add(1, kUnordered);
            // The count only grows: a reader sees every write before it.
            if (state->writes < lastSeen) state->wentBack.fetch_add(1, kUnordered);
            lastSeen = state->writes;
            state->readersInside.fetch_sub(1, kUnordered);
            state->mu.unlock_shared();
          }
        }
      });
    }
    ASSERT_TRUE(runAll(std::move(threads))) << "a thread waits on the lock for good";

    int64_t expectedWrites = 0;
    for (int t = 0; t < kThreads; ++t) {
      for (int i = 0; i < kRounds; ++i) expectedWrites += (t + i) % 4 == 0;
    }
    EXPECT_EQ(state->writes, expectedWrites);
    EXPECT_EQ(state->overlaps.load(), 0);
    EXPECT_EQ(state->wentBack.load(), 0);
  }
}

}  // namespace
}  // namespace brindlow::repository
