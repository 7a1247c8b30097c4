// buildMainView, mainViewData and renderMainWith against the real in-memory
// store (and a scripted store for the error paths), on a manual clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "exact_figures.h"
#include "handlers/main_view.h"
#include "handlers/session_page.h"
#include "repository/memory.h"
#include "server.h"

namespace brindlow {
namespace {

using namespace std::chrono_literals;
using repository::Assignment;
using repository::Company;
using repository::Task;
using repository::WorkSession;
using ::testing::HasSubstr;
using ::testing::Not;

// The sink drops its text, so the two loggers each fixture hands to its Server print nothing among
// the test results.
Logger quietLogger() {
  return Logger([](std::string_view) {}, "", false);
}

// Readers of the template data: a text, a flag.
std::string str(const mustache::data& d, const std::string& key) {
  // A key that is absent or not a string comes back as "<missing Hours>" and the like, so a
  // comparison fails with the key in its message instead of reading through a null pointer.
  const mustache::data* v = d.get(key);
  return v != nullptr && v->is_string() ? v->string_value() : "<missing " + key + ">";
}
// A missing or non-boolean key is itself a test failure. Without that check
// EXPECT_FALSE(flag(...)) would pass for a key the view never set, since the return value is false
// then too.
bool flag(const mustache::data& d, const std::string& key) {
  const mustache::data* v = d.get(key);
  EXPECT_TRUE(v != nullptr && v->is_bool()) << key;
  return v != nullptr && v->is_true();
}
// The template data of the task or session rows.
std::vector<mustache::data> rowData(const std::vector<TemplateRow>& rows) {
  // The vector holds its own elements, so callers can pass the temporary that mainTaskRows or
  // mainSessionRows returns and keep the result.
  std::vector<mustache::data> data;
  for (const TemplateRow& row : rows) data.push_back(row.data());
  return data;
}

// Sets the zone on construction, so that members built after it read it.
struct UtcZone {
  UtcZone() {
    // The last argument 1 overwrites a TZ already set in the environment; with 0 a developer's own
    // zone would stay and the expected clock times would shift.
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new TZ before any local time is worked out from it.
    tzset();
  }
};

// Runs a real Server over the in-memory store, both on one manual clock. Tests fill the store
// through the helpers below, call buildMainView, and then look at the view itself, at its template
// data or at the rendered page. Members are built in the order declared and destroyed in reverse,
// so the server goes before the clock it was given.
class MainViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto repo = repository::NewMemoryRepository(clock);
    // Taken before the move below, which leaves `repo` null. The Server owns the store from then
    // on, and this pointer is good for as long as the Server lives.
    store = repo.get();
    server = std::make_unique<Server>(Config{}, std::move(repo), quietLogger(), quietLogger(),
                                      resetAt, clock);
    // An Error converts to true when it holds a failure. A fatal failure in SetUp keeps the test
    // body from running, so no test renders without templates.
    ASSERT_FALSE(server->parseTemplates());
  }

  // Returns the ID the store gave. value() is taken unchecked, as an insert into the in-memory
  // store is expected to succeed here. A rate of 0 stands for a company without a rate.
  int64_t company(std::string name, double rate = 0) {
    Company c;
    c.Name = std::move(name);
    c.HourlyRate = rate;
    return store->InsertCompany(c).value().ID;
  }
  // A rate of 0 leaves the assignment without one of its own, which
  // AmountUsesTheRateTheInvoiceUses relies on.
  int64_t assignment(int64_t companyID, std::string name, double rate) {
    Assignment a;
    a.CompanyID = companyID;
    a.Name = std::move(name);
    a.HourlyRate = rate;
    return store->InsertAssignment(a).value().ID;
  }
  // Gives back the whole stored task, not just its ID, because manual() and open() also need the
  // Number, which the store assigns on insert.
  Task task(int64_t assignmentID, std::string name) {
    Task t;
    t.AssignmentID = assignmentID;
    t.Name = std::move(name);
    return store->InsertTask(t).value();
  }
  // A closed session of `minutes` starting at the clock's start plus `offset`.
  int64_t manual(int64_t assignmentID, const Task& t, std::chrono::minutes offset,
                 std::chrono::minutes minutes) {
    WorkSession s;
    s.AssignmentID = assignmentID;
    s.TaskID = t.ID;
    // The description is a text such as "1 - Design", put together here from the task's number and
    // name and stored with the session.
    s.TaskDescription = std::to_string(t.Number) + " - " + t.Name;
    // A negative offset is allowed: -120min with 30 minutes gives a session from 07:00 to 07:30,
    // before the clock's start.
    s.StartTime = start.add(offset);
    s.EndTime = start.add(offset + minutes);
    return store->InsertManualWorkSession(s).value().ID;
  }
  // An open session started now on the clock.
  int64_t open(int64_t assignmentID, const Task& t) {
    // No StartTime is set, because the store stamps the session from the clock. A test that wants
    // a later start must advance the clock before calling this.
    WorkSession s;
    s.AssignmentID = assignmentID;
    s.TaskID = t.ID;
    s.TaskDescription = std::to_string(t.Number) + " - " + t.Name;
    return store->InsertWorkSession(s).value().ID;
  }

