// The pages of the session table: 20 sessions each, and the whole hours of a
// day that runs on past its page.
#include "handlers/session_page.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "handlers/main_view.h"
#include "repository/memory.h"
#include "templates.h"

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

// 15 on day 30, 10 on day 29, 11 on day 28, 10 on day 27, a minute each:
// pages of 20 with days running on over the next page, whose heading shows
// the whole day all the same.
TEST_F(SessionPageTest, PagesOfTwentyCarryTheWholeDayOfADayThatRunsOn) {
  for (int d = 27; d <= 30; ++d) {
    for (int m = 0; m < 10; ++m) add(d, m);
  }
  for (int m = 10; m < 15; ++m) add(30, m);
  add(28, 30);
  const sessionPage first = firstSessionPage(*repo, assignment);
  EXPECT_EQ(first.sessions.size(), 20u);  // 15 of day 30, 5 of day 29
  EXPECT_EQ(days(first).back(), 29);
  EXPECT_TRUE(first.more);
  EXPECT_FALSE(first.dayBefore.has_value());
  EXPECT_EQ(first.lastDayMinutes, 10.0);

  const sessionPage second = olderSessionPage(*repo, assignment, *first.next());
  EXPECT_EQ(second.sessions.size(), 20u);  // 5 of day 29, 11 of day 28, 4 of day 27
  EXPECT_EQ(days(second).front(), 29);
  EXPECT_EQ(second.dayBefore, dayNumber(toLocal(first.sessions.back().StartTime)));
  EXPECT_EQ(second.lastDayMinutes, 10.0);

  const sessionPage third = olderSessionPage(*repo, assignment, *second.next());
  EXPECT_EQ(days(third), std::vector<int>(6, 27));
  EXPECT_FALSE(third.more);
  EXPECT_FALSE(third.lastDayMinutes.has_value());
  std::set<int64_t> ids;
  for (const auto* page : {&first, &second, &third}) {
    for (const WorkSession& s : page->sessions) ids.insert(s.ID);
  }
  EXPECT_EQ(ids.size(), 46u);
}

// A page that ends with its day needs no total from the store.
TEST_F(SessionPageTest, APageEndingWithItsDayTakesTheDayFromItsRows) {
  for (int m = 0; m < 20; ++m) add(10, m);
  add(9, 0);
  const sessionPage first = firstSessionPage(*repo, assignment);
  EXPECT_EQ(days(first), std::vector<int>(20, 10));
  EXPECT_TRUE(first.more);
  EXPECT_FALSE(first.lastDayMinutes.has_value());
}

// The rows of a page: a heading for each day but the one the page before
// ended with, the whole day's hours for the one that runs on.
TEST_F(SessionPageTest, RowsHeadEachDayWithItsWholeHours) {
  for (int m = 0; m < 30; ++m) add(10, m);  // 30 minutes on the 10th
  for (int m = 0; m < 15; ++m) add(9, m);   // 15 on the 9th
  const sessionPage first = firstSessionPage(*repo, assignment);
  const sessionPage second = olderSessionPage(*repo, assignment, *first.next());
  const auto heads = [](const std::vector<TemplateRow>& rows) {
    std::vector<std::string> out;
    for (const TemplateRow& r : rows) {
      const mustache::data& d = r.data();
      if (d.get("DayStart")->is_true()) out.push_back(d.get("DayHours")->string_value());
    }
    return out;
  };
  EXPECT_EQ(heads(sessionRows(first.sessions, first.dayBefore, first.lastDayMinutes, 1, assignment, 2025)),
            (std::vector<std::string>{"0.50"}));
  // 10 more of the 10th, then the 9th, whole on this page.
  EXPECT_EQ(heads(sessionRows(second.sessions, second.dayBefore, second.lastDayMinutes, 1, assignment, 2025)),
            (std::vector<std::string>{"0.25"}));
}

}  // namespace
}  // namespace brindlow
