// Whom the connection cap closes, and the cap for a descriptor limit.
#include "http/connections.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace brindlow::http {
namespace {

// A table whose connections note in `shed` when they are asked to close.
struct Fixture {
  explicit Fixture(std::size_t cap) : table(cap) {}

  Connection& open(const std::string& name, Phase phase) {
    conns.push_back(table.add([this, name] { shed.push_back(name); }));
    conns.back()->enter(phase);
    return *conns.back();
  }

  ConnectionTable table;
  std::vector<std::shared_ptr<Connection>> conns;
  std::vector<std::string> shed;
};

TEST(ConnectionTableTest, ShedsIdleFirstThenClosingThenHeadsThenBodiesNeverAnswering) {
  Fixture f(0);
  f.open("body-old", Phase::ReadingBody);
  f.open("answering", Phase::Answering);
  f.open("head-old", Phase::ReadingHead);
  f.open("idle-old", Phase::Idle);
  f.open("closing", Phase::Closing);
  f.open("head-new", Phase::ReadingHead);
  f.open("idle-new", Phase::Idle);
  f.open("body-new", Phase::ReadingBody);
  EXPECT_EQ(f.table.shedOverCap(), 7u);
  EXPECT_EQ(f.shed, (std::vector<std::string>{"idle-old", "idle-new", "closing", "head-old", "head-new",
                                              "body-old", "body-new"}));
  // Nobody is asked twice, and the one answering never.
  EXPECT_EQ(f.table.shedOverCap(), 0u);
  EXPECT_FALSE(f.table.shedOne());
}

TEST(ConnectionTableTest, ShedsOnlyWhatIsOverTheCapAndSparesTheNewest) {
  Fixture f(2);
  f.open("a", Phase::Idle);
  f.open("b", Phase::Idle);
  EXPECT_EQ(f.table.shedOverCap(), 0u);
  f.open("c", Phase::ReadingHead);
  Connection& fresh = f.open("fresh", Phase::Idle);
  // Two over the cap; the fresh connection is idle but spared, so the one
  // reading its head goes after the other idle one.
  EXPECT_EQ(f.table.shedOverCap(&fresh), 2u);
  EXPECT_EQ(f.shed, (std::vector<std::string>{"a", "b"}));
  // Those asked still count as open until they are removed, but not twice.
  EXPECT_EQ(f.table.size(), 4u);
  EXPECT_EQ(f.table.shedOverCap(&fresh), 0u);
  f.table.remove(*f.conns[0]);
  f.table.remove(*f.conns[1]);
  EXPECT_EQ(f.table.size(), 2u);
  EXPECT_EQ(f.table.shedOverCap(&fresh), 0u);
}

TEST(ConnectionTableTest, ADeclinedShedCanBeAskedAgain) {
  Fixture f(0);
  Connection& busy = f.open("busy", Phase::Idle);
  EXPECT_TRUE(f.table.shedOne());
  // It had started answering by the time the request came.
  busy.enter(Phase::Answering);
  busy.declineShed();
  EXPECT_FALSE(f.table.shedOne());
  busy.enter(Phase::Idle);
  EXPECT_TRUE(f.table.shedOne());
  EXPECT_EQ(f.shed, (std::vector<std::string>{"busy", "busy"}));
}

TEST(ConnectionTableTest, RemovingKeepsTheOthers) {
  Fixture f(0);
  f.open("a", Phase::Answering);
  f.open("b", Phase::Idle);
  f.open("c", Phase::Answering);
  f.table.remove(*f.conns[0]);
  f.table.remove(*f.conns[0]);  // twice is harmless
  EXPECT_EQ(f.table.size(), 2u);
  EXPECT_EQ(f.table.shedOverCap(), 1u);
  EXPECT_EQ(f.shed, (std::vector<std::string>{"b"}));
}

TEST(ConnectionTableTest, CapForADescriptorLimit) {
  struct Case {
    std::uint64_t limit;
    std::size_t cap;
  };
  constexpr Case kCases[] = {
      {1024, 960}, {512, 448}, {256, 192}, {20000, 10000}, {10064, 10000}, {10063, 9999},
      {72, 8},     {10, 8},    {0, 8},     {~std::uint64_t{0}, 10000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(connectionCapFor(c.limit), c.cap);
  }
}

}  // namespace
}  // namespace brindlow::http