  UtcZone zone;  // before `start`, which is built in the zone
  // Friday 14 March 2025, 09:00 UTC. The dates and times expected in the tests are counted from
  // here.
  const Time start = fromLocal(2025, 3, 14, 9, 0, 0);
  // Ten minutes after the start, which is where the 10 in ResetIntervalMinutes and in the page's
  // footer comes from.
  const Time resetAt = start.add(10min);
  // Stands still until a test advances it, so durations come out exact.
  ManualClock clock{start};
  // Not owned: it points at the store inside `server`.
  repository::Repository* store = nullptr;
  std::unique_ptr<Server> server;
};

TEST_F(MainViewTest, NothingSelectedListsOnlyTheCompanies) {
  company("Beta");
  company("alpha");
  // An ID of 0 means that nothing is selected.
  mainView v = server->buildMainView(0, 0);
  EXPECT_EQ(v.Version, Version);
  EXPECT_EQ(v.ResetIntervalMinutes, 10);
  EXPECT_EQ(rfc3339(v.ResetAt), "2025-03-14T09:10:00Z");
  ASSERT_EQ(v.Companies.size(), 2u);
  // Neither insertion order nor plain byte order gives this: "Beta" went in first, and a capital B
  // sorts before a small a in ASCII.
  EXPECT_EQ(v.Companies[0].Name, "alpha");  // the store's order
  EXPECT_TRUE(v.Assignments.empty());
  EXPECT_EQ(v.Assignment, nullptr);
  EXPECT_EQ(v.AppError, "");

  mustache::data d = mainViewData(v);
  EXPECT_TRUE(flag(d, "NoCompanySelected"));
  EXPECT_FALSE(flag(d, "HasCompany"));
  EXPECT_FALSE(flag(d, "HasAssignment"));
}

TEST_F(MainViewTest, AssignmentOfAnotherCompanyIsDroppedSilently) {
  int64_t mine = company("Mine");
  int64_t other = company("Other");
  assignment(mine, "Backend", 800);
  int64_t foreign = assignment(other, "Foreign", 500);

  // Both IDs exist, but the assignment belongs to the other company. The pair has to match, not
  // just each ID on its own.
  mainView v = server->buildMainView(mine, foreign);
  EXPECT_EQ(v.CompanyID, mine);
  // The ID is cleared along with the pointer, so the query text in "CA" below carries
  // assignment_id=0 and not the foreign ID.
  EXPECT_EQ(v.AssignmentID, 0);
  EXPECT_EQ(v.Assignment, nullptr);
  EXPECT_EQ(v.Assignments.size(), 1u);
  EXPECT_EQ(v.AppError, "");
  EXPECT_TRUE(v.Tasks.empty());

  mustache::data d = mainViewData(v);
  EXPECT_TRUE(flag(d, "NoAssignmentSelected"));
  EXPECT_FALSE(flag(d, "HasCompanyAndAssignment"));
  EXPECT_EQ(str(d, "CA"), "company_id=" + std::to_string(mine) + "&assignment_id=0");
}

TEST_F(MainViewTest, AssignmentWithoutCompanyShowsNoAssignmentPart) {
  int64_t c = company("Acme");
  int64_t a = assignment(c, "Backend", 800);
  // The assignment is real, but without a company there is no list to find it in, so the view must
  // come out as if none had been picked.
  mainView v = server->buildMainView(0, a);
  EXPECT_TRUE(v.Assignments.empty());
  EXPECT_EQ(v.Assignment, nullptr);
  mustache::data d = mainViewData(v);
  EXPECT_FALSE(flag(d, "HasCompany"));
  EXPECT_FALSE(flag(d, "HasAssignment"));
}

