// The cache of rendered HTML: its byte budget, least recently used first
// out, and versions that never go back.
#include "render_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace brindlow {
namespace {

RenderCache::Html html(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

// Keys of one length, so that equal pages count alike.
std::string keyOf(int i) {
  std::string n = std::to_string(i);
  return "main " + std::string(6 - n.size(), '0') + n + " 0";
}


// Filled far past its budget, the cache holds no more than the budget, and
// what goes first is what was used longest ago.
TEST(RenderCacheTest, FilledPastTheBudgetItDropsTheLeastRecentlyUsed) {
  const std::string page(10 * 1024, 'x');
  const std::size_t entry = RenderCache::entryBytes(keyOf(0), page);
  RenderCache cache(10 * entry);
  for (int i = 0; i < 10; ++i) cache.put(keyOf(i), 1, html(page));
  EXPECT_EQ(cache.bytesHeld(), 10 * entry);
  // Entry 0 is used again, so 1 is now the least recently used.
  ASSERT_NE(cache.find(keyOf(0), 1), nullptr);
  cache.put(keyOf(10), 1, html(page));
  EXPECT_EQ(cache.bytesHeld(), 10 * entry);
  EXPECT_NE(cache.find(keyOf(0), 1), nullptr);
  EXPECT_EQ(cache.find(keyOf(1), 1), nullptr);
  EXPECT_NE(cache.find(keyOf(2), 1), nullptr);

  // Then a thousand more: always within the budget, the newest ones kept.
  for (int i = 11; i < 1011; ++i) {
    cache.put(keyOf(i), 1, html(page));
    ASSERT_LE(cache.bytesHeld(), cache.budget());
  }
  for (int i = 1001; i < 1011; ++i) EXPECT_NE(cache.find(keyOf(i), 1), nullptr) << i;
  EXPECT_EQ(cache.find(keyOf(1000), 1), nullptr);

  // One large entry makes room by dropping as many of the oldest as it needs.
  cache.put("big", 1, html(std::string(5 * page.size(), 'y')));
  EXPECT_LE(cache.bytesHeld(), cache.budget());
  EXPECT_NE(cache.find("big", 1), nullptr);
  EXPECT_EQ(cache.find(keyOf(1001), 1), nullptr);
  EXPECT_NE(cache.find(keyOf(1010), 1), nullptr);
}

// In parts, each part keeps to its share: the whole never passes the
// budget, and an entry larger than a share is not kept.
TEST(RenderCacheTest, APartedCacheKeepsEachPartWithinItsShare) {
  const std::string row(900, 'r');
  const std::size_t entry = RenderCache::entryBytes(keyOf(0), row);
  RenderCache cache(4 * 8 * entry, 4);
  EXPECT_EQ(cache.budget(), 4 * 8 * entry);
  for (int i = 0; i < 2000; ++i) {
    cache.put(keyOf(i), 0, html(row));
    ASSERT_LE(cache.bytesHeld(), cache.budget());
  }
  EXPECT_GT(cache.bytesHeld(), cache.budget() / 2);  // the parts fill, not one alone
  EXPECT_NE(cache.find(keyOf(1999)), nullptr);        // the newest stays
  EXPECT_EQ(cache.find(keyOf(0)), nullptr);
  cache.put("wide", 0, html(std::string(8 * entry, 'w')));
  EXPECT_EQ(cache.find("wide"), nullptr);
  cache.clear();
  EXPECT_EQ(cache.bytesHeld(), 0u);
}

TEST(RenderCacheTest, AnEntryLargerThanTheBudgetIsNotKept) {
  RenderCache cache(4096);
  cache.put("small", 0, html("s"));
  cache.put("huge", 0, html(std::string(4096, 'h')));
  EXPECT_EQ(cache.find("huge"), nullptr);
  EXPECT_NE(cache.find("small"), nullptr);  // nothing was dropped for it
  EXPECT_EQ(cache.bytesHeld(), RenderCache::entryBytes("small", "s"));
}

TEST(RenderCacheTest, AnOlderRenderingNeverReplacesANewerOne) {
  RenderCache cache;
  cache.put("main 1 2", 7, html("seven"));
  cache.put("main 1 2", 6, html("six"));  // a slow request that began before the write
  ASSERT_NE(cache.find("main 1 2", 7), nullptr);
  EXPECT_EQ(*cache.find("main 1 2", 7), "seven");
  EXPECT_EQ(cache.find("main 1 2", 6), nullptr);
  EXPECT_EQ(cache.find("main 1 3", 7), nullptr);
  // A newer one replaces it, counted once.
  cache.put("main 1 2", 8, html("eight"));
  EXPECT_EQ(*cache.find("main 1 2", 8), "eight");
  EXPECT_EQ(cache.bytesHeld(), RenderCache::entryBytes("main 1 2", "eight"));
  // Asked for at a later version, a stale entry is dropped at once.
  EXPECT_EQ(cache.find("main 1 2", 9), nullptr);
  EXPECT_EQ(cache.bytesHeld(), 0u);
}

TEST(RenderCacheTest, ManyAtOnceAndClear) {
  RenderCache cache;
  std::vector<std::pair<std::string, RenderCache::Html>> rows;
  rows.emplace_back("a", html("<a>"));
  rows.emplace_back("b", html("<b>"));
  cache.putAll(std::move(rows));
  const std::vector<std::string> keys = {"b", "x", "a"};
  const auto found = cache.findAll(keys);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(*found[0], "<b>");
  EXPECT_EQ(found[1], nullptr);
  EXPECT_EQ(*found[2], "<a>");
  cache.clear();
  EXPECT_EQ(cache.bytesHeld(), 0u);
  EXPECT_EQ(cache.find("a"), nullptr);
}

TEST(RenderCacheConcurrencyTest, ThreadsPutAndFindWithinTheBudget) {
  for (const std::size_t shards : {1, 4}) {
    SCOPED_TRACE(shards);
    RenderCache cache(64 * 1024, shards);
    constexpr int kThreads = 8, kRounds = 2000;
    std::vector<std::thread> threads;
    std::vector<int> wrong(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kRounds; ++i) {
          const std::string key = keyOf(i % 300);
          const std::string text(100 + i % 300, static_cast<char>('a' + i % 26));
          if (auto hit = cache.find(key, 1); hit && hit->size() != text.size()) ++wrong[t];
          cache.put(key, 1, html(text));
          if (cache.bytesHeld() > cache.budget()) ++wrong[t];
          if (i % 500 == t) cache.clear();
        }
      });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  }
}

}  // namespace
}  // namespace brindlow
