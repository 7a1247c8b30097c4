/*
 * Ties a token to a stored row through the token's hash, which opening, checking and closing all
 * use as the key. Opening writes the row, checking compares its two times with the limits, and
 * closing deletes it. Without a store, opening fails and checking returns false.
 */
#include "login/sessions.h"

#include "login/token.h"

namespace brindlow::login {

Result<std::string> SessionKeeper::open() {
  if (!store_) return Error::New("this store keeps no login sessions");
  const Time now = clock_.now();
  // Housekeeping at the rare moment of a login, so expired rows never pile up.
  (void)store_->DeleteExpiredLoginSessions(now.add(-limits_.lifetime), now.add(-limits_.idle));
  std::string token = newToken();
  if (Error err = store_->AddLoginSession(tokenHash(token), now)) return err;
  return token;
}

bool SessionKeeper::check(std::string_view token) {
  if (!store_ || !isWellFormedToken(token)) return false;
  const std::string hash = tokenHash(token);
  const Result<repository::LoginSession> found = store_->FindLoginSession(hash);
  if (!found.ok()) return false;
  const Time now = clock_.now();
  const repository::LoginSession& s = found.value();
  // A session ends exactly at the limit: with 12 idle hours, one last seen at 08:00 is refused at
  // 20:00.
  if (!now.before(s.Created.add(limits_.lifetime)) || !now.before(s.LastSeen.add(limits_.idle))) {
    (void)store_->DeleteLoginSession(hash);
    return false;
  }
  // The result is ignored, so a failed write does not turn a valid session away.
  if (!now.before(s.LastSeen.add(kTouchEvery))) (void)store_->TouchLoginSession(hash, now);
  return true;
}

void SessionKeeper::close(std::string_view token) {
  if (!store_ || !isWellFormedToken(token)) return;
  (void)store_->DeleteLoginSession(tokenHash(token));
}

}  // namespace brindlow::login
