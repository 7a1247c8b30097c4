// Login sessions in memory, for the in-memory demonstration: a map of token
// hashes behind a lock of its own, never taken together with the records'.
// The periodic reset empties the records only, so a reset does not log the
// user out; the sessions end with the process.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

#include "repository/login_sessions.h"

namespace brindlow::repository {

class MemoryLoginSessions : public LoginSessionStore {
 public:
  Error AddLoginSession(std::string_view tokenHash, Time at) override;
  Result<LoginSession> FindLoginSession(std::string_view tokenHash) override;
  Error TouchLoginSession(std::string_view tokenHash, Time at) override;
  Error DeleteLoginSession(std::string_view tokenHash) override;
  Error DeleteExpiredLoginSessions(Time createdBefore, Time seenBefore) override;

 private:
  std::mutex mu_;
  std::unordered_map<std::string, LoginSession> sessions_;  // guarded by mu_
};

}  // namespace brindlow::repository