// One session a day: a page of the 20 newest.
TEST_F(MainViewTest, ShowsTheTwentyNewestSessionsAndTheTotalOfAll) {
  int64_t c = company("Acme");
  int64_t a = assignment(c, "Backend", 800);
  Task t = task(a, "Design");
  std::vector<int64_t> ids;
  // ids[i] starts i days after 14 March, so a higher index is a newer session. The 20 newest of 25
  // are therefore ids[24] down to ids[5].
  for (int i = 0; i < 25; ++i) ids.push_back(manual(a, t, std::chrono::hours(24 * i), 18min));

  mainView v = server->buildMainView(c, a);
  ASSERT_EQ(v.Sessions.size(), 20u);
  EXPECT_EQ(v.Sessions.front().ID, ids[24]);
  EXPECT_EQ(v.Sessions.back().ID, ids[5]);
  ASSERT_TRUE(v.OlderSessions.has_value());
  // The cursor to the older sessions is the last one shown; ids[4] to ids[0] lie beyond it.
  EXPECT_EQ(v.OlderSessions->ID, ids[5]);
  EXPECT_EQ(v.Running, nullptr);
  // 25 x 18 minutes, over every closed session, not only the listed ones.
  EXPECT_EQ(v.TotalHours, exact::dec("7.5"));
  // 7.5 hours at 800 is 6000.00, held as 600000 hundredths.
  EXPECT_EQ(v.TotalAmount, exact::Ore{600000});
  ASSERT_EQ(v.Tasks.size(), 1u);
  // The task line also counts all 25 sessions: 25 x 18 = 450 minutes.
  EXPECT_DOUBLE_EQ(v.Tasks[0].TotalMinutes, 450);

  mustache::data d = mainViewData(v);
  EXPECT_EQ(str(d, "TotalHours"), "7.50");
  EXPECT_EQ(str(d, "TotalAmount"), "6000.00");
  EXPECT_EQ(str(rowData(mainTaskRows(v))[0], "Hours"), "7.50");
  // Rows are newest first, so this is ids[24]: 24 days after Friday 14 March is Monday 7 April.
  const mustache::data newest = rowData(mainSessionRows(v))[0];
  EXPECT_TRUE(flag(newest, "DayStart"));
  EXPECT_EQ(str(newest, "Day"), "Mon 7 Apr");  // the clock's year
  // Only one session falls on that day, so the day's sum equals its own 18 minutes, 0.30 hours.
  EXPECT_EQ(str(newest, "DayHours"), "0.30");
  EXPECT_EQ(str(newest, "Start"), "09:00");
  EXPECT_EQ(str(newest, "End"), "09:18");
  EXPECT_EQ(str(newest, "Hours"), "0.30");
  EXPECT_FALSE(flag(newest, "Open"));
}

// The total is what the invoice would bill: an assignment without a rate
// of its own is priced at its company's.
TEST_F(MainViewTest, AmountUsesTheRateTheInvoiceUses) {
  int64_t c = company("Acme", 150);
  int64_t a = assignment(c, "At company rate", 0);
  Task t = task(a, "Design");
  manual(a, t, 0min, 90min);
  mainView v = server->buildMainView(c, a);
  EXPECT_EQ(v.TotalHours, exact::dec("1.5"));
  // 1.5 hours at the company's 150 is 225.00, or 22500 hundredths. Pricing at the assignment's own
  // 0 would give 0.
  EXPECT_EQ(v.TotalAmount, exact::Ore{22500});
}

// The running timer is the program's, not the list's: it shows however
// many sessions came after it.
TEST_F(MainViewTest, OpenSessionBeyondTheNewestTwentyStillRuns) {
  int64_t c = company("Acme");
  int64_t a = assignment(c, "Backend", 800);
  Task t = task(a, "Design");
  int64_t running = open(a, t);  // started at the clock's start, older than all below
  // On later days, so that the day of the 20th does not reach it.
  for (int i = 1; i <= 20; ++i) manual(a, t, std::chrono::hours(24 * i), 30min);

  // The 20 later sessions fill the page, so the running one can only be found by asking the store
  // for open sessions, apart from the list.
  mainView v = server->buildMainView(c, a);
  EXPECT_EQ(v.Sessions.size(), 20u);
  ASSERT_NE(v.Running, nullptr);
  EXPECT_EQ(v.Running->ID, running);
  // The start button must follow the running timer even though the timer's own row is not on the
  // page.
  EXPECT_FALSE(flag(rowData(mainTaskRows(v))[0], "CanStart"));
}

