/*
 * Keeps a queue of recent failure times per client, oldest first, under one mutex. A check or a
 * new failure first drops the client's times that have left the window, so the queue's length and
 * front alone tell whether and how long to wait. A success removes the queue.
 */
#include "login/throttle.h"

#include <algorithm>

namespace brindlow::login {

void LoginThrottle::forgetOld(std::deque<Time>& failures, const Time& now) const {
  while (!failures.empty() && !now.before(failures.front().add(kWindow))) failures.pop_front();
}

int64_t LoginThrottle::retryAfterSeconds(const std::string& client) {
  const Time now = clock_.now();
  std::lock_guard lock(mu_);
  const auto found = failures_.find(client);
  if (found == failures_.end()) return 0;
  forgetOld(found->second, now);
  if (found->second.size() < static_cast<std::size_t>(kMaxFailures)) return 0;
  // With failures at minutes 0, 1, 2, 3 and 4, a check at minute 10 gets 300. Rounding up keeps a
  // client from being told to return before the window has passed.
  const int64_t nanos = found->second.front().add(kWindow).nanosSince(now);
  return std::max<int64_t>(1, (nanos + 999'999'999) / 1'000'000'000);
}

void LoginThrottle::recordFailure(const std::string& client) {
  const Time now = clock_.now();
  std::lock_guard lock(mu_);
  // A client already tracked needs no new entry, so it pushes nobody out.
  if (failures_.size() >= kMaxClients && !failures_.contains(client)) {
    // Make room: the clients whose failures are all out of the window,
    // else the one whose last failure is oldest.
    for (auto& [name, times] : failures_) forgetOld(times, now);
    std::erase_if(failures_, [](const auto& entry) { return entry.second.empty(); });
    if (failures_.size() >= kMaxClients) {
      // The erase above left no empty queue, so back() is valid for each entry compared.
      auto stalest = std::min_element(failures_.begin(), failures_.end(), [](const auto& a, const auto& b) {
        return a.second.back().before(b.second.back());
      });
      failures_.erase(stalest);
    }
  }
  std::deque<Time>& failures = failures_[client];
  forgetOld(failures, now);
  failures.push_back(now);
  // Only the last kMaxFailures decide anything.
  while (failures.size() > static_cast<std::size_t>(kMaxFailures)) failures.pop_front();
}

void LoginThrottle::recordSuccess(const std::string& client) {
  std::lock_guard lock(mu_);
  failures_.erase(client);
}

std::size_t LoginThrottle::trackedClients() {
  std::lock_guard lock(mu_);
  return failures_.size();
}

}  // namespace brindlow::login
