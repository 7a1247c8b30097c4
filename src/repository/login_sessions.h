// The optional capability of a store that keeps login sessions, apart from
// the domain records: a holder of a Repository discovers it with
// dynamic_cast<LoginSessionStore*>. Sessions are kept under the hash of
// their token only (login/token.h), so a copy of the store opens none.
//
//   store.AddLoginSession(tokenHash(token), clock.now());
//   Result<LoginSession> s = store.FindLoginSession(tokenHash(token));
//
// Writing a session never counts as a change of the records
// (ChangeCounter), so a login does not make the cached views stale.
// Safe to call from many threads.
#pragma once

#include <string>
#include <string_view>

#include "clock.h"
#include "error.h"

namespace brindlow::repository {

struct LoginSession {
  Time Created;
  Time LastSeen;
};

class LoginSessionStore {
 public:
  virtual ~LoginSessionStore() = default;
  // Records a session created, and last seen, at `at`. Fails only when the
  // store cannot save; a hash already recorded is replaced.
  virtual Error AddLoginSession(std::string_view tokenHash, Time at) = 0;
  // ErrNotFound when no session has that hash.
  virtual Result<LoginSession> FindLoginSession(std::string_view tokenHash) = 0;
  // Moves LastSeen to `at`; succeeds also when the session is gone.
  virtual Error TouchLoginSession(std::string_view tokenHash, Time at) = 0;
  // Removes the session; succeeds also when there is none.
  virtual Error DeleteLoginSession(std::string_view tokenHash) = 0;
  // Removes every session created before `createdBefore` or last seen
  // before `seenBefore`.
  virtual Error DeleteExpiredLoginSessions(Time createdBefore, Time seenBefore) = 0;
};

}  // namespace brindlow::repository
