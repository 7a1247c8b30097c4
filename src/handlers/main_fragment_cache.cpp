/*
 * Keeps one fragment per selection under a mutex and hands it out as a shared pointer, so a
 * caller's copy survives a replaced entry or a cleared map.
 */
#include "handlers/main_fragment_cache.h"

namespace brindlow {

std::shared_ptr<const std::string> MainFragmentCache::find(int64_t companyID, int64_t assignmentID,
                                                           uint64_t generation) const {
  std::lock_guard lock(mu_);
  const auto it = entries_.find({companyID, assignmentID});
  if (it == entries_.end() || it->second.generation != generation) return nullptr;
  return it->second.html;
}

void MainFragmentCache::put(int64_t companyID, int64_t assignmentID, uint64_t generation,
                            std::string html) {
  auto shared = std::make_shared<const std::string>(std::move(html));
  std::lock_guard lock(mu_);
  auto [it, inserted] = entries_.try_emplace({companyID, assignmentID});
  if (inserted && entries_.size() > kMaxEntries) {
    // With 256 entries held, a new key makes 257 and empties the map, itself included, so it goes
    // in again; `inserted` stays true, which lets the last line fill it.
    entries_.clear();
    it = entries_.try_emplace({companyID, assignmentID}).first;
  }
  // A slower request that started before a later write must not replace
  // the newer fragment.
  if (inserted || generation >= it->second.generation) it->second = {generation, std::move(shared)};
}

}  // namespace brindlow
