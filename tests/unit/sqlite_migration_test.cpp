// The schema steps: a new file built to the latest version, a file at the
// latest version left as it is, and steps applied one transaction each.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "repository/sqlite_schema.h"
#include "sqlite_test_support.h"

namespace brindlow::repository {
namespace {

// One task's two finished sessions of 30 minutes, the later one first, as
// a file of any version holds them.
constexpr const char kTwoSessions[] = R"sql(
    INSERT INTO companies (name, address, contact_email, contact_phone, hourly_rate, created_at_ns)
      VALUES ('Acme', '', '', '', 100, 0);
    INSERT INTO assignments (company_id, name, description, hourly_rate, status, created_at_ns)
      VALUES (1, 'Build', '', 0, 'active', 0);
    INSERT INTO tasks (assignment_id, number, name) VALUES (1, 1, 'Design');
    INSERT INTO work_sessions (assignment_id, task_id, task_description, start_ns, end_ns, duration_minutes)
      VALUES (1, 1, '1 - Design', 9000000000000, 10800000000000, 30),
             (1, 1, '1 - Design', 600000000000, 2400000000000, 30);
)sql";

class SqliteMigrationTest : public ::testing::Test {
 protected:
  TempDir dir;
  ManualClock clock{startOfTest()};
  std::filesystem::path path = dir.path() / "store.db";