TEST_F(MainViewTest, RunningSessionBlocksTheOtherStartButtons) {
  int64_t c = company("Acme");
  int64_t a = assignment(c, "Backend", 800);
  Task design = task(a, "Design");
  Task build = task(a, "Build");
  // A closed session for the other task, from 07:00 to 07:30. It shows that "Build" is blocked by
  // the timer on "Design" and not by a session of its own.
  manual(a, build, -120min, 30min);
  // 3725 seconds are 1 h 2 min 5 s, so the timer opened next starts at 10:02:05.
  clock.advance(3725s);
  int64_t running = open(a, design);

  mainView v = server->buildMainView(c, a);
  ASSERT_NE(v.Running, nullptr);
  EXPECT_EQ(v.Running->ID, running);
  EXPECT_EQ(v.Running, &v.OpenSessions[0]);  // points into the view's own list
  // Running and RunningAssignment are plain pointers to elements of the view's vectors, so they
  // hold only while those vectors are neither resized nor destroyed.
  EXPECT_EQ(v.RunningAssignment, &v.OpenAssignments[0]);

  mustache::data d = mainViewData(v);
  const mustache::data* bar = d.get("Running");
  ASSERT_TRUE(bar != nullptr && bar->is_object());
  EXPECT_EQ(str(*bar, "Start"), "2025-03-14T10:02:05Z");
  EXPECT_EQ(str(*bar, "TaskDescription"), "1 - Design");
  // The literal 1s are the IDs of the first company and first assignment put into a fresh store.
  EXPECT_EQ(str(*bar, "StopVals"), R"({"company_id":1,"assignment_id":1})");
  EXPECT_EQ(str(*bar, "Where"), "Acme · Backend");
  EXPECT_EQ(str(*bar, "WhereQuery"), "company_id=1&assignment_id=1");

  const auto tasks = rowData(mainTaskRows(v));
  ASSERT_EQ(tasks.size(), 2u);
  struct Row {
    const char* name;
    bool canStart, runningHere, blocked;
  };
  // Each row has exactly one of the three flags set: the task being timed is RunningHere, the
  // other one is Blocked, and neither can start.
  constexpr Row kRows[] = {{"Design", false, true, false}, {"Build", false, false, true}};
  for (size_t i = 0; i < tasks.size(); ++i) {
    SCOPED_TRACE(kRows[i].name);
    EXPECT_EQ(str(tasks[i], "Name"), kRows[i].name);
    EXPECT_EQ(flag(tasks[i], "CanStart"), kRows[i].canStart);
    EXPECT_EQ(flag(tasks[i], "RunningHere"), kRows[i].runningHere);
    EXPECT_EQ(flag(tasks[i], "Blocked"), kRows[i].blocked);
  }

  const auto sessions = rowData(mainSessionRows(v));
  ASSERT_EQ(sessions.size(), 2u);
  // The open session comes first because it started at 10:02:05, after the closed one at 07:00.
  EXPECT_TRUE(flag(sessions[0], "Open"));
  EXPECT_EQ(str(sessions[0], "End"), "running\u2026");
  // An open session has no end to count to, so its hours show as a dash instead of a figure.
  EXPECT_EQ(str(sessions[0], "Hours"), "\u2014");
  EXPECT_FALSE(flag(sessions[1], "Open"));
}

// One timer in the whole program: another assignment's screen, or one
// with nothing selected, shows the bar of the timer that runs elsewhere,
// and none of its own Start buttons works.
TEST_F(MainViewTest, TimerOfAnotherAssignmentShowsOnEveryScreen) {
  int64_t acme = company("Acme");
  int64_t backend = assignment(acme, "Backend", 800);
  Task design = task(backend, "Design");
  int64_t beta = company("Beta");
  int64_t support = assignment(beta, "Support", 500);
  task(support, "Calls");
  int64_t running = open(backend, design);

  // Three screens: another company's assignment, that company with no assignment, and nothing
  // selected. The timer runs on Acme's Backend in all of them.
  for (auto [c, a] : {std::pair<int64_t, int64_t>{beta, support}, {beta, 0}, {0, 0}}) {
    SCOPED_TRACE(std::to_string(c) + "/" + std::to_string(a));
    mainView v = server->buildMainView(c, a);
    ASSERT_NE(v.Running, nullptr);
    EXPECT_EQ(v.Running->ID, running);
    mustache::data d = mainViewData(v);
    const mustache::data* bar = d.get("Running");
    ASSERT_TRUE(bar != nullptr && bar->is_object());
    EXPECT_EQ(str(*bar, "Where"), "Acme · Backend");
    // The link leads to the timer's own company and assignment, whichever screen shows the bar.
    EXPECT_EQ(str(*bar, "WhereQuery"), fmt::format("company_id={}&assignment_id={}", acme, backend));
    // Unlike the link above, the stop values carry the IDs of the screen being shown, 0 included.
    // The doubled braces are fmt's way to write a literal brace.
    EXPECT_EQ(str(*bar, "StopVals"), fmt::format(R"({{"company_id":{},"assignment_id":{}}})", c, a));
    for (const mustache::data& row : rowData(mainTaskRows(v))) {
      EXPECT_FALSE(flag(row, "CanStart"));
      EXPECT_FALSE(flag(row, "RunningHere"));
      EXPECT_TRUE(flag(row, "Blocked"));
    }
  }
}

