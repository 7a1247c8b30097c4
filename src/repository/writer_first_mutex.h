// A reader-writer lock that lets a waiting writer in before new readers, and
// that retries for a moment before it puts a thread to sleep.
//
// glibc's default rwlock (behind std::shared_mutex) prefers readers: under a
// steady stream of main-screen reads, a timer start or stop could wait for
// as long as reads kept coming.
//
// Store operations hold the lock for microseconds, but a thread that sleeps
// on it takes far longer to wake (on a virtual machine up to hundreds of
// microseconds), and until a woken writer has run, every reader behind it
// waits as well: with sleeping alone, a busy lock turns into a queue of
// wake-ups (measured: three to seven sleeps per timer request). So a taken
// lock is first retried, with a short pause between tries, for up to
// retryFor (500 us by default); only then does the thread sleep. A writer
// announces itself before it retries, so that new readers hold back at once
// and the readers inside drain.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace brindlow::repository {

class WriterFirstMutex {
 public:
  // A zero retryFor sends a waiting thread to sleep almost at once (the
  // tests use it to exercise the wake-ups).
  explicit WriterFirstMutex(std::chrono::microseconds retryFor = std::chrono::microseconds{500})
      : retryFor_(retryFor) {}
  WriterFirstMutex(const WriterFirstMutex&) = delete;
  WriterFirstMutex& operator=(const WriterFirstMutex&) = delete;

  // The names std::unique_lock and std::shared_lock expect.
  void lock() {
    state_.fetch_add(kOneWaitingWriter, std::memory_order_relaxed);
    acquire([](uint32_t s) { return (s & (kWriterHolds | kReaders)) == 0; },
            [](uint32_t s) { return (s - kOneWaitingWriter) | kWriterHolds; });
  }
  void unlock() {
    state_.fetch_and(~kWriterHolds, std::memory_order_release);
    state_.notify_all();
  }
  void lock_shared() {
    acquire([](uint32_t s) { return (s & (kWriterHolds | kWaitingWriters)) == 0; },
            [](uint32_t s) { return s + 1; });
  }
  void unlock_shared() {
    const uint32_t left = state_.fetch_sub(1, std::memory_order_release) - 1;
    // The last reader out lets a waiting writer in.
    if ((left & kReaders) == 0 && (left & kWaitingWriters) != 0) state_.notify_all();
  }

 private:
  // state_: bit 31 a writer holds the lock; bits 16 to 30 the writers that
  // wait for it; bits 0 to 15 the readers that hold it.
  static constexpr uint32_t kWriterHolds = 1u << 31;
  static constexpr uint32_t kOneWaitingWriter = 1u << 16;
  static constexpr uint32_t kWaitingWriters = 0x7fffu << 16;
  static constexpr uint32_t kReaders = 0xffffu;

  // The pause between tries doubles up to this many pause instructions
  // (about half a microsecond), so that waiting threads do not keep the
  // lock's cache line from its holder.
  static constexpr unsigned kMaxPauses = 16;

  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }

  // Moves state_ from s to taken(s) as soon as free(s) holds: retrying for
  // up to retryFor_, then sleeping until the state changes.
  template <class Free, class Taken>
  void acquire(Free free, Taken taken) {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> until;
    bool sleep = false;
    unsigned pauses = 1;
    for (unsigned round = 1;; ++round) {
      uint32_t s = state_.load(std::memory_order_relaxed);
      if (free(s)) {
        if (state_.compare_exchange_weak(s, taken(s), std::memory_order_acquire, std::memory_order_relaxed)) return;
        continue;
      }
      if (!until) until = Clock::now() + retryFor_;
      if (!sleep && round % 32 == 0) sleep = Clock::now() >= *until;
      if (sleep) {
        state_.wait(s, std::memory_order_relaxed);
      } else {
        for (unsigned i = 0; i < pauses; ++i) pause();
        if (pauses < kMaxPauses) pauses *= 2;
      }
    }
  }

  std::atomic<uint32_t> state_{0};
  const std::chrono::microseconds retryFor_;
};

}  // namespace brindlow::repository
