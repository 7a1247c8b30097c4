// The periodic reset of the proof of concept: store emptied, start-up
// settings restored, next reset time announced.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "http/request_log.h"
#include "server.h"

namespace brindlow {

Time Server::nextResetAt() {
  std::lock_guard lock(mu);
  return resetAt;
}

void Server::resetOnce(std::chrono::nanoseconds interval) {
  // The store locks itself; mu is not held meanwhile.
  if (auto* store = dynamic_cast<repository::Resetter*>(repo.get())) store->Reset();
  // The renderings are of records that are gone; their memory goes too,
  // back to the kernel, not only to the allocator's free lists.
  mainFragments->clear();
  renderedRows->clear();
  malloc_trim(0);
  const Time next = clock.now().add(interval);
  {
    std::lock_guard lock(mu);
    Cfg = initialCfg;
    resetAt = next;
  }
  info.log(fmt::format("in-memory proof-of-concept state reset after {}", http::formatSpan(interval)));
}

void Server::resetLoop(std::chrono::nanoseconds interval) {
  using Steady = std::chrono::steady_clock;
  // Ticks at whole multiples of the interval after the start, however long
  // each reset takes; ticks missed while a reset overran are skipped.
  const auto period =
      std::max(std::chrono::duration_cast<Steady::duration>(interval), Steady::duration(1));
  auto tick = Steady::now() + period;
  for (;;) {
    std::this_thread::sleep_until(tick);
    resetOnce(interval);
    tick += period;
    if (const auto now = Steady::now(); tick <= now) tick += ((now - tick) / period + 1) * period;
  }
}

}  // namespace brindlow
