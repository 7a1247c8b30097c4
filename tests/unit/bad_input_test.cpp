// Every save refuses a form with text it cannot take (a broken escape,
// invalid UTF-8, a control character) or a number too large to print,
// before it changes anything: the answer names the field as its form does,
// the store sees no write at all and the settings stay as they were.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "repository/memory.h"
#include "server.h"

namespace brindlow {
namespace {

Logger quietLogger() { return Logger([](std::string_view) {}, "", false); }

// The settings test depends on these values: its forms post other ones, such as company_name=X or
// mvg_percent=12, beside a bad field, so a partial save would show as a difference.
Config startConfig() {
  Config c;
  c.CompanyName = "Sender";
  c.BankInfo = "Bank";
  c.PaymentTermsDays = 14;
  c.MVGPercent = 25;
  return c;
}

// Joins the settings into one string so that a single comparison covers them. A setting left out
// here could change without the settings test noticing.
std::string describe(const Config& c) {
  return c.CompanyName + "|" + c.CompanyAddress + "|" + c.CompanyPhone + "|" + c.CompanyEmail + "|" +
         c.CompanyWeb + "|" + c.TaxID + "|" + c.BankInfo + "|" + std::to_string(c.PaymentTermsDays) + "|" +
         std::to_string(c.MVGPercent);
}

// Holds a server over an in-memory store with one company, assignment, task and session, whose IDs
// the forms refer to. GoogleTest builds a new fixture for each test, so rows do not carry over
// between them.
class BadInputTest : public ::testing::Test {
 protected:
  BadInputTest()
      : clock(fromLocal(2025, 3, 14, 9, 0, 0)),
        server(startConfig(), repository::NewMemoryRepository(clock), quietLogger(), quietLogger(), Time(),
               clock) {
    EXPECT_FALSE(server.parseTemplates());
    repository::Company c;
    c.Name = "Acme";
    // Each insert gives the ID that the following rows refer to, so the order company, assignment,
    // task, session is fixed.
    company = server.store().InsertCompany(c).value().ID;
    repository::Assignment a;
    a.CompanyID = company;
    a.Name = "Backend";
    assignment = server.store().InsertAssignment(a).value().ID;
    repository::Task t;
    t.AssignmentID = assignment;
    t.Name = "Design";
    task = server.store().InsertTask(t).value().ID;
    repository::WorkSession s;
    s.AssignmentID = assignment;
    s.TaskID = task;
    s.TaskDescription = "1 - Design";
    // The session runs from 09:00 to 10:00 on 14 March 2025, the same times that the `manual` form
    // posts below.
    s.StartTime = clock.now();
    s.EndTime = clock.now().add(std::chrono::hours(1));
    session = server.store().InsertManualWorkSession(s).value().ID;
  }

  // The reference cast throws std::bad_cast if the store is not a ChangeCounter, so the test fails
  // instead of comparing a meaningless number.
  uint64_t generation() const {
    return dynamic_cast<const repository::ChangeCounter&>(server.store()).Generation();
  }