// Past long_timer_hours (10 by default) the bar asks whether work goes on
// and offers "Stop at" on the start's date; before, it says when it will.
TEST_F(MainViewTest, ForgottenTimerWarnsAfterLongTimerHours) {
  int64_t c = company("Acme");
  int64_t a = assignment(c, "Backend", 800);
  Task t = task(a, "Design");
  open(a, t);
  struct Case {
    std::chrono::minutes after;
    bool warns;
    const char* runningFor;
  };
  // Times are counted from the timer's start. 599 and 600 minutes sit on either side of the
  // 10-hour limit and show that the limit itself already warns; 680 minutes are 11 h 20 min.
  const Case kCases[] = {{599min, false, "9 h 59 min"}, {600min, true, "10 h 0 min"}, {680min, true, "11 h 20 min"},
                         {30h, true, "30 h 0 min"}};
  std::chrono::minutes moved{0};
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.runningFor);
    // advance() takes a step, while the table holds totals, so the clock moves by the difference:
    // 599, 1, 80 and then 1120 minutes.
    clock.advance(k.after - moved);
    moved = k.after;
    mainView v = server->buildMainView(c, a);
    EXPECT_EQ(v.RunningLong, k.warns);
    // The time of the coming warning is set only while the warning is still ahead, so exactly one
    // of the two fields speaks for a running timer.
    EXPECT_EQ(v.RunningLongAt.has_value(), !k.warns);
    if (v.RunningLongAt) {
      // The warning is due 10 hours after the timer's start, at 19:00, however far the clock has
      // moved.
      EXPECT_EQ(v.RunningLongAt->nanosSince(start), std::chrono::nanoseconds(10h).count());
    }
    mustache::data d = mainViewData(v);
    const mustache::data* bar = d.get("Running");
    ASSERT_TRUE(bar != nullptr && bar->is_object());
    EXPECT_EQ(str(*bar, "RunningFor"), k.runningFor);
    // Stays the date of the start even in the 30-hour case, when the clock already stands at 15:00
    // on 15 March.
    EXPECT_EQ(str(*bar, "StopDate"), "14-03-2025");
    EXPECT_EQ(str(*bar, "StopTime"), "");
  }
}

TEST_F(MainViewTest, StartValuesAndEditingFlagPerTask) {
  int64_t c = company("Acme");
  int64_t a = assignment(c, "Backend", 800);
  Task first = task(a, "Design");
  Task second = task(a, "Build");
  mainView v = server->buildMainView(c, a);
  // Set on the finished view: mainTaskRows reads it when it makes the rows, so it has to be set
  // before that call but needs no new build.
  v.EditingTaskID = second.ID;
  const auto tasks = rowData(mainTaskRows(v));
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_FALSE(flag(tasks[0], "Editing"));
  EXPECT_TRUE(flag(tasks[1], "Editing"));
  EXPECT_EQ(str(tasks[0], "StartVals"),
            R"({"company_id":1,"assignment_id":1,"task_id":)" + std::to_string(first.ID) + "}");
}

// Renders through the real templates and Server::renderMain.
TEST_F(MainViewTest, TaskFormsReplaceTheirRowAndTheNewTaskButton) {
  int64_t c = company("Acme");
  int64_t a = assignment(c, "Backend", 800);
  task(a, "Design");
  // The ampersand and the quotes would break out of the value attribute if the template did not
  // escape them.
  Task renamed = task(a, "Build & \"test\"");
  mainView v = server->buildMainView(c, a);
  // The rename form and the new-task form are opened together, so the checks below cover both in
  // one page.
  v.EditingTaskID = renamed.ID;
  v.AddingTask = true;
  Response w;
  server->renderMain(w, v);
  ASSERT_EQ(w.status, 200);
  const std::string& html = w.body;

  const std::string hidden = "<input type=\"hidden\" name=\"company_id\" value=\"1\">\n"
                             "<input type=\"hidden\" name=\"assignment_id\" value=\"1\">";
  // After the save or Cancel, focus goes back to the row's Edit.
  EXPECT_THAT(html, HasSubstr("<form class=\"inline\" hx-post=\"/tasks/2\" hx-target=\"#main\" "
                              "data-focus-next=\"edit-task-2\">\n" + hidden));
  // The number stands outside the input as plain text; only the name can be edited.
  EXPECT_THAT(html, HasSubstr("<span class=\"muted\">2 -</span>"));
  EXPECT_THAT(html, HasSubstr("name=\"name\" value=\"Build &amp; &quot;test&quot;\""));
  EXPECT_THAT(html, HasSubstr("<button type=\"submit\">Save</button>"));
  // The row being renamed shows no start, edit or delete controls.
  EXPECT_THAT(html, Not(HasSubstr("/tasks/2/edit")));
  EXPECT_THAT(html, Not(HasSubstr("/tasks/2/delete")));
  // The other task keeps its controls, which shows that only the renamed row was replaced.
  EXPECT_THAT(html, HasSubstr("/tasks/1/edit?company_id=1&amp;assignment_id=1"));

  EXPECT_THAT(html, HasSubstr("<form class=\"inline\" hx-post=\"/tasks\" hx-target=\"#main\" "
                              "data-focus-next=\"new-task\">"));
  EXPECT_THAT(html, HasSubstr("placeholder=\"new task name\""));
  EXPECT_THAT(html, HasSubstr("<button type=\"submit\">Add</button>"));
  EXPECT_THAT(html, Not(HasSubstr("+ New task")));
  // The text stops before the value of data-focus-next, so that the same search finds the Cancel
  // button of either form, whatever element each returns focus to.
  const std::string cancel =
      "<button type=\"button\" class=\"cancel\" hx-get=\"/main?company_id=1&amp;assignment_id=1\" "
      "hx-target=\"#main\" data-focus-next=";
  size_t first = html.find(cancel);
  ASSERT_NE(first, std::string::npos);
  // Starting one character past the first hit makes the search find a second button and not the
  // same one again.
  EXPECT_NE(html.find(cancel, first + 1), std::string::npos);  // one per form
}

