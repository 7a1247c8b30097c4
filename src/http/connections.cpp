/*
 * Keeps the open connections in an unordered list under one mutex and chooses which of them to ask
 * to close. Each connection publishes its phase and the time it entered it as atomics, so choosing
 * never waits for a connection's own thread. A chosen one is marked as asked under the lock and
 * called only after the lock is released; the mark keeps it from being chosen again until
 * declineShed clears it.
 */
#include "http/connections.h"

#include <algorithm>

namespace brindlow::http {
namespace {

std::int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Descriptors left for the store, its journal, backups, the logs.
constexpr std::uint64_t kReservedDescriptors = 64;
constexpr std::size_t kMaxConnections = 10'000;
constexpr std::size_t kMinConnections = 8;

}  // namespace

Connection::Connection(std::function<void()> shed) : since_(nowNanos()), shed_(std::move(shed)) {}

void Connection::enter(Phase phase) {
  // The two stores are not one step, so pickLocked may pair the new time with the old phase for a
  // moment.
  since_.store(nowNanos(), std::memory_order_relaxed);
  phase_.store(phase, std::memory_order_relaxed);
}

std::shared_ptr<Connection> ConnectionTable::add(std::function<void()> shed) {
  auto conn = std::make_shared<Connection>(std::move(shed));
  std::lock_guard lock(mu_);
  conn->index_ = open_.size();
  open_.push_back(conn);
  return conn;
}

void ConnectionTable::remove(const Connection& conn) {
  std::lock_guard lock(mu_);
  const std::size_t i = conn.index_;
  // Makes a second removal do nothing: index_ would by then lie past the end or name another
  // connection's slot.
  if (i >= open_.size() || open_[i].get() != &conn) return;
  open_[i] = std::move(open_.back());
  open_[i]->index_ = i;
  open_.pop_back();
}

Connection* ConnectionTable::pickLocked(const Connection* spare) const {
  Connection* best = nullptr;
  Phase bestPhase = Phase::Answering;
  std::int64_t bestSince = 0;
  for (const auto& conn : open_) {
    if (conn.get() == spare || conn->shedAsked_.load(std::memory_order_relaxed)) continue;
    const Phase phase = conn->phase();
    // A phase later than the best one's loses outright. Past this line an earlier phase wins
    // however recent it is, and an equal one wins only with the older time.
    if (phase == Phase::Answering || phase > bestPhase) continue;
    const std::int64_t since = conn->since_.load(std::memory_order_relaxed);
    if (best == nullptr || phase < bestPhase || since < bestSince) {
      best = conn.get();
      bestPhase = phase;
      bestSince = since;
    }
  }
  return best;
}

std::size_t ConnectionTable::shedOverCap(const Connection* spare) {
  std::vector<std::shared_ptr<Connection>> asked;
  {
    std::lock_guard lock(mu_);
    if (open_.size() <= cap_) return 0;
    // Connections already asked stay in open_ until removed, so they are counted out: with a cap
    // of 100 and 103 open, 2 of them asked, 101 remain and one more is asked.
    std::size_t notAsked = 0;
    for (const auto& conn : open_) notAsked += conn->shedAsked_.load(std::memory_order_relaxed) ? 0 : 1;
    while (notAsked > cap_) {
      Connection* victim = pickLocked(spare);
      if (victim == nullptr) break;
      victim->shedAsked_.store(true, std::memory_order_relaxed);
      // The shared pointer keeps the connection alive for the call below, even if it is removed
      // once the lock is gone.
      asked.push_back(open_[victim->index_]);
      --notAsked;
    }
  }
  // Outside the lock: the request goes through the connection's executor.
  for (const auto& conn : asked) conn->shed_();
  return asked.size();
}

bool ConnectionTable::shedOne() {
  std::shared_ptr<Connection> victim;
  {
    std::lock_guard lock(mu_);
    Connection* picked = pickLocked(nullptr);
    if (picked == nullptr) return false;
    picked->shedAsked_.store(true, std::memory_order_relaxed);
    victim = open_[picked->index_];
  }
  victim->shed_();
  return true;
}

std::size_t ConnectionTable::size() const {
  std::lock_guard lock(mu_);
  return open_.size();
}

std::size_t connectionCapFor(std::uint64_t descriptorLimit) {
  // Tested before the subtraction, which is unsigned and would wrap. A limit of 50 gives 8, 1,024
  // gives 960 and 20,000 gives 10,000.
  if (descriptorLimit <= kReservedDescriptors + kMinConnections) return kMinConnections;
  return static_cast<std::size_t>(std::min<std::uint64_t>(descriptorLimit - kReservedDescriptors, kMaxConnections));
}

}  // namespace brindlow::http
