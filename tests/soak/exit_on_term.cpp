// Linked into the soak build only. The program never exits by itself, so a
// sanitizer would never get to its end-of-process leak check; here SIGTERM
// runs that check (AddressSanitizer builds) and then ends the process at
// once with status 0, without running destructors under the serving
// threads. A leak makes the check end the process with its own error status.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define BRINDLOW_SOAK_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRINDLOW_SOAK_LEAK_CHECK 1
#endif
#endif

#ifdef BRINDLOW_SOAK_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Runs before main, so every thread the program starts inherits the
// blocked SIGTERM and only the waiter below receives it.
struct TermWaiter {
  TermWaiter() {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    std::thread([term] {
      int sig = 0;
      sigwait(&term, &sig);
#ifdef BRINDLOW_SOAK_LEAK_CHECK
      __lsan_do_leak_check();
#endif
      _exit(0);
    }).detach();
  }
};

const TermWaiter waiter;

}  // namespace