TEST_F(MainViewTest, RenderMainWithNoticeAndError) {
  int64_t c = company("Acme");
  Response w;
  // The last two arguments are the notice and the error. An empty one must leave out its paragraph
  // altogether, not render an empty one.
  server->renderMainWith(w, c, 0, "Task deleted.", "");
  EXPECT_EQ(w.status, 200);
  EXPECT_THAT(w.body, HasSubstr(R"(<p class="notice">Task deleted.</p>)"));
  EXPECT_THAT(w.body, Not(HasSubstr("class=\"error\"")));

  Response e;
  server->renderMainWith(e, c, 0, "", "Enter a <task> name.");
  // The error text is escaped on its way into the page, so a message may quote what a user typed.
  EXPECT_THAT(e.body, HasSubstr(R"(<p class="error">Enter a &lt;task&gt; name.</p>)"));
  EXPECT_THAT(e.body, Not(HasSubstr("class=\"notice\"")));
}

TEST_F(MainViewTest, IndexWrapsTheFragmentInThePage) {
  company("A & <B> \"C\" 'D'");
  Request r;
  r.method = "GET";
  r.path = "/";
  r.rawQuery = "company_id=1";
  // handleIndex is called directly, with no HTTP parsing before it, so the test fills in the query
  // and the form itself.
  r.query = http::Form::Parse(r.rawQuery);
  r.form = r.query;
  Response w;
  server->handleIndex(w, r);
  EXPECT_EQ(w.status, 200);
  EXPECT_THAT(w.body, HasSubstr("<html lang=\"en\">"));
  // The same instant as resetAt. The page is served with --:-- as the text and the time in the
  // attribute.
  EXPECT_THAT(w.body, HasSubstr(R"(data-reset-at="2025-03-14T09:10:00Z">--:--</span>)"));
  // Escaped once, in the fragment; the shell inserts the fragment as it is.
  EXPECT_THAT(w.body,
              HasSubstr("<option value=\"1\" selected>A &amp; &lt;B&gt; &quot;C&quot; &apos;D&apos;"
                        "</option>"));
  EXPECT_THAT(w.body, HasSubstr("<main id=\"main\">"));
  EXPECT_THAT(w.body, HasSubstr("brindlow-web " + std::string(Version) +
                                " \u00b7 web-only POC \u00b7 resets every 10 minutes"));
}

