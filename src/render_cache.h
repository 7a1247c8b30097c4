// Rendered HTML kept for reuse, by key, within one byte budget: the main
// fragments that GET /main hands out again while the store is unchanged,
// and the rows of the main screen's lists. When a new entry would pass the
// budget, the least recently used entries go first. Safe from several
// threads at once.
//
//   RenderCache cache;
//   cache.put("main 3 0", generation, std::make_shared<const std::string>(html));
//   if (RenderCache::Html hit = cache.find("main 3 0", generation)) w.body = *hit;
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brindlow {

// The most bytes of rendered HTML the program keeps for reuse, keys and
// bookkeeping counted: main fragments and rows together (the Server shares
// it out between them). Identifiers that a browser sends are unbounded, so
// without a budget every selection asked for once would stay held.
inline constexpr std::size_t kRenderCacheBudgetBytes = 8 * 1024 * 1024;

class RenderCache {
 public:
  using Html = std::shared_ptr<const std::string>;

  // A cache of `budgetBytes` in `shards` parts, each with its own lock and
  // an equal share of the budget, keys dealt out to them by hash: threads
  // that look up different keys seldom wait for one another. Within its
  // part, the least recently used entry goes first.
  explicit RenderCache(std::size_t budgetBytes = kRenderCacheBudgetBytes, std::size_t shards = 1);

  // The HTML kept under `key` at `version`, or null. A hit becomes the most
  // recently used entry; an entry of an older version is dropped, since
  // nothing asks for it again.
  Html find(std::string_view key, uint64_t version = 0);
  // find() of each key at version 0: the i-th result for the i-th key.
  std::vector<Html> findAll(std::span<const std::string> keys);

  // Keeps `html` under `key` at `version`, as the most recently used entry,
  // unless the entry there has a newer version (a slower request that began
  // before a write must not replace what came after it). An entry larger
  // than a part's share of the budget is not kept.
  void put(std::string key, uint64_t version, Html html);
  // put() of each entry at version 0.
  void putAll(std::vector<std::pair<std::string, Html>>&& entries);

  // Drops every entry.
  void clear();

  // The bytes the entries count against the budget; never above it.
  std::size_t bytesHeld() const;
  std::size_t budget() const { return shardBudget_ * shardCount_; }

  // What one entry counts: its key, its HTML and the bookkeeping around
  // them (list and index nodes, the shared text's control block).
  static std::size_t entryBytes(std::string_view key, const std::string& html);

 private:
  struct Entry {
    std::string key;
    uint64_t version = 0;
    Html html;
    std::size_t bytes = 0;
  };
  using Lru = std::list<Entry>;  // the most recently used first

  struct Shard {
    mutable std::mutex mu;
    Lru lru;                                                    // guarded by mu
    std::unordered_map<std::string_view, Lru::iterator> index;  // keys point into lru; guarded by mu
    std::size_t held = 0;                                       // guarded by mu
  };

  Shard& shardOf(std::string_view key);
  Html findLocked(Shard& shard, std::string_view key, uint64_t version);
  void putLocked(Shard& shard, std::string&& key, uint64_t version, Html&& html);
  static void removeLocked(Shard& shard, Lru::iterator it);

  const std::size_t shardCount_;
  const std::size_t shardBudget_;
  const std::unique_ptr<Shard[]> shards_;
};

}  // namespace brindlow