  // Makes `path` a file of schema `version` holding the records `sql` inserts.
  void fileAt(int version, const char* sql) {
    OtherConnection file(path);
    mustSucceed(sqlite::migrateSchema(file.connection(), sqlite::schemaSteps().first(version)));
    file.exec(sql);
    EXPECT_EQ(file.number("PRAGMA user_version"), version);
  }
};

TEST_F(SqliteMigrationTest, StepsAreNumberedFromOneWithoutGaps) {
  int expected = 1;
  for (const sqlite::SchemaStep& step : sqlite::schemaSteps()) EXPECT_EQ(step.version, expected++);
  EXPECT_EQ(sqlite::latestSchemaVersion(), expected - 1);
}

TEST_F(SqliteMigrationTest, EmptyFileIsBuiltToTheLatestVersion) {
  writeFile(path, "");
  auto store = openMigrated(path, clock);
  ASSERT_NE(store, nullptr);
  OtherConnection other(path);
  EXPECT_EQ(other.number("PRAGMA user_version"), sqlite::latestSchemaVersion());
  EXPECT_EQ(other.number("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN"
                         " ('companies', 'assignments', 'tasks', 'work_sessions', 'invoices')"),
            5);
  // Again: nothing left to do.
  mustSucceed(store->Migrate());
  EXPECT_EQ(other.number("PRAGMA user_version"), sqlite::latestSchemaVersion());
}

// A file made at the latest version opens and migrates without a byte
// changed.
TEST_F(SqliteMigrationTest, FileAtTheLatestVersionOpensUnchanged) {
  std::string before;
  {
    auto store = openMigrated(path, clock);
    ASSERT_NE(store, nullptr);
    const Company acme = must(store->InsertCompany(Company{.Name = "Acme"}));
    const Assignment build = must(store->InsertAssignment(Assignment{.CompanyID = acme.ID, .Name = "Build"}));
    must(store->InsertTask(Task{.AssignmentID = build.ID, .Name = "Design"}));
    before = picture(*store);
  }
  const std::string bytes = fileBytes(path);
  {
    auto store = openMigrated(path, clock);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(picture(*store), before);
  }
  EXPECT_EQ(fileBytes(path), bytes);
}

// Version 2 keeps each task's and assignment's closed minutes: the upgrade
// sums what a version-1 file holds, and the rebuilt assignment index still
// lists equal starts newest-inserted first.
TEST_F(SqliteMigrationTest, FileAtVersionOneIsUpgradedWithItsTotals) {
  {
    OtherConnection file(path);
    mustSucceed(sqlite::migrateSchema(file.connection(), sqlite::schemaSteps().first(1)));
    // Session 4 is of assignment 2 but on a task of assignment 1; session 3
    // is open and counts nowhere.
    file.exec(R"sql(
      INSERT INTO companies (name, address, contact_email, contact_phone, hourly_rate, created_at_ns)
        VALUES ('Acme', '', '', '', 100, 0);
      INSERT INTO assignments (company_id, name, description, hourly_rate, status, created_at_ns)
        VALUES (1, 'Build', '', 0, 'active', 0), (1, 'Run', '', 0, 'active', 1);
      INSERT INTO tasks (assignment_id, number, name) VALUES (1, 1, 'Design'), (1, 2, 'Code'), (2, 1, 'Idle');
      INSERT INTO work_sessions (assignment_id, task_id, task_description, start_ns, end_ns, duration_minutes)
        VALUES (1, 1, '1 - Design', 600000000000, 2400000000000, 30),
               (1, 1, '1 - Design', 600000000000, 3330000000000, 45.5),
               (1, 2, '2 - Code', 9000000000000, NULL, 0),
               (2, 2, '2 - Code', 0, 900000000000, 15);
    )sql");
    EXPECT_EQ(file.number("PRAGMA user_version"), 1);
  }
  auto store = openMigrated(path, clock);
  ASSERT_NE(store, nullptr);
  OtherConnection other(path);
  EXPECT_EQ(other.number("PRAGMA user_version"), sqlite::latestSchemaVersion());

  std::vector<double> taskMinutes;
  for (const Task& t : must(store->TasksByAssignment(1))) taskMinutes.push_back(t.TotalMinutes);
  EXPECT_EQ(taskMinutes, (std::vector<double>{75.5, 15}));
  EXPECT_EQ(must(store->TotalMinutesForTask(3)), 0);
  EXPECT_EQ(must(store->TotalHoursForAssignment(1)), 75.5 / 60);
  EXPECT_EQ(must(store->TotalHoursForAssignment(2)), 15.0 / 60);
  std::vector<int64_t> newestFirst;
  for (const WorkSession& s : must(store->WorkSessionsByAssignment(1, 0))) newestFirst.push_back(s.ID);
  EXPECT_EQ(newestFirst, (std::vector<int64_t>{3, 2, 1}));

  // The upgraded file keeps its totals as a new one does.
  mustSucceed(store->StopWorkSession(3));
  EXPECT_GT(must(store->TotalMinutesForTask(2)), 15);
  mustSucceed(store->DeleteWorkSession(1));
  EXPECT_EQ(must(store->TotalMinutesForTask(1)), 45.5);
}

// The step after 2 keeps issued invoices whole and marks billed sessions:
// a file made at version 2 keeps every record, its invoices read back with
// their totals to the øre and no PDF, its sessions unbilled, and the
// upgraded file records, locks and cancels as a new one does.
TEST_F(SqliteMigrationTest, FileAtVersionTwoKeepsEverythingAndTakesKeptInvoices) {
  fileAt(2, R"sql(
      INSERT INTO companies (name, address, contact_email, contact_phone, hourly_rate, created_at_ns)
        VALUES ('Acme', 'Road 1', '', '', 950, 0);
      INSERT INTO assignments (company_id, name, description, hourly_rate, status, created_at_ns)
        VALUES (1, 'Build', '', 0, 'active', 0);
      INSERT INTO tasks (assignment_id, number, name) VALUES (1, 1, 'Design');
      INSERT INTO work_sessions (assignment_id, task_id, task_description, start_ns, end_ns, duration_minutes)
        VALUES (1, 1, '1 - Design', 600000000000, 2400000000000, 30),
               (1, 1, '1 - Design', 3000000000000, 5400000000000, 40);
      INSERT INTO invoices (assignment_id, invoice_number, total_amount, generated_at_ns)
        VALUES (1, '1970-01-01_1', 1345.825, 7000000000000);
    )sql");
  auto store = openMigrated(path, clock);
  ASSERT_NE(store, nullptr);
  OtherConnection other(path);
  EXPECT_EQ(other.number("PRAGMA user_version"), sqlite::latestSchemaVersion());

  EXPECT_EQ(must(store->GetCompanyByID(1)).Address, "Road 1");
  EXPECT_EQ(must(store->TotalMinutesForTask(1)), 70);
  const std::vector<WorkSession> sessions = must(store->WorkSessionsByAssignment(1, 0));
  ASSERT_EQ(sessions.size(), 2u);
  for (const WorkSession& s : sessions) EXPECT_EQ(s.InvoiceID, 0) << s.ID;

  const std::vector<Invoice> listed = must(store->ListInvoices(1));
  ASSERT_EQ(listed.size(), 1u);
  const Invoice old = must(store->GetInvoiceByID(listed[0].ID));
  EXPECT_EQ(old.InvoiceNumber, "1970-01-01_1");
  EXPECT_EQ(old.TotalAmount, 1345.825);
  EXPECT_EQ(exact::print(old.Total), "1345.83");  // half away from zero
  EXPECT_EQ(old.InvoiceDate.nanosSince(old.GeneratedAt), 0);
  EXPECT_EQ(old.GeneratedAt.nanosSince(Time(Time::WallClock::time_point(std::chrono::seconds(7000)))), 0);
  EXPECT_TRUE(old.Pdf.empty());
  EXPECT_TRUE(old.Lines.empty());
  EXPECT_TRUE(old.SessionIDs.empty());
  EXPECT_FALSE(old.isCreditNote());
  EXPECT_FALSE(old.isCancelled());
  EXPECT_TRUE(must(store->InvoiceNumberTaken("1970-01-01_1")));
  EXPECT_FALSE(must(store->HasBilledTime(1)));  // an old invoice marked nothing

  // Billing, locking and cancelling on the upgraded file.
  Invoice next{.AssignmentID = 1, .InvoiceNumber = "N2", .Pdf = std::string("%PDF\0x", 6)};
  next.SessionIDs = {1, 2};
  const Invoice billed = must(store->InsertInvoice(next));
  EXPECT_EQ(store->DeleteWorkSession(1).text(), "This session is on invoice N2: cancel the invoice to change it.");
  EXPECT_EQ(store->DeleteTask(1).text(), "Time of this task is on invoice N2: cancel the invoice to change it.");
  must(store->CancelInvoice(billed.ID, Invoice{.AssignmentID = 1, .InvoiceNumber = "N3"}));
  mustSucceed(store->DeleteWorkSession(1));
  EXPECT_EQ(must(store->GetInvoiceByID(billed.ID)).Pdf, std::string("%PDF\0x", 6));
}

// Version 4 gives every session a note: a file made at version 2 keeps
// every record and total, its sessions read back with an empty note, and a
// note can be kept from then on.
TEST_F(SqliteMigrationTest, FileAtVersionTwoIsUpgradedWithEverythingKept) {
  fileAt(2, R"sql(
      INSERT INTO companies (name, address, contact_email, contact_phone, hourly_rate, created_at_ns)
        VALUES ('Acme', 'Road 1', 'a@b.fo', '123', 100, 5);
      INSERT INTO assignments (company_id, name, description, hourly_rate, status, created_at_ns)
        VALUES (1, 'Build', 'the build', 0, 'active', 6);
      INSERT INTO tasks (assignment_id, number, name) VALUES (1, 1, 'Design');
      INSERT INTO work_sessions (assignment_id, task_id, task_description, start_ns, end_ns, duration_minutes)
        VALUES (1, 1, '1 - Design', 600000000000, 2400000000000, 30),
               (1, 1, '1 - Design', 9000000000000, NULL, 0);
      INSERT INTO invoices (assignment_id, invoice_number, total_amount, generated_at_ns)
        VALUES (1, '2025-03-05_1', 50, 7);
    )sql");
  auto store = openMigrated(path, clock);
  ASSERT_NE(store, nullptr);
  OtherConnection other(path);
  EXPECT_EQ(other.number("PRAGMA user_version"), sqlite::latestSchemaVersion());
  EXPECT_EQ(picture(*store),
            "company 1 [Acme] [Road 1] [a@b.fo] [123] 100 5\n"
            "  assignment 1 of 1 [Acme] [Build] [the build] 0 [active] 6 hours 0.5\n"
            "    task 1 of 1 #1 [Design] minutes 30\n"
            "    session 2 of 1 task 1 [1 - Design] 9000000000000 to open minutes 0 note [] invoice 0\n"
            "    session 1 of 1 task 1 [1 - Design] 600000000000 to 2400000000000 minutes 30 note [] invoice 0\n"
            "active 1\n"
            "next invoice 2025-03-05_2\n"
            "invoice 1 of 1 [2025-03-05_1] total 50.00 lines 0 pdf 0 bytes credit for 0 cancelled by 0 bills 0\n");

  WorkSession noted = must(store->WorkSessionsByAssignment(1, 0)).back();
  noted.Note = "kickoff <call>";
  mustSucceed(store->UpdateWorkSession(noted.ID, noted));
  EXPECT_EQ(must(store->WorkSessionsByAssignment(1, 0)).back().Note, "kickoff <call>");
  EXPECT_EQ(must(store->TotalHoursForAssignment(1)), 0.5);
}

TEST_F(SqliteMigrationTest, RepositoryMigrateRefusesAFileThatBecameNewer) {
  auto store = openMigrated(path, clock);
  ASSERT_NE(store, nullptr);
  const int newer = sqlite::latestSchemaVersion() + 1;
  OtherConnection other(path);
  other.exec(fmt::format("PRAGMA user_version = {}", newer).c_str());
  EXPECT_EQ(store->Migrate().text(),
            fmt::format("Cannot use the database {}: its schema version {} is newer than this program knows ({})",
                        path.string(), newer, sqlite::latestSchemaVersion()));
  EXPECT_EQ(other.number("PRAGMA user_version"), newer);
}

// Version 6 indexes the open sessions: a version-2 file keeps its open
// session, which the one-timer rule then sees, and the running timer is
// found through the index rather than a scan of the table.
TEST_F(SqliteMigrationTest, FileAtVersionTwoGetsTheOpenSessionIndex) {
  fileAt(2, R"sql(
      INSERT INTO companies (name, address, contact_email, contact_phone, hourly_rate, created_at_ns)
        VALUES ('Acme', '', '', '', 100, 0);
      INSERT INTO assignments (company_id, name, description, hourly_rate, status, created_at_ns)
        VALUES (1, 'Build', '', 0, 'active', 0);
      INSERT INTO tasks (assignment_id, number, name) VALUES (1, 1, 'Design');
      INSERT INTO work_sessions (assignment_id, task_id, task_description, start_ns, end_ns, duration_minutes)
        VALUES (1, 1, '1 - Design', 600000000000, 2400000000000, 30),
               (1, 1, '1 - Design', 9000000000000, NULL, 0);
    )sql");
  auto store = openMigrated(path, clock);
  ASSERT_NE(store, nullptr);
  OtherConnection other(path);
  EXPECT_EQ(other.number("PRAGMA user_version"), sqlite::latestSchemaVersion());
  EXPECT_EQ(other.number("SELECT count(*) FROM sqlite_schema WHERE name = 'work_sessions_open'"), 1);
  {
    sqlite::Query plan = other.connection().query(
        "EXPLAIN QUERY PLAN SELECT task_description FROM work_sessions WHERE end_ns IS NULL AND id <> 0"
        " ORDER BY start_ns, id LIMIT 1");
    ASSERT_TRUE(plan.next());
    EXPECT_EQ(plan.textAt(3), "SCAN work_sessions USING INDEX work_sessions_open");
    EXPECT_FALSE(plan.next()) << "no sort step: " << plan.textAt(3);
  }

  std::vector<WorkSession> open = must(store->OpenWorkSessions());
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].ID, 2);
  EXPECT_EQ(store->InsertWorkSession(WorkSession{.AssignmentID = 1, .TaskID = 1, .TaskDescription = "1 - Design"})
                .error()
                .text(),
            "A timer is already running on 1 - Design.");
}

