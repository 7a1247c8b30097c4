// The login throttle: after kMaxFailures failed logins from one client
// address within kWindow, further attempts from it are refused until the
// oldest of those failures is kWindow old. A refused attempt is not
// checked and not counted. Memory is bounded: at most kMaxClients
// addresses are tracked, the stalest dropped first.
//
//   if (int64_t wait = throttle.retryAfterSeconds(client)) refuse(429, wait);
//   ok ? throttle.recordSuccess(client) : throttle.recordFailure(client);
//
// Safe to call from many threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "clock.h"

namespace brindlow::login {

class LoginThrottle {
 public:
  static constexpr int kMaxFailures = 5;
  static constexpr std::chrono::minutes kWindow{15};
  static constexpr std::size_t kMaxClients = 10000;

  explicit LoginThrottle(const Clock& clock) : clock_(clock) {}

  // Whole seconds (rounded up) until `client` may try again; 0 when it may now.
  int64_t retryAfterSeconds(const std::string& client);
  void recordFailure(const std::string& client);
  // A success forgets the client's failures.
  void recordSuccess(const std::string& client);
  // How many client addresses have failures on record.
  std::size_t trackedClients();

 private:
  // REQUIRES: mu_ held. Drops the failures that are out of the window.
  void forgetOld(std::deque<Time>& failures, const Time& now) const;

  const Clock& clock_;
  std::mutex mu_;
  std::unordered_map<std::string, std::deque<Time>> failures_;  // guarded by mu_; oldest first
};

}  // namespace brindlow::login
