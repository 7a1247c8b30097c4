#include "render_cache.h"

namespace brindlow {
namespace {

// A list node, an index node with its bucket, the shared text's control
// block and the two strings' own headers, rounded up.
constexpr std::size_t kEntryOverheadBytes = 192;

}  // namespace

RenderCache::RenderCache(std::size_t budgetBytes) : budget_(budgetBytes) {}

std::size_t RenderCache::entryBytes(std::string_view key, const std::string& html) {
  return key.size() + html.size() + kEntryOverheadBytes;
}

RenderCache::Html RenderCache::find(std::string_view key, uint64_t version) {
  std::lock_guard lock(mu_);
  return findLocked(key, version);
}

std::vector<RenderCache::Html> RenderCache::findAll(std::span<const std::string> keys) {
  std::vector<Html> found;
  found.reserve(keys.size());
  std::lock_guard lock(mu_);
  for (const std::string& key : keys) found.push_back(findLocked(key, 0));
  return found;
}

void RenderCache::put(std::string key, uint64_t version, Html html) {
  std::lock_guard lock(mu_);
  putLocked(std::move(key), version, std::move(html));
}

void RenderCache::putAll(std::vector<std::pair<std::string, Html>>&& entries) {
  std::lock_guard lock(mu_);
  for (auto& [key, html] : entries) putLocked(std::move(key), 0, std::move(html));
}

void RenderCache::clear() {
  std::lock_guard lock(mu_);
  index_.clear();
  lru_.clear();
  held_ = 0;
}

std::size_t RenderCache::bytesHeld() const {
  std::lock_guard lock(mu_);
  return held_;
}

RenderCache::Html RenderCache::findLocked(std::string_view key, uint64_t version) {
  const auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  const Lru::iterator entry = it->second;
  if (entry->version != version) {
    if (entry->version < version) removeLocked(entry);
    return nullptr;
  }
  lru_.splice(lru_.begin(), lru_, entry);
  return entry->html;
}

void RenderCache::putLocked(std::string&& key, uint64_t version, Html&& html) {
  if (!html) return;
  if (const auto it = index_.find(key); it != index_.end()) {
    if (it->second->version > version) return;
    removeLocked(it->second);
  }
  const std::size_t bytes = entryBytes(key, *html);
  if (bytes > budget_) return;
  while (held_ + bytes > budget_) removeLocked(std::prev(lru_.end()));
  lru_.push_front(Entry{.key = std::move(key), .version = version, .html = std::move(html), .bytes = bytes});
  index_.emplace(lru_.front().key, lru_.begin());
  held_ += bytes;
}

void RenderCache::removeLocked(Lru::iterator it) {
  index_.erase(it->key);
  held_ -= it->bytes;
  lru_.erase(it);
}

}  // namespace brindlow