  // Must stay declared before `server`: members are initialised in this order, and the server and
  // its repository are constructed with the clock.
  ManualClock clock;
  Server server;
  int64_t company = 0, assignment = 0, task = 0, session = 0;
};

using Handler = void (Server::*)(Response&, const Request&);

TEST_F(BadInputTest, EveryFormRefusesBadFieldsAndChangesNothing) {
  const std::string ids =
      "company_id=" + std::to_string(company) + "&assignment_id=" + std::to_string(assignment);
  // The session edit case appends start=%00 to this form, which already has start=09:00, so the
  // bad value is the second one under that name.
  const std::string manual = ids + "&task_id=" + std::to_string(task) + "&date=14-03-2025&start=09:00&end=10:00";
  const std::string tooLong(64 * 1024 + 1, 'w');
  struct Case {
    const char* name;
    Handler handler;
    std::string id;  // the route's {id}
    std::string body;
    std::string error;
  };
  // The bad bytes differ in kind. %FF cannot occur in UTF-8, while %C3 and %E2%82 are sequences
  // cut short. 50% and a%zz are broken escapes. %00 and %1B are well-formed UTF-8 but control
  // characters. The rates are finite doubles, and -1e13 checks that size counts below zero too.
  const Case kCases[] = {
      {"company name not UTF-8", &Server::handleCompanySave, "", "name=%FF", "Invalid text in Name."},
      {"company name with a NUL", &Server::handleCompanySave, "", "name=A%00B", "Invalid text in Name."},
      {"company address, broken escape", &Server::handleCompanySave, "", "name=A&address=50%", "Invalid text in Address."},
      {"company edit, email", &Server::handleCompanySave, std::to_string(company), "name=A&contact_email=%C3",
       "Invalid text in Email."},
      {"company phone, escape character", &Server::handleCompanySave, "", "name=A&contact_phone=%1B", "Invalid text in Phone."},
      {"company rate 1e308", &Server::handleCompanySave, "", "name=A&hourly_rate=1e308", "Rate is too large."},
      {"company rate of 13 digits", &Server::handleCompanySave, std::to_string(company),
       "name=A&hourly_rate=1000000000000", "Rate is too large."},
      {"assignment name", &Server::handleAssignmentSave, "", ids + "&name=%E2%82", "Invalid text in Name."},
      {"assignment description", &Server::handleAssignmentSave, "", ids + "&name=B&description=%FF",
       "Invalid text in Description."},
      {"assignment rate", &Server::handleAssignmentSave, std::to_string(assignment), ids + "&name=B&hourly_rate=-1e13",
       "Rate is too large."},
      {"assignment status", &Server::handleAssignmentSave, std::to_string(assignment), ids + "&name=B&status=%00",
       "Invalid text in Status."},
      {"new task name", &Server::handleTaskCreate, "", ids + "&name=%FF", "Invalid text in New task name."},
      {"task rename", &Server::handleTaskUpdate, std::to_string(task), ids + "&name=a%zz", "Invalid text in Task name."},
      {"manual session, new task's name", &Server::handleSessionSave, "", ids + "&task_id=new&new_task_name=%FF",
       "Invalid text in New task name."},
      // The new task is not made when a later field is bad.
      {"manual session, date, with a new task", &Server::handleSessionSave, "",
       ids + "&task_id=new&new_task_name=Fresh&date=%FF&start=09:00&end=10:00", "Invalid text in Date."},
      {"session edit, start", &Server::handleSessionSave, std::to_string(session), manual + "&start=%00",
       "Invalid text in Start."},
      {"session task choice", &Server::handleSessionSave, "", ids + "&task_id=%FF", "Invalid text in Task."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Read anew for each case, so a write made by one case does not fail the ones after it.
    const uint64_t before = generation();
    Request r;
    // A failed ASSERT leaves the whole test, not just this case, since the handler would have no
    // usable request.
    ASSERT_TRUE(http::makeRequest("POST", "/x", {{"Content-Type", "application/x-www-form-urlencoded"}}, c.body, r));
    // Without an id the path values stay unset; with one, the form is aimed at a row the fixture
    // inserted.
    if (!c.id.empty()) r.pathValues = {{"id", c.id}};
    Response w;
    (server.*c.handler)(w, r);
    // A refusal is expected as an ordinary page carrying the error, not as an error status.
    EXPECT_EQ(w.status, 200);
    // Searching with the tags makes the message match in full: "Invalid text in Name." cannot be
    // found inside a longer text.
    EXPECT_NE(w.body.find("<p class=\"error\">" + c.error + "</p>"), std::string::npos) << w.body.substr(0, 400);
    EXPECT_EQ(w.body.find("class=\"notice\""), std::string::npos);
    EXPECT_EQ(generation(), before) << "the store was written";
  }
  // The fixture inserted one of each. Counting the rows checks the result without the change
  // counter, and a leftover "Fresh" task would make the second count 2.
  EXPECT_EQ(server.store().AllCompanies().value().size(), 1u);
  EXPECT_EQ(server.store().TasksByAssignment(assignment).value().size(), 1u);
}

TEST_F(BadInputTest, SettingsRefuseBadFieldsAndKeepEverySetting) {
  // Exactly 65536 bytes. One more "w" makes the refused web address, while the last form of this
  // test posts the cap itself.
  const std::string cap(64 * 1024, 'w');
  struct Case {
    const char* name;
    std::string body;
    const char* error;
  };
  // Several forms put a good company_name=X before the bad field, which exposes a handler that
  // stores fields as it reads them. %C0%AF is an overlong slash, refused by decodeUtf8 because
  // lead bytes start at C2. In the bank info only %1B is at fault, as the last form posts a line
  // break there and expects it to be kept. 1e400 lies beyond the largest double, about 1.8e308.
  const Case kCases[] = {
      {"sender name not UTF-8", "company_name=%FF&mvg_percent=12", "Invalid text in Company name."},
      {"address, broken escape", "company_name=X&company_address=%G1", "Invalid text in Address."},
      {"phone with a NUL", "company_phone=1%002", "Invalid text in Phone."},
      {"email", "company_email=%C0%AF", "Invalid text in Email."},
      {"web too long", "company_web=" + cap + "w", "Web is too long (at most 64 KiB)."},
      {"tax id", "tax_id=%7F%01", "Invalid text in V-tal."},
      {"bank info with an escape character", "bank_info=a%0D%0A%1B[2J", "Invalid text in Bank info."},
      {"payment terms", "payment_terms_days=%FF", "Invalid text in Payment terms."},
      {"MVG of 13 digits", "mvg_percent=1000000000000", "MVG is too large."},
      {"MVG beyond a double", "company_name=X&mvg_percent=1e400", "MVG is too large."},
  };
  // Taken once for the whole loop, since no case may change it; a case that did save would
  // therefore fail the later ones as well.
  const std::string before = describe(server.cfgCopy());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Request r;
    ASSERT_TRUE(http::makeRequest("POST", "/settings", {{"Content-Type", "application/x-www-form-urlencoded"}},
                                  c.body, r));
    Response w;
    server.handleSettingsSave(w, r);
    EXPECT_EQ(w.status, 200);
    EXPECT_NE(w.body.find("<p class=\"error\">" + std::string(c.error) + "</p>"), std::string::npos)
        << w.body.substr(0, 400);
    EXPECT_EQ(w.body.find("Saved."), std::string::npos);
    // The form shown again must carry the stored name, even where the request posted X.
    EXPECT_NE(w.body.find("name=\"company_name\" value=\"Sender\""), std::string::npos);
    EXPECT_EQ(describe(server.cfgCopy()), before);
  }

  // The caps themselves are taken.
  Request r;
  // 999999999999.99 is one hundredth below the refused 1000000000000. The tab and the CR LF are
  // control characters too, but ones that bank info must accept.
  ASSERT_TRUE(http::makeRequest("POST", "/settings", {{"Content-Type", "application/x-www-form-urlencoded"}},
                                "company_web=" + cap + "&mvg_percent=999999999999.99&bank_info=a%09b%0D%0Ac", r));
  Response w;
  server.handleSettingsSave(w, r);
  EXPECT_NE(w.body.find("Saved."), std::string::npos);
  EXPECT_EQ(server.cfgCopy().CompanyWeb, cap);
  // The line break must come back as CR LF, not shortened to a single LF.
  EXPECT_EQ(server.cfgCopy().BankInfo, "a\tb\r\nc");
  EXPECT_DOUBLE_EQ(server.cfgCopy().MVGPercent, 999999999999.99);
}

}  // namespace
}  // namespace brindlow