// Version 7 indexes sessions by start: a version-6 file keeps its
// sessions, and a report's range of starts reads that index in order, with
// no sort step and no scan of the table.
TEST_F(SqliteMigrationTest, FileAtVersionSixGetsTheIndexOfStarts) {
  fileAt(6, kTwoSessions);
  auto store = openMigrated(path, clock);
  ASSERT_NE(store, nullptr);
  OtherConnection other(path);
  EXPECT_EQ(other.number("PRAGMA user_version"), sqlite::latestSchemaVersion());
  EXPECT_EQ(other.number("SELECT count(*) FROM sqlite_schema WHERE name = 'work_sessions_by_start'"), 1);
  {
    sqlite::Query plan = other.connection().query(
        "EXPLAIN QUERY PLAN SELECT s.id FROM work_sessions s JOIN assignments a ON a.id = s.assignment_id"
        " WHERE s.start_ns >= 0 AND s.start_ns < 100 AND s.end_ns IS NOT NULL ORDER BY s.start_ns, s.id");
    ASSERT_TRUE(plan.next());
    EXPECT_NE(plan.textAt(3).find("INDEX work_sessions_by_start (start_ns>? AND start_ns<?)"),
              std::string::npos)
        << plan.textAt(3);
    while (plan.next()) EXPECT_EQ(plan.textAt(3).find("TEMP B-TREE"), std::string::npos) << plan.textAt(3);
  }
  const auto list = must(store->ReportSessions(ReportRange{.From = Time(Time::WallClock::from_time_t(0)),
                                                           .To = Time(Time::WallClock::from_time_t(100'000))}));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, 2);
  EXPECT_EQ(list[1].id, 1);
  EXPECT_EQ(list[0].rate, exact::Decimal{1'000'000});
}

// Version 9 widens the index of starts: a version-8 file keeps its
// sessions, and the times of a range of starts (the week chart's) come
// from the index alone, still in order with no sort step.
TEST_F(SqliteMigrationTest, FileAtVersionEightReadsTimesFromTheIndexOfStarts) {
  const std::string withATimer = std::string(kTwoSessions) + R"sql(
      INSERT INTO work_sessions (assignment_id, task_id, task_description, start_ns, end_ns, duration_minutes)
        VALUES (1, 1, '1 - Design', 20000000000000, NULL, 0);
    )sql";
  fileAt(8, withATimer.c_str());
  auto store = openMigrated(path, clock);
  ASSERT_NE(store, nullptr);
  OtherConnection other(path);
  EXPECT_EQ(other.number("PRAGMA user_version"), sqlite::latestSchemaVersion());
  {
    sqlite::Query plan = other.connection().query(
        "EXPLAIN QUERY PLAN SELECT s.assignment_id, s.start_ns, s.end_ns FROM work_sessions s"
        " WHERE s.start_ns >= 0 AND s.start_ns < 100 AND s.end_ns IS NOT NULL ORDER BY s.start_ns, s.id");
    ASSERT_TRUE(plan.next());
    EXPECT_NE(plan.textAt(3).find("USING COVERING INDEX work_sessions_by_start (start_ns>? AND start_ns<?)"),
              std::string::npos)
        << plan.textAt(3);
    EXPECT_FALSE(plan.next()) << "no sort step: " << plan.textAt(3);
  }
  const Time epoch(Time::WallClock::from_time_t(0));
  const auto times = must(store->ReportSessionTimes(
      ReportRange{.From = epoch, .To = Time(Time::WallClock::from_time_t(100'000))}, epoch.add(std::chrono::hours(1))));
  ASSERT_EQ(times.sessions.size(), 2u);
  EXPECT_EQ(times.sessions[0].seconds, 1800);
  EXPECT_EQ(times.sessions[0].taskID, 0) << "before the detail's start: its time alone";
  EXPECT_EQ(times.sessions[1].seconds, 1800);
  EXPECT_EQ(times.sessions[1].taskID, 1);
}

// Version 10 keeps each assignment's closed minutes per hour of start: a
// version-9 file gets them summed from its sessions (open ones left out,
// starts before 1970 in the hour that holds them), and the triggers keep
// them from then on.
TEST_F(SqliteMigrationTest, FileAtVersionNineGetsHourlyTotals) {
  // Hours: 2 (two sessions), 5, -1 (a minute before 1970), and an open one in hour 3.
  fileAt(9, R"sql(
      INSERT INTO companies (name, address, contact_email, contact_phone, hourly_rate, created_at_ns)
        VALUES ('Acme', '', '', '', 100, 0);
      INSERT INTO assignments (company_id, name, description, hourly_rate, status, created_at_ns)
        VALUES (1, 'Build', '', 0, 'active', 0), (1, 'Other', '', 0, 'active', 0);
      INSERT INTO tasks (assignment_id, number, name) VALUES (1, 1, 'Design'), (2, 1, 'Else');
      INSERT INTO work_sessions (assignment_id, task_id, task_description, start_ns, end_ns, duration_minutes)
        VALUES (1, 1, '1 - Design', 7200000000000, 9000000000000, 30),
               (1, 1, '1 - Design', 10740000000000, 11940000000000, 20),
               (1, 1, '1 - Design', 18000000000000, 18600000000000, 10),
               (1, 1, '1 - Design', -60000000000, 540000000000, 10),
               (1, 1, '1 - Design', 10800000000000, NULL, 0),
               (2, 2, '1 - Else', 7300000000000, 7900000000000, 10);
    )sql");
  auto store = openMigrated(path, clock);
  ASSERT_NE(store, nullptr);
  OtherConnection other(path);
  EXPECT_EQ(other.number("PRAGMA user_version"), sqlite::latestSchemaVersion());
  const auto hours = [&] {
    std::vector<std::string> rows;
    sqlite::Query q = other.connection().query(
        "SELECT assignment_id || ':' || hour || '=' || minutes FROM closed_minutes_by_hour ORDER BY 1");
    while (q.next()) rows.push_back(q.textAt(0));
    return rows;
  };
  EXPECT_EQ(hours(), (std::vector<std::string>{"1:-1=10.0", "1:2=50.0", "1:5=10.0", "2:2=10.0"}));
  const auto minutes = [&](int64_t fromSeconds, int64_t toSeconds) {
    return must(store->ClosedMinutesStartingIn(1, Time(Time::WallClock::from_time_t(fromSeconds)),
                                               Time(Time::WallClock::from_time_t(toSeconds))));
  };
  EXPECT_DOUBLE_EQ(minutes(-3600, 6 * 3600), 70);
  EXPECT_DOUBLE_EQ(minutes(2 * 3600, 3 * 3600), 50);
  EXPECT_DOUBLE_EQ(minutes(2 * 3600 + 1, 5 * 3600), 20);  // the part of hour 2 after its first session
  EXPECT_DOUBLE_EQ(minutes(0, 6 * 3600), 60);

  // The open session stops in place: its hour gets its minutes.
  mustSucceed(store->StopWorkSession(5));
  EXPECT_EQ(other.number("SELECT count(*) FROM closed_minutes_by_hour WHERE assignment_id = 1 AND hour = 3"), 1);
  EXPECT_EQ(other.number("SELECT minutes = (SELECT duration_minutes FROM work_sessions WHERE id = 5)"
                         " FROM closed_minutes_by_hour WHERE assignment_id = 1 AND hour = 3"),
            1);
  mustSucceed(store->DeleteWorkSession(4));
  EXPECT_DOUBLE_EQ(minutes(-3600, 0), 0);
  EXPECT_EQ(other.number("SELECT count(*) FROM closed_minutes_by_hour WHERE hour = -1"), 0);
}

// The step machinery on steps of the test's own.
TEST_F(SqliteMigrationTest, EachStepIsOneTransactionAndAFailedOneCanBeRetried) {
  OtherConnection file(path);
  sqlite::Connection& db = file.connection();

  const std::vector<sqlite::SchemaStep> broken = {
      {1, "CREATE TABLE a (x); INSERT INTO a VALUES (1)"},
      {2, "CREATE TABLE b (y); INSERT INTO missing VALUES (1)"},
  };
  EXPECT_EQ(sqlite::migrateSchema(db, broken).text(),
            fmt::format("Could not upgrade the database {} to schema version 2: no such table: missing",
                        path.string()));
  EXPECT_EQ(file.number("PRAGMA user_version"), 1);
  EXPECT_EQ(file.number("SELECT count(*) FROM a"), 1);
  EXPECT_EQ(file.number("SELECT count(*) FROM sqlite_schema WHERE name = 'b'"), 0);

  // Step 1 is not run again (its table exists), steps 2 and 3 are.
  const std::vector<sqlite::SchemaStep> fixed = {
      {1, "CREATE TABLE a (x); INSERT INTO a VALUES (1)"},
      {2, "CREATE TABLE b (y)"},
      {3, "ALTER TABLE b ADD COLUMN z; INSERT INTO b VALUES (2, 3)"},
  };
  mustSucceed(sqlite::migrateSchema(db, fixed));
  EXPECT_EQ(file.number("PRAGMA user_version"), 3);
  EXPECT_EQ(file.number("SELECT count(*) FROM a"), 1);
  EXPECT_EQ(file.number("SELECT z FROM b"), 3);

  const std::vector<sqlite::SchemaStep> older(fixed.begin(), fixed.begin() + 1);
  EXPECT_EQ(sqlite::migrateSchema(db, older).text(),
            fmt::format("Cannot use the database {}: its schema version 3 is newer than this program knows (1)",
                        path.string()));
  EXPECT_EQ(file.number("PRAGMA user_version"), 3);
}

}  // namespace
}  // namespace brindlow::repository
