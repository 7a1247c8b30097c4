// The pages of the session table: at least 20 sessions, then the rest of the
// last one's day, at most kSessionPageMax.
#include "handlers/session_page.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "repository/memory.h"

namespace brindlow {
namespace {

using repository::WorkSession;

class SessionPageTest : public ::testing::Test {
 protected:
  ManualClock clock{fromLocal(2025, 3, 5, 12, 0, 0)};
  std::unique_ptr<repository::MemoryRepository> repo = repository::NewMemoryRepository(clock);
  int64_t assignment = 0;
  int64_t task = 0;

  void SetUp() override {
    repository::Company c;
    c.Name = "Acme";
    repository::Assignment a;
    a.CompanyID = repo->InsertCompany(c).value().ID;
    a.Name = "Build";
    assignment = repo->InsertAssignment(a).value().ID;
    repository::Task t;
    t.AssignmentID = assignment;
    t.Name = "Design";
    task = repo->InsertTask(t).value().ID;
  }
  // A session of one minute on `day` of March 2025, starting `minute` minutes after 06:00.
  void add(int day, int minute) {
    const Time start = fromLocal(2025, 3, day, 6, minute, 0);
    WorkSession s;
    s.AssignmentID = assignment;
    s.TaskID = task;
    s.TaskDescription = "1 - Design";
    s.StartTime = start;
    s.EndTime = start.add(std::chrono::minutes(1));
    ASSERT_TRUE(repo->InsertManualWorkSession(s).ok());
  }
  static std::vector<int> days(const sessionPage& page) {
    std::vector<int> out;
    for (const WorkSession& s : page.sessions) out.push_back(toLocal(s.StartTime).day);
    return out;
  }
};

TEST_F(SessionPageTest, FewerThanAPageAreOnePageWithNothingOlder) {
  for (int d = 1; d <= 5; ++d) add(d, 0);
  const sessionPage page = firstSessionPage(*repo, assignment);
  EXPECT_EQ(days(page), (std::vector<int>{5, 4, 3, 2, 1}));
  EXPECT_FALSE(page.more);
  EXPECT_FALSE(page.next().has_value());
}

// 20 sessions on 20 days and one more day: the page ends with the 20th,
// and the next begins with the day after.
TEST_F(SessionPageTest, APageOfWholeDaysEndsWhereTheDayEnds) {
  for (int d = 1; d <= 21; ++d) add(d, 0);
  const sessionPage first = firstSessionPage(*repo, assignment);
  EXPECT_EQ(first.sessions.size(), 20u);
  ASSERT_TRUE(first.next().has_value());
  const sessionPage older = olderSessionPage(*repo, assignment, *first.next());
  EXPECT_EQ(days(older), (std::vector<int>{1}));
  EXPECT_FALSE(older.more);
}

// 15 on day 30 and 10 on day 29: the 20th newest is the 5th of day 29,
// and the page takes the rest of that day.
TEST_F(SessionPageTest, TheLastDayIsTakenWhole) {
  for (int d = 27; d <= 30; ++d) {
    for (int m = 0; m < 10; ++m) add(d, m);
  }
  for (int m = 10; m < 15; ++m) add(30, m);
  add(28, 30);  // 11 on the 28th
  const sessionPage first = firstSessionPage(*repo, assignment);
  EXPECT_EQ(first.sessions.size(), 25u);  // days 30 and 29, whole
  EXPECT_EQ(days(first).back(), 29);
  EXPECT_TRUE(first.more);
  const sessionPage second = olderSessionPage(*repo, assignment, *first.next());
  EXPECT_EQ(second.sessions.size(), 21u);  // days 28 (11) and 27 (10)
  EXPECT_EQ(days(second).front(), 28);
  EXPECT_EQ(days(second).back(), 27);
  EXPECT_FALSE(second.more);
  std::set<int64_t> ids;
  for (const auto* page : {&first, &second}) {
    for (const WorkSession& s : page->sessions) ids.insert(s.ID);
  }
  EXPECT_EQ(ids.size(), 46u);
}

// A day of more sessions than a page may hold goes on on the next page.
TEST_F(SessionPageTest, ADayPastTheMostAPageHoldsGoesOn) {
  const int count = static_cast<int>(kSessionPageMax) + 30;
  for (int m = 0; m < count; ++m) add(10, m % 600);
  const sessionPage first = firstSessionPage(*repo, assignment);
  EXPECT_EQ(std::ssize(first.sessions), kSessionPageMax);
  ASSERT_TRUE(first.more);
  const sessionPage rest = olderSessionPage(*repo, assignment, *first.next());
  EXPECT_EQ(rest.sessions.size(), 30u);
  EXPECT_FALSE(rest.more);
}

}  // namespace
}  // namespace brindlow