// A store whose answers the test scripts, for the error paths.
class ScriptedRepository : public repository::Repository {
 public:
  // Each method is mocked so that the class can be instantiated, and `override` makes the build
  // fail if a signature drifts from the interface. A method added to the Repository interface as
  // pure virtual needs a line here too.
  MOCK_METHOD(Result<std::vector<Assignment>>, AllActiveAssignments, (), (override));
  MOCK_METHOD(Result<std::vector<Company>>, AllCompanies, (), (override));
  MOCK_METHOD(Result<std::vector<Assignment>>, AssignmentsByCompany, (int64_t),
              (override));
  MOCK_METHOD(Error, DeleteAssignment, (int64_t), (override));
  MOCK_METHOD(Error, DeleteCompany, (int64_t), (override));
  MOCK_METHOD(Error, DeleteTask, (int64_t), (override));
  MOCK_METHOD(Error, DeleteWorkSession, (int64_t), (override));
  MOCK_METHOD(Result<Assignment>, GetAssignmentByID, (int64_t), (override));
  MOCK_METHOD(Result<Company>, GetCompanyByID, (int64_t), (override));
  MOCK_METHOD(Result<Task>, GetTaskByID, (int64_t), (override));
  MOCK_METHOD(Result<Assignment>, InsertAssignment, (Assignment), (override));
  MOCK_METHOD(Result<Company>, InsertCompany, (Company), (override));
  MOCK_METHOD(Result<repository::Invoice>, InsertInvoice, (repository::Invoice),
              (override));
  MOCK_METHOD(Result<repository::Invoice>, CancelInvoice, (int64_t, repository::Invoice),
              (override));
  MOCK_METHOD(Result<repository::Invoice>, GetInvoiceByID, (int64_t), (override));
  MOCK_METHOD(Result<std::vector<repository::Invoice>>, ListInvoices, (int64_t), (override));
  MOCK_METHOD(Result<bool>, InvoiceNumberTaken, (std::string), (override));
  MOCK_METHOD(Result<bool>, HasBilledTime, (int64_t), (override));
  MOCK_METHOD(Result<WorkSession>, InsertManualWorkSession, (WorkSession),
              (override));
  MOCK_METHOD(Result<Task>, InsertTask, (Task), (override));
  MOCK_METHOD(Result<WorkSession>, InsertWorkSession, (WorkSession), (override));
  MOCK_METHOD(Error, Migrate, (), (override));
  MOCK_METHOD(Result<std::string>, NextInvoiceNumber, (Time), (override));
  MOCK_METHOD(Error, StopWorkSession, (int64_t), (override));
  MOCK_METHOD(Result<repository::CloseOutcome>, CloseWorkSession, (int64_t, std::optional<Time>),
              (override));
  MOCK_METHOD(Result<std::vector<WorkSession>>, OpenWorkSessions, (), (override));
  MOCK_METHOD(Result<std::vector<Task>>, TasksByAssignment, (int64_t), (override));
  MOCK_METHOD(Result<double>, TotalHoursForAssignment, (int64_t), (override));
  MOCK_METHOD(Result<double>, TotalMinutesForTask, (int64_t), (override));
  MOCK_METHOD(Error, UpdateAssignment, (int64_t, Assignment), (override));
  MOCK_METHOD(Error, UpdateCompany, (int64_t, Company), (override));
  MOCK_METHOD(Error, UpdateTask, (int64_t, std::string), (override));
  MOCK_METHOD(Error, UpdateWorkSession, (int64_t, WorkSession), (override));
  // The second argument is the limit. The view calls this with kSessionPageSize + 1 for the page,
  // and with 0 for the unbilled figure.
  MOCK_METHOD(Result<std::vector<WorkSession>>, WorkSessionsByAssignment,
              (int64_t, int64_t), (override));
  MOCK_METHOD(Result<repository::BillableTime>, UnbilledTime, (int64_t), (override));
  MOCK_METHOD(Result<std::vector<WorkSession>>, WorkSessionsBefore,
              (int64_t, repository::SessionCursor, int64_t), (override));
  MOCK_METHOD(Result<double>, ClosedMinutesStartingIn, (int64_t, Time, Time), (override));
  MOCK_METHOD(Result<std::string>, SavedSettings, (), (override));
  MOCK_METHOD(Error, SaveSettings, (std::string), (override));
  MOCK_METHOD(Result<std::vector<WorkSession>>, OverlappingWorkSessions, (int64_t, int64_t),
              (override));
  MOCK_METHOD(Result<std::vector<reports::ReportSession>>, ReportSessions, (const repository::ReportRange&),
              (override));
};

using ::testing::_;
using ::testing::Return;
using ::testing::StrictMock;

// Checks which store failures reach the screen and which are passed over. The mock is strict, so a
// call without an EXPECT_CALL fails the test. The expectations in each test therefore also state
// where buildMainView stops, and a new store call in it needs an expectation here.
class MainViewStoreErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<StrictMock<ScriptedRepository>>();
    // Taken before the move, as the Server owns the mock afterwards. Destroying the Server
    // destroys the mock, and that is when its expectations are checked.
    repo = owned.get();
    server = std::make_unique<Server>(Config{}, std::move(owned), quietLogger(), quietLogger(),
                                      Time(), clock);
    ASSERT_FALSE(server->parseTemplates());
  }
  // The IDs 7 and 3 must match the buildMainView(3, 7) calls below; otherwise the assignment would
  // not be found in the company's list.
  static std::vector<Assignment> oneAssignment() {
    Assignment a;
    a.ID = 7;
    a.CompanyID = 3;
    a.Name = "Backend";
    a.HourlyRate = 800;
    a.Status = "active";
    return {a};
  }

  // One error for both kinds of answer: Return converts it to whatever Result type the mocked
  // method gives back.
  const Error failure = Error::New("store is down");
  ManualClock clock{Time()};
  StrictMock<ScriptedRepository>* repo = nullptr;
  std::unique_ptr<Server> server;
};

TEST_F(MainViewStoreErrorTest, CompanyListErrorShowsItsTextAndStops) {
  EXPECT_CALL(*repo, AllCompanies()).WillOnce(Return(failure));
  // No other call is expected, so reading open sessions or assignments after the failed company
  // list would fail the test.
  mainView v = server->buildMainView(3, 7);
  EXPECT_EQ(v.AppError, "store is down");
  EXPECT_TRUE(v.Assignments.empty());
}

TEST_F(MainViewStoreErrorTest, AssignmentListErrorShowsItsTextAndStops) {
  // The empty list does not contain company 3, yet the view goes on to ask for its assignments. A
  // selected company is not checked against this list first.
  EXPECT_CALL(*repo, AllCompanies()).WillOnce(Return(std::vector<Company>{}));
  EXPECT_CALL(*repo, OpenWorkSessions()).WillOnce(Return(std::vector<WorkSession>{}));
  // The view ends here: tasks, sessions and invoices have no expectations, so asking for them
  // would fail the test.
  EXPECT_CALL(*repo, AssignmentsByCompany(3)).WillOnce(Return(failure));
  mainView v = server->buildMainView(3, 7);
  EXPECT_EQ(v.AppError, "store is down");
  EXPECT_EQ(v.Assignment, nullptr);
}

