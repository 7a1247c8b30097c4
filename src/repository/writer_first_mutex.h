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
// kRetryFor; only then does the thread sleep.
#pragma once

#include <pthread.h>

#include <chrono>

namespace brindlow::repository {

class WriterFirstMutex {
 public:
  WriterFirstMutex() {
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&lock_, &attr);
    pthread_rwlockattr_destroy(&attr);
  }
  ~WriterFirstMutex() { pthread_rwlock_destroy(&lock_); }
  WriterFirstMutex(const WriterFirstMutex&) = delete;
  WriterFirstMutex& operator=(const WriterFirstMutex&) = delete;

  // The names std::unique_lock and std::shared_lock expect.
  void lock() {
    if (!retry([this] { return pthread_rwlock_trywrlock(&lock_) == 0; })) pthread_rwlock_wrlock(&lock_);
  }
  void unlock() { pthread_rwlock_unlock(&lock_); }
  void lock_shared() {
    if (!retry([this] { return pthread_rwlock_tryrdlock(&lock_) == 0; })) pthread_rwlock_rdlock(&lock_);
  }
  void unlock_shared() { pthread_rwlock_unlock(&lock_); }

 private:
  static constexpr std::chrono::microseconds kRetryFor{500};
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

  // True once tryLock succeeds; false when kRetryFor has passed first.
  template <class TryLock>
  static bool retry(TryLock tryLock) {
    if (tryLock()) return true;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + kRetryFor;
    unsigned pauses = 1;
    for (unsigned round = 1;; ++round) {
      for (unsigned i = 0; i < pauses; ++i) pause();
      if (pauses < kMaxPauses) pauses *= 2;
      if (tryLock()) return true;
      if (round % 32 == 0 && Clock::now() >= until) return false;
    }
  }

  pthread_rwlock_t lock_;
};

}  // namespace brindlow::repository
