#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_store.h"
#include "repository/memory.h"
#include "server.h"

namespace brindlow {
namespace {

using namespace std::chrono_literals;

repository::Company company(const char* name) {
  repository::Company c;
  c.Name = name;
  return c;
}

Config startupConfig() {
  Config c;
  c.ListenAddr = "127.0.0.1:8081";
  c.CompanyName = "Start-up Ltd";
  c.BankInfo = "Bank\nIBAN";
  c.PaymentTermsDays = 8;
  c.MVGPercent = 25;
  return c;
}

// Collects log lines; lets a test wait, bounded, for a number of them.
struct LineSink {
  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::string> lines;

  Logger logger(const Clock& clock) {
    return Logger(
        [this](std::string_view line) {
          {
            std::lock_guard lock(mu);
            lines.emplace_back(line);
          }
          changed.notify_all();
        },
        "INFO\t", false, clock);
  }
  std::vector<std::string> copy() {
    std::lock_guard lock(mu);
    return lines;
  }
};

// A store with the reset capability that notes what it saw when called.
class ResettableStore : public fakes::EmptyStore, public repository::Resetter {
 public:
  void Reset() override {
    ++resets;
    // The server's lock must be free while the store resets, and the
    // settings not yet restored: another thread can read them meanwhile.
    // The future is kept, so that a lock held by mistake fails the test
    // instead of blocking this call.
    settingsRead = std::async(std::launch::async, [s = server] { return s->cfgCopy().CompanyName; });
    if (settingsRead.wait_for(10s) == std::future_status::ready) {
      muFree = true;
      companyNameDuringReset = settingsRead.get();
    }
  }
  Server* server = nullptr;
  int resets = 0;
  bool muFree = false;
  std::string companyNameDuringReset;
  std::future<std::string> settingsRead;
};

class ResetOnceTest : public ::testing::Test {
 protected:
  ManualClock clock{Time(Time::WallClock::from_time_t(1'741'940'813))};
  LineSink sink;

  std::unique_ptr<Server> makeServer(std::unique_ptr<repository::Repository> repo) {
    auto s = std::make_unique<Server>(startupConfig(), std::move(repo), sink.logger(clock),
                                      Logger([](std::string_view) {}, "ERROR\t", true), clock.now(),
                                      clock);
    Config changed = s->cfgCopy();
    changed.CompanyName = "Changed on the settings page";
    changed.MVGPercent = 12.5;
    s->setCfg(changed);
    return s;
  }

  void expectReset(Server& s, const char* span) {
    EXPECT_EQ(s.cfgCopy().CompanyName, "Start-up Ltd");
    EXPECT_EQ(s.cfgCopy().MVGPercent, 25);
    EXPECT_EQ(s.nextResetAt().wall(), clock.now().add(10min).wall());
    ASSERT_EQ(sink.copy().size(), 1u);
    EXPECT_EQ(sink.copy()[0],
              std::string("INFO\t") + "2025/03/14 08:36:53 " + "in-memory proof-of-concept state reset after " +
                  span + "\n");
  }

  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    tzset();
  }
};

TEST_F(ResetOnceTest, StoreResetFirstAndOutsideTheLock) {
  auto store = std::make_unique<ResettableStore>();
  ResettableStore* seen = store.get();
  auto s = makeServer(std::move(store));
  seen->server = s.get();
  clock.advance(10min);  // the time of the tick
  s->resetOnce(10min);
  EXPECT_EQ(seen->resets, 1);
  EXPECT_TRUE(seen->muFree);
  EXPECT_EQ(seen->companyNameDuringReset, "Changed on the settings page");
  expectReset(*s, "10m0s");
}

TEST_F(ResetOnceTest, MemoryStoreIsEmptied) {
  auto s = makeServer(repository::NewMemoryRepository(clock));
  ASSERT_TRUE(s->store().InsertCompany(company("Acme")).ok());
  ASSERT_TRUE(s->store().InsertCompany(company("Beta")).ok());
  clock.advance(10min);
  s->resetOnce(10min);
  EXPECT_TRUE(s->store().AllCompanies().value().empty());
  EXPECT_EQ(s->store().InsertCompany(company("After")).value().ID, 1);  // counters restart
  expectReset(*s, "10m0s");
}

TEST_F(ResetOnceTest, StoreWithoutTheCapabilityStillResetsTheRest) {
  auto s = makeServer(std::make_unique<fakes::EmptyStore>());
  clock.advance(10min);
  s->resetOnce(10min);
  expectReset(*s, "10m0s");
}

// The loop runs for the rest of the process, so what it touches is never
// freed.
struct LoopRun {
  ManualClock clock{Time(Time::WallClock::from_time_t(1'741'940'813))};
  LineSink sink;
  Server* server = nullptr;
};

LoopRun* startLoop(std::unique_ptr<repository::Repository> repo, std::chrono::milliseconds interval) {
  auto* run = new LoopRun;
  run->server = new Server(startupConfig(), std::move(repo), run->sink.logger(run->clock),
                           Logger([](std::string_view) {}, "ERROR\t", true), Time(), run->clock);
  Config changed = run->server->cfgCopy();
  changed.CompanyName = "Changed on the settings page";
  run->server->setCfg(changed);
  std::thread([run, interval] { run->server->resetLoop(interval); }).detach();
  return run;
}

// Waits, for at most a few seconds, until the loop has logged `count` resets,
// reading the server's guarded fields meanwhile as request handlers would.
bool waitForResets(LoopRun& run, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::unique_lock lock(run.sink.mu);
  while (run.sink.lines.size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    lock.unlock();
    (void)run.server->nextResetAt();
    (void)run.server->cfgCopy();
    lock.lock();
    run.sink.changed.wait_for(lock, 1ms);
  }
  return true;
}

TEST(ResetLoopConcurrencyTest, TicksResetTheMemoryStore) {
  LoopRun* run = startLoop(repository::NewMemoryRepository(), 20ms);
  ASSERT_TRUE(run->server->store().InsertCompany(company("Acme")).ok());
  ASSERT_TRUE(waitForResets(*run, 3));
  EXPECT_EQ(run->server->cfgCopy().CompanyName, "Start-up Ltd");
  EXPECT_EQ(run->server->nextResetAt().wall(), run->clock.now().add(20ms).wall());
  for (const std::string& line : run->sink.copy()) {
    EXPECT_TRUE(line.ends_with(" in-memory proof-of-concept state reset after 20ms\n")) << line;
  }
  // Made before at least two of the resets, so gone.
  EXPECT_TRUE(run->server->store().AllCompanies().value().empty());
}

TEST(ResetLoopConcurrencyTest, TicksWithAStoreWithoutTheCapability) {
  LoopRun* run = startLoop(std::make_unique<fakes::EmptyStore>(), 20ms);
  ASSERT_TRUE(waitForResets(*run, 2));
  EXPECT_EQ(run->server->cfgCopy().CompanyName, "Start-up Ltd");
  EXPECT_EQ(run->server->nextResetAt().wall(), run->clock.now().add(20ms).wall());
  EXPECT_TRUE(run->sink.copy()[0].ends_with(" in-memory proof-of-concept state reset after 20ms\n"));
}

}  // namespace
}  // namespace brindlow
