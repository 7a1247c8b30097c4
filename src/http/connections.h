// The open connections of the listener, for the cap on their number. When
// more are open than the cap allows, connections are asked to close in this
// order: idle ones (waiting for the next request head with no byte of it
// yet; a connection silent since it was accepted counts), then ones already
// closing down, then ones reading a head, then ones reading a body; within
// each, the one longest in that state first. Connections whose request is
// being handled or answered are never asked, so every request that got that
// far gets its answer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace brindlow::http {

// In the order in which connections are asked to close.
enum class Phase : std::uint8_t { Idle, Closing, ReadingHead, ReadingBody, Answering };

// One connection as the table sees it. Its own thread moves it from phase
// to phase; the thread that accepts reads the phases to choose whom to shed.
class Connection {
 public:
  explicit Connection(std::function<void()> shed);

  void enter(Phase phase);
  Phase phase() const { return phase_.load(std::memory_order_relaxed); }
  // The connection declined to close (it was answering by then): it may be
  // asked again later.
  void declineShed() { shedAsked_.store(false, std::memory_order_relaxed); }

 private:
  friend class ConnectionTable;

  std::atomic<Phase> phase_{Phase::Idle};
  std::atomic<std::int64_t> since_;  // steady clock, nanoseconds
  std::atomic<bool> shedAsked_{false};
  const std::function<void()> shed_;  // posts the request to close; any thread
  std::size_t index_ = 0;             // in the table's list; guarded by its mutex
};

class ConnectionTable {
 public:
  explicit ConnectionTable(std::size_t cap) : cap_(cap) {}

  // Registers a connection, idle from now on; `shed` asks it to close and
  // must only post that request to the connection's own thread.
  std::shared_ptr<Connection> add(std::function<void()> shed);
  void remove(const Connection& conn);

  // Asks connections to close until those not yet asked are within the
  // cap, never `spare` (the one just accepted, so that a fresh request is
  // served even when every other connection is busy); returns how many
  // were asked.
  std::size_t shedOverCap(const Connection* spare = nullptr);
  // Asks one connection to close whatever the count (the descriptors ran
  // out first); false when none can be asked.
  bool shedOne();

  std::size_t size() const;
  std::size_t cap() const { return cap_; }

 private:
  // The best connection to ask under the order above, or null; mu_ held.
  Connection* pickLocked(const Connection* spare) const;

  const std::size_t cap_;
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Connection>> open_;  // guarded by mu_
};

// The cap for the descriptors free when serving begins: 64 kept for the
// program's own files (the store and its journal, backups), at most 10,000,
// never below a handful.
std::size_t connectionCapFor(std::uint64_t descriptorLimit);

}  // namespace brindlow::http
