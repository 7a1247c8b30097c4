/*
 * Keeps shared texts by key and version within a byte budget, dropping the least recently used
 * first. A key's hash picks its shard, and each shard has its own mutex, list, index and byte
 * count. The public calls take the shard's lock and then use the Locked helpers, which rely on it
 * being held.
 */
#include "render_cache.h"

#include <algorithm>
#include <functional>

namespace brindlow {
namespace {

// A list node, an index node with its bucket, the shared text's control
// block and the two strings' own headers, rounded up.
constexpr std::size_t kEntryOverheadBytes = 192;

}  // namespace

// Zero shards count as one. The budget is divided evenly and rounded down: 1000 bytes over 3
// shards give 333 each, which also caps a single entry.
RenderCache::RenderCache(std::size_t budgetBytes, std::size_t shards)
    : shardCount_(std::max<std::size_t>(shards, 1)),
      shardBudget_(budgetBytes / shardCount_),
      shards_(std::make_unique<Shard[]>(shardCount_)) {}

std::size_t RenderCache::entryBytes(std::string_view key, const std::string& html) {
  return key.size() + html.size() + kEntryOverheadBytes;
}

RenderCache::Shard& RenderCache::shardOf(std::string_view key) {
  if (shardCount_ == 1) return shards_[0];
  return shards_[std::hash<std::string_view>()(key) % shardCount_];
}

RenderCache::Html RenderCache::find(std::string_view key, uint64_t version) {
  Shard& shard = shardOf(key);
  std::lock_guard lock(shard.mu);
  return findLocked(shard, key, version);
}

// Results stand in the order of the keys, null for a miss. The lock is taken anew for each key, so
// the results need not belong to one moment.
std::vector<RenderCache::Html> RenderCache::findAll(std::span<const std::string> keys) {
  std::vector<Html> found;
  found.reserve(keys.size());
  for (const std::string& key : keys) found.push_back(find(key, 0));
  return found;
}

void RenderCache::put(std::string key, uint64_t version, Html html) {
  Shard& shard = shardOf(key);
  std::lock_guard lock(shard.mu);
  putLocked(shard, std::move(key), version, std::move(html));
}

void RenderCache::putAll(std::vector<std::pair<std::string, Html>>&& entries) {
  for (auto& [key, html] : entries) put(std::move(key), 0, std::move(html));
}

void RenderCache::clear() {
  for (std::size_t i = 0; i < shardCount_; ++i) {
    Shard& shard = shards_[i];
    std::lock_guard lock(shard.mu);
    shard.index.clear();
    shard.lru.clear();
    shard.held = 0;
  }
}

std::size_t RenderCache::bytesHeld() const {
  std::size_t held = 0;
  for (std::size_t i = 0; i < shardCount_; ++i) {
    std::lock_guard lock(shards_[i].mu);
    held += shards_[i].held;
  }
  return held;
}

RenderCache::Html RenderCache::findLocked(Shard& shard, std::string_view key, uint64_t version) {
  const auto it = shard.index.find(key);
  if (it == shard.index.end()) return nullptr;
  const Lru::iterator entry = it->second;
  if (entry->version != version) {
    // With version 5 held, asking for 6 drops the entry, while asking for 4 misses but leaves it
    // for callers of 5.
    if (entry->version < version) removeLocked(shard, entry);
    return nullptr;
  }
  // splice moves the node without invalidating its iterator, so the index stays right.
  shard.lru.splice(shard.lru.begin(), shard.lru, entry);
  return entry->html;
}

void RenderCache::putLocked(Shard& shard, std::string&& key, uint64_t version, Html&& html) {
  if (!html) return;
  if (const auto it = shard.index.find(key); it != shard.index.end()) {
    if (it->second->version > version) return;
    removeLocked(shard, it->second);
  }
  const std::size_t bytes = entryBytes(key, *html);
  // Past this check the eviction loop must end: an emptied shard holds 0 bytes, and the entry
  // fits.
  if (bytes > shardBudget_) return;
  while (shard.held + bytes > shardBudget_) removeLocked(shard, std::prev(shard.lru.end()));
  shard.lru.push_front(
      Entry{.key = std::move(key), .version = version, .html = std::move(html), .bytes = bytes});
  // The key was moved into the list node, so it is read from there.
  shard.index.emplace(shard.lru.front().key, shard.lru.begin());
  shard.held += bytes;
}

void RenderCache::removeLocked(Shard& shard, Lru::iterator it) {
  // The index goes first, because the key is read from the node that the last line destroys.
  shard.index.erase(it->key);
  shard.held -= it->bytes;
  shard.lru.erase(it);
}

}  // namespace brindlow
