// The timer and session handlers over the real store, with a clock the test
// moves: what the pages cannot show (exact end instants, an end that must
// not move) is read back from the store.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "handlers/main_view.h"
#include "repository/memory.h"
#include "server.h"

namespace brindlow {
namespace {

using namespace std::chrono_literals;
using repository::WorkSession;

// Calls the session handlers directly, with no routing in between, and judges them by what the
// store holds afterwards. Every test gets a fresh fixture: a server over an in-memory repository
// seeded with one company, assignment and task, and a manual clock starting at 09:00 local time on
// 14 March 2025. A test builds a form request, hands it to a handler, then reads the sessions back
// to check end, day and duration.
Logger quietLogger() { return Logger([](std::string_view) {}, "", false); }

class TrackingHandlersTest : public ::testing::Test {
 protected:
  TrackingHandlersTest()
      : clock(fromLocal(2025, 3, 14, 9, 0, 0)),
        server(Config{}, repository::NewMemoryRepository(clock), quietLogger(), quietLogger(), Time(),
               clock) {
    // The inserts run from the top down, because each record carries the ID the store gave its
    // parent.
    EXPECT_FALSE(server.parseTemplates());
    repository::Company c;
    c.Name = "Acme";
    company = server.store().InsertCompany(c).value().ID;
    repository::Assignment a;
    a.CompanyID = company;
    a.Name = "Backend";
    assignment = server.store().InsertAssignment(a).value().ID;
    repository::Task t;
    t.AssignmentID = assignment;
    t.Name = "Design";
    task = server.store().InsertTask(t).value().ID;
  }

  // A form-encoded POST as htmx sends it, with the route's `{id}` text.
  static Request post(std::string target, std::string body, std::string id = "") {
    Request r;
    EXPECT_TRUE(http::makeRequest("POST", std::move(target),
                                  {{"Content-Type", "application/x-www-form-urlencoded"}},
                                  std::move(body), r));
    // Stands in for the router: since the handlers are called directly, the ID in the target text
    // is not split out by anything here.
    if (!id.empty()) r.pathValues = {{"id", id}};
    return r;
  }

  std::string ids() const {
    return "company_id=" + std::to_string(company) + "&assignment_id=" + std::to_string(assignment);
  }

  std::vector<WorkSession> stored() {
    return server.store().WorkSessionsByAssignment(assignment, 0).value();
  }

  // Must stay declared before the server: members are initialised in this order, and the server's
  // initialiser uses the clock.
  ManualClock clock;
  Server server;
  int64_t company = 0, assignment = 0, task = 0;
};

TEST_F(TrackingHandlersTest, SecondStopOfAClosedSessionChangesNothing) {
  Response started;
  server.handleSessionStart(started, post("/sessions/start", ids() + "&task_id=" + std::to_string(task)));
  ASSERT_EQ(stored().size(), 1u);
  const std::string id = std::to_string(stored()[0].ID);

  clock.advance(30min);
  Response first;
  server.handleSessionStop(first, post("/sessions/" + id + "/stop", ids(), id));
  const WorkSession closed = stored()[0];
  ASSERT_TRUE(closed.EndTime.has_value());
  EXPECT_DOUBLE_EQ(closed.DurationMinutes, 30);

  // The second stop comes at 10:15, so an end that moved would show 75 minutes instead of 30.
  clock.advance(45min);
  Response second;
  server.handleSessionStop(second, post("/sessions/" + id + "/stop", ids(), id));
  EXPECT_EQ(second.status, 200);
  EXPECT_EQ(second.body.find("class=\"error\""), std::string::npos) << second.body;
  const WorkSession after = stored()[0];
  ASSERT_TRUE(after.EndTime.has_value());
  EXPECT_EQ(after.EndTime->wall(), closed.EndTime->wall());
  EXPECT_DOUBLE_EQ(after.DurationMinutes, 30);
}

TEST_F(TrackingHandlersTest, EndBeforeStartEndsOnTheNextDay) {
  struct Case {
    const char* start;
    const char* end;
    int endDay, endHour, endMinute;
    double minutes;
  };
  // An end earlier than the start falls on the 15th: 17:00 to 09:00 is 7 + 9 hours, or 960
  // minutes. An equal end stays on the 14th with zero minutes, not a full day.
  constexpr Case kCases[] = {
      {"23:00", "01:00", 15, 1, 0, 120},
      {"17:00", "09:00", 15, 9, 0, 960},
      {"12:00", "11:59", 15, 11, 59, 1439},
      {"10:30", "10:30", 14, 10, 30, 0},  // equal: the same instant
      {"0:00", "23:59", 14, 23, 59, 1439},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.start) + "-" + c.end);
    // Empties the store so that the size check and stored()[0] concern this case alone. The loop
    // walks a returned vector, so deleting does not disturb it.
    for (const WorkSession& s : stored()) ASSERT_FALSE(server.store().DeleteWorkSession(s.ID));
    Response w;
    server.handleSessionSave(w, post("/sessions/manual", ids() + "&task_id=" + std::to_string(task) +
                                                             "&date=14-03-2025&start=" + c.start +
                                                             "&end=" + c.end));
    EXPECT_NE(w.body.find("Session added."), std::string::npos) << w.body;
    ASSERT_EQ(stored().size(), 1u);
    const WorkSession s = stored()[0];
    // The form sends only the task's ID, so this text is not copied from the request.
    EXPECT_EQ(s.TaskDescription, "1 - Design");
    ASSERT_TRUE(s.EndTime.has_value());
    const LocalTime end = toLocal(*s.EndTime);
    EXPECT_EQ(end.day, c.endDay);
    EXPECT_EQ(end.hour, c.endHour);
    EXPECT_EQ(end.minute, c.endMinute);
    EXPECT_EQ(end.second, 0);
    EXPECT_EQ(toLocal(s.StartTime).day, 14);
    EXPECT_DOUBLE_EQ(s.DurationMinutes, c.minutes);
  }
}

}  // namespace
}  // namespace brindlow