// The total is the sum of the task lines, so a store that cannot list the
// tasks shows a total of 0.
TEST_F(MainViewStoreErrorTest, TaskSessionInvoiceAndTotalErrorsAreNotShown) {
  EXPECT_CALL(*repo, AllCompanies()).WillOnce(Return(std::vector<Company>{}));
  // Unlike a failed company or assignment list, this one leaves AppError empty. The screen only
  // shows no running timer.
  EXPECT_CALL(*repo, OpenWorkSessions()).WillOnce(Return(failure));
  EXPECT_CALL(*repo, AssignmentsByCompany(3)).WillOnce(Return(oneAssignment()));
  EXPECT_CALL(*repo, TasksByAssignment(7)).WillOnce(Return(failure));
  // One session more than a page is asked for, which is enough to tell whether older ones exist.
  EXPECT_CALL(*repo, WorkSessionsByAssignment(7, kSessionPageSize + 1)).WillOnce(Return(failure));
  EXPECT_CALL(*repo, ListInvoices(7)).WillOnce(Return(failure));
  // A failure here reads as "no billed time", so HasBilledTime is false below.
  EXPECT_CALL(*repo, HasBilledTime(7)).WillOnce(Return(failure));
  mainView v = server->buildMainView(3, 7);
  EXPECT_EQ(v.AppError, "");
  ASSERT_NE(v.Assignment, nullptr);
  EXPECT_EQ(v.Running, nullptr);
  EXPECT_TRUE(v.Tasks.empty());
  EXPECT_TRUE(v.Sessions.empty());
  EXPECT_TRUE(v.Invoices.empty());
  EXPECT_FALSE(v.HasBilledTime);
  EXPECT_EQ(v.TotalHours, exact::Decimal{});
  EXPECT_EQ(v.TotalAmount, exact::Ore{});
}

// With an invoice standing, a session list that fails leaves the
// unbilled figure at 0 and the screen shown.
TEST_F(MainViewStoreErrorTest, UnbilledFigureSurvivesAFailingSessionList) {
  // With this invoice and HasBilledTime true, the view goes on to work out the unbilled amount,
  // which the test above never reaches.
  repository::Invoice standing;
  standing.ID = 1;
  standing.AssignmentID = 7;
  standing.InvoiceNumber = "N";
  EXPECT_CALL(*repo, AllCompanies()).WillOnce(Return(std::vector<Company>{}));
  EXPECT_CALL(*repo, OpenWorkSessions()).WillOnce(Return(std::vector<WorkSession>{}));
  EXPECT_CALL(*repo, AssignmentsByCompany(3)).WillOnce(Return(oneAssignment()));
  EXPECT_CALL(*repo, TasksByAssignment(7)).WillOnce(Return(std::vector<Task>{}));
  EXPECT_CALL(*repo, WorkSessionsByAssignment(7, kSessionPageSize + 1)).WillOnce(Return(std::vector<WorkSession>{}));
  EXPECT_CALL(*repo, ListInvoices(7)).WillOnce(Return(std::vector<repository::Invoice>{standing}));
  EXPECT_CALL(*repo, HasBilledTime(7)).WillOnce(Return(true));
  // A second read of the sessions, told apart from the page read above by its limit of 0. gMock
  // matches on the arguments, so the page succeeds while this one fails.
  EXPECT_CALL(*repo, WorkSessionsByAssignment(7, 0)).WillOnce(Return(failure));
  mainView v = server->buildMainView(3, 7);
  EXPECT_EQ(v.AppError, "");
  EXPECT_TRUE(v.HasBilledTime);
  EXPECT_EQ(v.UnbilledAmount, exact::Ore{});
}

TEST_F(MainViewStoreErrorTest, CallerErrorReplacesTheStoreError) {
  // Each renderMainWith builds its view anew, so the company list is read once per call, twice in
  // all.
  EXPECT_CALL(*repo, AllCompanies()).Times(2).WillRepeatedly(Return(failure));
  Response kept;
  // An empty error from the caller leaves the store's text in place; a caller's own text, as in
  // the second call, takes over instead of being added to it.
  server->renderMainWith(kept, 0, 0, "", "");
  EXPECT_THAT(kept.body, HasSubstr(R"(<p class="error">store is down</p>)"));
  Response replaced;
  server->renderMainWith(replaced, 0, 0, "", "Pick an assignment first.");
  EXPECT_THAT(replaced.body, HasSubstr(R"(<p class="error">Pick an assignment first.</p>)"));
  EXPECT_THAT(replaced.body, Not(HasSubstr("store is down")));
}

}  // namespace
}  // namespace brindlow
