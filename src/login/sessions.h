// Login sessions over the store: opening one (a new token, its hash
// stored), checking a token from a cookie against the idle timeout and the
// absolute lifetime, and closing one. The token itself is never stored or
// logged.
//
//   Result<std::string> token = keeper.open();   // into the cookie
//   if (keeper.check(cookieToken)) serve();
//
// Safe to call from many threads (the store locks itself).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "clock.h"
#include "error.h"
#include "repository/login_sessions.h"

namespace brindlow::login {

struct SessionLimits {
  std::chrono::minutes idle{12 * 60};
  std::chrono::minutes lifetime{30 * 24 * 60};
};

class SessionKeeper {
 public:
  // A use refreshes the session's last-seen time at most this often, so
  // that a busy page does not write to the store on every request.
  static constexpr std::chrono::minutes kTouchEvery{1};

  // `store` may be null (a store without login sessions): then no session
  // opens and no token checks.
  SessionKeeper(repository::LoginSessionStore* store, const Clock& clock, SessionLimits limits)
      : store_(store), clock_(clock), limits_(limits) {}

  // A new session's token; also drops the sessions that have expired.
  Result<std::string> open();
  // True when the token names a session that is neither idle too long nor
  // past its lifetime; an expired session is removed.
  bool check(std::string_view token);
  // Ends the token's session, if any.
  void close(std::string_view token);

  const SessionLimits& limits() const { return limits_; }

 private:
  repository::LoginSessionStore* const store_;
  const Clock& clock_;
  const SessionLimits limits_;
};

}  // namespace brindlow::login
