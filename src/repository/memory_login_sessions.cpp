/*
 * Keeps login sessions in a map by token hash, each operation holding the one mutex for its whole
 * run, so threads take turns.
 */
#include "repository/memory_login_sessions.h"

#include "repository/repository.h"

namespace brindlow::repository {

Error MemoryLoginSessions::AddLoginSession(std::string_view tokenHash, Time at) {
  std::lock_guard lock(mu_);
  // A hash added again starts over: both of its times are replaced.
  sessions_.insert_or_assign(std::string(tokenHash), LoginSession{.Created = at, .LastSeen = at});
  return {};
}

Result<LoginSession> MemoryLoginSessions::FindLoginSession(std::string_view tokenHash) {
  std::lock_guard lock(mu_);
  const auto found = sessions_.find(std::string(tokenHash));
  if (found == sessions_.end()) return ErrNotFound;
  return found->second;
}

Error MemoryLoginSessions::TouchLoginSession(std::string_view tokenHash, Time at) {
  std::lock_guard lock(mu_);
  const auto found = sessions_.find(std::string(tokenHash));
  // An unknown hash is no error and adds nothing, so a touch never brings a deleted session back.
  if (found != sessions_.end()) found->second.LastSeen = at;
  return {};
}

Error MemoryLoginSessions::DeleteLoginSession(std::string_view tokenHash) {
  std::lock_guard lock(mu_);
  sessions_.erase(std::string(tokenHash));
  return {};
}

Error MemoryLoginSessions::DeleteExpiredLoginSessions(Time createdBefore, Time seenBefore) {
  std::lock_guard lock(mu_);
  std::erase_if(sessions_, [&](const auto& entry) {
    // Either limit alone ends a session: recent use does not save one created too long ago.
    return entry.second.Created.before(createdBefore) || entry.second.LastSeen.before(seenBefore);
  });
  return {};
}

}  // namespace brindlow::repository
