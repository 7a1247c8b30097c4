// What only the SQLite store has to get right: writes that fail half-way
// save nothing, reads that fail report it, the file keeps the delete rules
// against any writer, times are UTC instants, reads together see one
// state, and the fold collation orders as the memory store does.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "repository/memory.h"
#include "sqlite_test_support.h"

namespace brindlow::repository {
namespace {

// Members are initialised in the order they are declared, so dir has to stay above path, which is
// built from it. Tests that reopen the store use the same path and clock.
class SqliteStoreTest : public ::testing::Test {
 protected:
  TempDir dir;
  ManualClock clock{startOfTest()};
  std::filesystem::path path = dir.path() / "store.db";
};

// Run returns a bare Error so that operations with different result types fit in one table; an
// empty Error means success. The name goes to SCOPED_TRACE, so that a failure in a loop says which
// operation it was.
struct Write {
  const char* name;
  std::function<Error(Repository&)> run;
};

// Drops the value and keeps the error, which lets calls that return a Result sit in a Write beside
// those that return an Error directly.
template <class T>
Error errorOf(const Result<T>& r) {
  return r.error();
}

// Fills a store up to its page limit, takes a picture of it, then runs writes that need more room
// and compares the picture after each. Reopening the file without the limit shows what really
// reached the disk and which identifiers were used up.
TEST_F(SqliteStoreTest, WritesThatFindTheDiskFullSaveNothing) {
  std::string before;
  // Counts the insertions that succeeded, so that the identifier of the next company can be
  // predicted at the end.
  int64_t companies = 0;
  {
    // 40 pages of 4 KiB: the schema takes about a dozen.
    auto store = openMigrated(path, clock, SqliteOptions{.maxPageCount = 40});
    // openMigrated gives null on failure; the assertion ends the test before the pointer is used.
    ASSERT_NE(store, nullptr);
    Repository& repo = *store;
    const Company acme = must(repo.InsertCompany(Company{.Name = "Acme"}));
    ++companies;
    const Assignment build = must(repo.InsertAssignment(Assignment{.CompanyID = acme.ID, .Name = "Build"}));
    const Task design = must(repo.InsertTask(Task{.AssignmentID = build.ID, .Name = "Design"}));
    // Stays open until the end of this block, where stopping it serves as the write that needs no
    // room.
    const WorkSession timer = must(repo.InsertWorkSession(
        WorkSession{.AssignmentID = build.ID, .TaskID = design.ID, .TaskDescription = "1 - Design"}));
    // A closed session left unbilled, so that the failing update and the failing invoice below
    // have something to change.
    const WorkSession typed = must(repo.InsertManualWorkSession(
        WorkSession{.AssignmentID = build.ID, .TaskID = design.ID, .TaskDescription = "1 - Design",
                    .StartTime = wallTime(0s), .EndTime = wallTime(1h)}));
    // Taken by the standing invoice below. With timer and typed it makes three sessions,
    // identifiers 1 to 3.
    const WorkSession billed = must(repo.InsertManualWorkSession(
        WorkSession{.AssignmentID = build.ID, .TaskID = design.ID, .TaskDescription = "1 - Design",
                    .StartTime = wallTime(2h), .EndTime = wallTime(3h)}));
    // This invoice has to be saved while there is still room, because CancelInvoice needs an
    // existing one to work on.
    Invoice issued;
    issued.AssignmentID = build.ID;
    issued.InvoiceNumber = "issued";
    issued.Lines = {IssuedLine{.Description = "Design", .Quantity = {10'000}, .Unit = "tímar", .Price = {1}, .Amount = {1}}};
    issued.Pdf = "%PDF";
    issued.SessionIDs = {billed.ID};
    const Invoice standing = must(repo.InsertInvoice(issued));
    Error full;
    // The loop ends at the first error. 40 pages of 4,096 bytes are 163,840 bytes, which cannot
    // hold more than 54 addresses of 3,000 bytes, so 200 rounds are more than enough. If the limit
    // had no effect, full would stay empty and the assertion below would fail.
    for (int i = 0; i < 200 && !full; ++i) {
      Result<Company> r = repo.InsertCompany(Company{.Name = fmt::format("Filler {}", i), .Address = std::string(3000, 'x')});
      if (r.ok()) ++companies;
      full = r.error();
    }
    // An assertion, not an expectation: the checks that follow mean nothing unless the store is
    // really full.
    ASSERT_EQ(full.text(), "Could not save: database or disk is full");
    before = picture(repo);

    // A filler that failed does not prove that every write fails, since a small row may still fit
    // into a partly used page. 20,000 bytes need about five pages of 4 KiB, so each write that
    // carries this text has to ask for new ones.
    const std::string big(20'000, 'b');
    // Each entry puts the big text into one field and keeps the others small or empty. The lambdas
    // capture by reference, so the table must not outlive the records and the text declared in
    // this block.
    const Write kWrites[] = {
        {"InsertCompany", [&](Repository& r) { return errorOf(r.InsertCompany(Company{.Name = big})); }},
        {"UpdateCompany", [&](Repository& r) { return r.UpdateCompany(acme.ID, Company{.Name = big}); }},
        {"InsertAssignment",
         [&](Repository& r) { return errorOf(r.InsertAssignment(Assignment{.CompanyID = acme.ID, .Description = big})); }},
        {"UpdateAssignment", [&](Repository& r) { return r.UpdateAssignment(build.ID, Assignment{.Description = big}); }},
        {"InsertTask", [&](Repository& r) { return errorOf(r.InsertTask(Task{.AssignmentID = build.ID, .Name = big})); }},
        {"UpdateTask", [&](Repository& r) { return r.UpdateTask(design.ID, big); }},
        {"InsertWorkSession",
         [&](Repository& r) {
           return errorOf(r.InsertWorkSession(
               WorkSession{.AssignmentID = build.ID, .TaskID = design.ID, .TaskDescription = big}));
         }},
        {"InsertManualWorkSession",
         [&](Repository& r) {
           return errorOf(r.InsertManualWorkSession(WorkSession{.AssignmentID = build.ID, .TaskID = design.ID,
                                                                .TaskDescription = big, .StartTime = wallTime(0s),
                                                                .EndTime = wallTime(1s)}));
         }},
        {"UpdateWorkSession",
         [&](Repository& r) {
           return r.UpdateWorkSession(typed.ID, WorkSession{.TaskID = design.ID, .TaskDescription = big,
                                                            .StartTime = wallTime(0s)});
         }},
        {"InsertInvoice",
         [&](Repository& r) { return errorOf(r.InsertInvoice(Invoice{.AssignmentID = build.ID, .InvoiceNumber = big})); }},
        {"InsertInvoice with its bytes and marks",
         [&](Repository& r) {
           // The number is short and the bytes are big, so this covers an invoice that also marks
           // a session as billed. A mark left behind on typed would show in the picture as the
           // session's invoice.
           Invoice inv;
           inv.AssignmentID = build.ID;
           inv.InvoiceNumber = "more";
           inv.Pdf = big;
           inv.SessionIDs = {typed.ID};
           return errorOf(r.InsertInvoice(inv));
         }},
        {"CancelInvoice",
         [&](Repository& r) {
           // A cancellation touches two invoices, the new credit note and the one it cancels. The
           // picture prints both links, so saving either half alone would change it.
           Invoice credit;
           credit.AssignmentID = build.ID;
           credit.InvoiceNumber = "credit";
           credit.Pdf = big;
           return errorOf(r.CancelInvoice(standing.ID, credit));
         }},
    };
    // The writes run one after another on the same store, so the picture has to match after each
    // one; comparing only at the end would not tell which write left something behind.
    for (const Write& w : kWrites) {
      SCOPED_TRACE(w.name);
      EXPECT_EQ(w.run(repo).text(), "Could not save: database or disk is full");
      EXPECT_EQ(picture(repo), before);
    }
    // A write that needs no room still goes through.
    clock.advance(10min);
    // Also shows that the failed writes left the store usable: the timer is still open and can be
    // stopped ten minutes after it was started.
    mustSucceed(repo.StopWorkSession(timer.ID));
    // Stopping the timer changed its session, so the picture to compare with after reopening is
    // taken again.
    before = picture(repo);
  }

  // Without the limit: everything as it was, and the failed insertions
  // took no identifier.
  auto store = openMigrated(path, clock);
  ASSERT_NE(store, nullptr);
  Repository& repo = *store;
  // Must come before the insertions below, which change the picture.
  EXPECT_EQ(picture(repo), before);
  // The filler that failed and the big insertions would have left gaps had they used up
  // identifiers. One assignment, one task, three sessions and one invoice were saved, so the next
  // ones are 2, 2, 4 and 2.
  EXPECT_EQ(must(repo.InsertCompany(Company{.Name = "Next"})).ID, companies + 1);
  EXPECT_EQ(must(repo.InsertAssignment(Assignment{.CompanyID = 1})).ID, 2);
  EXPECT_EQ(must(repo.InsertTask(Task{.AssignmentID = 1})).ID, 2);
  EXPECT_EQ(must(repo.InsertWorkSession(WorkSession{.AssignmentID = 1, .TaskID = 1})).ID, 4);
  EXPECT_EQ(must(repo.InsertInvoice(Invoice{.AssignmentID = 1, .InvoiceNumber = "n"})).ID, 2);
}

// Drops tables behind the store's back through a second connection. SQLite notices the changed
// schema at the store's next statement, which then fails with the name of the missing table.
TEST_F(SqliteStoreTest, ReadsAndWritesOfALostTableReportItAndChangeNothing) {
  auto store = openMigrated(path, clock);
  ASSERT_NE(store, nullptr);
  Repository& repo = *store;
  const Company acme = must(repo.InsertCompany(Company{.Name = "Acme"}));
  const Assignment build = must(repo.InsertAssignment(Assignment{.CompanyID = acme.ID, .Name = "Build"}));
  const Task design = must(repo.InsertTask(Task{.AssignmentID = build.ID, .Name = "Design"}));
  const WorkSession timer = must(repo.InsertWorkSession(WorkSession{.AssignmentID = build.ID, .TaskID = design.ID}));
  {
    OtherConnection other(path);
    other.exec("DROP TABLE work_sessions");
  }

  // Reads and writes wrap the same SQLite message in different words: "Could not read" here,
  // "Could not save" in the loop below.
  EXPECT_EQ(errorOf(repo.WorkSessionsByAssignment(build.ID, 20)).text(),
            "Could not read: no such table: work_sessions");
  // UpdateTask belongs here because it writes the sessions as well as the task.
  const Write kWrites[] = {
      {"InsertWorkSession",
       [&](Repository& r) { return errorOf(r.InsertWorkSession(WorkSession{.AssignmentID = build.ID, .TaskID = design.ID})); }},
      {"StopWorkSession", [&](Repository& r) { return r.StopWorkSession(timer.ID); }},
      {"DeleteWorkSession", [&](Repository& r) { return r.DeleteWorkSession(timer.ID); }},
      {"UpdateTask", [&](Repository& r) { return r.UpdateTask(design.ID, "Renamed"); }},
  };
  for (const Write& write : kWrites) {
    SCOPED_TRACE(write.name);
    EXPECT_EQ(write.run(repo).text(), "Could not save: no such table: work_sessions");
  }
  // UpdateTask renamed the task before it failed on the sessions: rolled back.
  OtherConnection other(path);
  // Asked through the second connection, which sees only what was committed. Had the first half of
  // UpdateTask been saved, the name would be "Renamed".
  EXPECT_EQ(other.text("SELECT name FROM tasks WHERE id = 1"), "Design");
  // The failed writes must not block later calls: a table that is still there reads as before.
  EXPECT_EQ(must(repo.GetCompanyByID(acme.ID)).Name, "Acme");

  // The totals are kept in the tasks and the assignments.
  other.exec("DROP TABLE tasks; DROP TABLE assignments");
  // Pairs each read with the table its error has to name. The sessions are already gone, so a
  // total that was summed from them would name work_sessions instead and fail the check.
  const struct {
    Write read;
    const char* table;
  } kReads[] = {
      {{"TasksByAssignment", [&](Repository& r) { return errorOf(r.TasksByAssignment(build.ID)); }}, "tasks"},
      {{"GetTaskByID", [&](Repository& r) { return errorOf(r.GetTaskByID(design.ID)); }}, "tasks"},
      {{"TotalMinutesForTask", [&](Repository& r) { return errorOf(r.TotalMinutesForTask(design.ID)); }}, "tasks"},
      {{"TotalHoursForAssignment", [&](Repository& r) { return errorOf(r.TotalHoursForAssignment(build.ID)); }},
       "assignments"},
  };
  for (const auto& [read, table] : kReads) {
    SCOPED_TRACE(read.name);
    EXPECT_EQ(read.run(repo).text(), fmt::format("Could not read: no such table: {}", table));
  }
}

// Another program writing the file, with foreign keys on as every
// connection should have them, still cannot break the store's rules.
TEST_F(SqliteStoreTest, TheFileItselfKeepsTheDeleteAndParentRules) {
  {
    // The block closes the store before the other program opens the file. It leaves one row in
    // each table, all with identifier 1, which the statements below rely on.
    auto store = openMigrated(path, clock);
    ASSERT_NE(store, nullptr);
    const Company acme = must(store->InsertCompany(Company{.Name = "Acme"}));
    const Assignment build = must(store->InsertAssignment(Assignment{.CompanyID = acme.ID}));
    const Task design = must(store->InsertTask(Task{.AssignmentID = build.ID}));
    must(store->InsertWorkSession(WorkSession{.AssignmentID = build.ID, .TaskID = design.ID}));
    must(store->InsertInvoice(Invoice{.AssignmentID = build.ID, .InvoiceNumber = "2025-03-05_1"}));
  }
  OtherConnection other(path);
  // SQLite keeps this setting per connection and not in the file, so the store having it on does
  // not help here.
  other.exec("PRAGMA foreign_keys = ON");
  struct Case {
    const char* sql;
    const char* failure;
  };
  // Row 1 of each parent table is in use, and no parent has identifier 9. The invoice with a
  // missing assignment fails with a message of its own instead of SQLite's foreign key text. The
  // last case breaks the rule that a session without an end has no minutes.
  constexpr Case kCases[] = {
      {"DELETE FROM companies WHERE id = 1", "FOREIGN KEY constraint failed"},
      {"DELETE FROM assignments WHERE id = 1", "FOREIGN KEY constraint failed"},
      {"DELETE FROM tasks WHERE id = 1", "FOREIGN KEY constraint failed"},
      {"INSERT INTO assignments (company_id, name, description, status, created_at_ns)"
       " VALUES (9, '', '', 'active', 0)",
       "FOREIGN KEY constraint failed"},
      {"INSERT INTO work_sessions (assignment_id, task_id, task_description, start_ns, duration_minutes)"
       " VALUES (1, 9, '', 0, 0)",
       "FOREIGN KEY constraint failed"},
      {"INSERT INTO invoices (assignment_id, invoice_number, generated_at_ns) VALUES (9, 'n', 0)",
       "invoice names a missing assignment"},
      {"INSERT INTO invoices (assignment_id, invoice_number, generated_at_ns) VALUES (1, '2025-03-05_1', 0)",
       "UNIQUE constraint failed: invoices.invoice_number"},
      {"INSERT INTO tasks (assignment_id, number, name) VALUES (1, 1, 'again')",
       "UNIQUE constraint failed: tasks.assignment_id, tasks.number"},
      {"UPDATE work_sessions SET end_ns = NULL, duration_minutes = 5", "CHECK constraint failed"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sql);
    // tryExec gives nothing when the statement succeeds, so the assertion has to come before
    // failure is dereferenced.
    std::optional<std::string> failure = other.tryExec(c.sql);
    ASSERT_TRUE(failure);
    // Only the start is compared, because SQLite adds details of the constraint after "CHECK
    // constraint failed".
    EXPECT_TRUE(failure->starts_with(c.failure)) << *failure;
  }
  // A refused statement must leave no trace: the sessions and companies are as many as before.
  EXPECT_EQ(other.number("SELECT count(*) FROM work_sessions"), 1);
  EXPECT_EQ(other.number("SELECT count(*) FROM companies"), 1);
}

TEST_F(SqliteStoreTest, TimesAreKeptAsUtcNanosecondsWhateverTheZone) {
  // The value is copied at once because setenv may invalidate the pointer getenv returned.
  // Afterwards old only tells whether TZ was set at all.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "America/St_Johns", 1);  // an odd offset, -3:30
  tzset();
  {
    auto store = openMigrated(path, clock);
    ASSERT_NE(store, nullptr);
    const Company acme = must(store->InsertCompany(Company{.Name = "Acme"}));
    const Assignment build = must(store->InsertAssignment(Assignment{.CompanyID = acme.ID}));
    const Task design = must(store->InsertTask(Task{.AssignmentID = build.ID}));
    // The extra nanosecond would be lost if times were kept in anything coarser.
    must(store->InsertManualWorkSession(WorkSession{.AssignmentID = build.ID, .TaskID = design.ID,
                                                    .StartTime = wallTime(1s).add(1ns), .EndTime = wallTime(2s)}));
  }
  // A variable that was not set before is removed again, so that later tests in this process find
  // the zone they started with.
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  OtherConnection other(path);
  // Local time leaking into the file would shift these numbers by three and a half hours, which is
  // 12'600'000'000'000 ns.
  constexpr int64_t kStart = 1'741'165'200'000'000'000;  // startOfTest()
  // A floating-point column would not do: a double holds whole numbers exactly only up to about
  // 9e15, and these are near 1.7e18.
  EXPECT_EQ(other.text("SELECT typeof(created_at_ns) FROM companies"), "integer");
  EXPECT_EQ(other.number("SELECT created_at_ns FROM companies"), kStart);
  EXPECT_EQ(other.number("SELECT start_ns FROM work_sessions"), kStart + 1'000'000'001);
  EXPECT_EQ(other.number("SELECT end_ns FROM work_sessions"), kStart + 2'000'000'000);
}

// The week's figures find each session's assignment among few identifiers
// by index and among far-apart ones (a file that made a million
// assignments) otherwise: both ways, each session gets its own.
TEST_F(SqliteStoreTest, ReportTimesFindAssignmentsOfFarApartIdentifiers) {
  // A jump of 0 gives assignments 1 and 2; a jump of 1,000,000 gives 1 and 1,000,002.
  for (const int64_t jump : {int64_t{0}, int64_t{1'000'000}}) {
    SCOPED_TRACE(jump);
    // Each round needs a new file, so that the identifiers start from 1 again.
    std::filesystem::remove(path);
    auto store = openMigrated(path, clock);
    ASSERT_NE(store, nullptr);
    // Near gets no rate of its own and so takes the company's 100, while Far sets 200. A session
    // matched to the wrong assignment shows in the rate as well as in the name.
    const Company acme = must(store->InsertCompany(Company{.Name = "Acme", .HourlyRate = 100}));
    const Assignment near = must(store->InsertAssignment(Assignment{.CompanyID = acme.ID, .Name = "Near"}));
    // SQLite keeps the last identifier given out for a table in sqlite_sequence. Raising it makes
    // the next insertion skip ahead without a million rows being written.
    OtherConnection(path).exec(
        fmt::format("UPDATE sqlite_sequence SET seq = seq + {} WHERE name = 'assignments'", jump).c_str());
    const Assignment far =
        must(store->InsertAssignment(Assignment{.CompanyID = acme.ID, .Name = "Far", .HourlyRate = 200}));
    ASSERT_EQ(far.ID, near.ID + 1 + jump);
    for (const Assignment& a : {near, far}) {
      const Task t = must(store->InsertTask(Task{.AssignmentID = a.ID, .Name = "Work"}));
      // Near runs from 1h to 2h and Far from 2h to 4h, so Near comes first in the report and Far
      // lasts 7,200 seconds.
      must(store->InsertManualWorkSession(WorkSession{.AssignmentID = a.ID, .TaskID = t.ID,
                                                      .StartTime = wallTime(a.ID == near.ID ? 1h : 2h),
                                                      .EndTime = wallTime(a.ID == near.ID ? 2h : 4h)}));
    }
    const auto times = must(store->ReportSessionTimes(
        ReportRange{.From = wallTime(0s), .To = wallTime(24h)}, wallTime(0s)));
    // Asserted because the lines below index both sessions. A session holds the position of its
    // owner in owners, not the assignment's identifier.
    ASSERT_EQ(times.sessions.size(), 2u);
    EXPECT_EQ(times.owners[times.sessions[0].owner].assignmentName, "Near");
    // The rate is counted in ten-thousandths: 100 becomes 1'000'000.
    EXPECT_EQ(times.owners[times.sessions[0].owner].rate, exact::Decimal{1'000'000});
    EXPECT_EQ(times.owners[times.sessions[1].owner].assignmentName, "Far");
    EXPECT_EQ(times.owners[times.sessions[1].owner].rate, exact::Decimal{2'000'000});
    EXPECT_EQ(times.sessions[1].seconds, 7200);
  }
}

// The reads of one ReadTogether see one state: a session committed by
// another thread between two of them shows in neither (an invoice's own
// read transaction and a nested call go on inside it), and in the next
// read outside.
TEST_F(SqliteStoreTest, ReadsTogetherSeeOneStateWhileWritesCommit) {
  auto store = openMigrated(path, clock);
  ASSERT_NE(store, nullptr);
  const Company acme = must(store->InsertCompany(Company{.Name = "Acme"}));
  const Assignment build = must(store->InsertAssignment(Assignment{.CompanyID = acme.ID}));
  const Task design = must(store->InsertTask(Task{.AssignmentID = build.ID}));
  // Saves a closed session of 30 minutes that starts at the given minute.
  const auto typed = [&](int minute) {
    must(store->InsertManualWorkSession(WorkSession{.AssignmentID = build.ID, .TaskID = design.ID,
                                                    .StartTime = wallTime(std::chrono::minutes(minute)),
                                                    .EndTime = wallTime(std::chrono::minutes(minute + 30))}));
  };
  typed(0);
  const Invoice invoice = must(store->InsertInvoice(Invoice{.AssignmentID = build.ID, .InvoiceNumber = "1"}));
  size_t first = 0, second = 0, nested = 0;
  double minutes = 0;
  std::string number;
  store->ReadTogether([&] {
    first = must(store->WorkSessionsByAssignment(build.ID, 0)).size();
    // Joining at once means the session is committed before the second read starts, so the result
    // does not depend on timing.
    std::thread([&] { typed(60); }).join();
    second = must(store->WorkSessionsByAssignment(build.ID, 0)).size();
    number = must(store->GetInvoiceByID(invoice.ID)).InvoiceNumber;
    // The inner call must not end the outer one's state; the read after it checks that.
    store->ReadTogether([&] { nested = must(store->WorkSessionsByAssignment(build.ID, 0)).size(); });
    // The range of 7,200 seconds covers both sessions, at minutes 0 and 60. The result is 30 while
    // the second is hidden and would be 60 if it were seen.
    minutes = must(store->ClosedMinutesStartingIn(build.ID, wallTime(0s), wallTime(7200s)));
  });
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 1u);
  EXPECT_EQ(nested, 1u);
  EXPECT_EQ(number, "1");
  EXPECT_DOUBLE_EQ(minutes, 30);
  // Proves that the other thread's session really was saved, and that the old state ends with
  // ReadTogether.
  EXPECT_EQ(must(store->WorkSessionsByAssignment(build.ID, 0)).size(), 2u);
  EXPECT_DOUBLE_EQ(must(store->ClosedMinutesStartingIn(build.ID, wallTime(0s), wallTime(7200s))), 60);
}

// The same names in both stores list in the same order: the collation
// folds as the memory store does, invalid UTF-8 and all.
TEST_F(SqliteStoreTest, CaseFoldedOrdersMatchTheMemoryStore) {
  // The list mixes upper and lower case of the same letters, characters of two to four bytes,
  // broken UTF-8 and zero bytes. Strings holding a zero byte are given their length, or they would
  // end there. Some literals are split because a following b would be read as part of the hex
  // escape.
  const std::vector<std::string> names = {
      "\xC3\x98rn", "\xC3\xB8ks", "\xC3\x85" "bo", "eKsempel", "\xC3\x86R\xC3\x98", "\xC3\xA6" "ble",
      "zeta", "Zeta", "\xC4\xB0stanbul", "istanbul", "\xE1\xBA\x9E", "\xC3\x9F", "\xCE\xA3\xCE\xAF\xCF\x83",
      "\xCF\x83", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "\xFF", "a\x80", "", std::string("A\0B", 3),
      std::string("a\0a", 3), "Alpha", "alpha", "ALPHA", "Kunda 01", "kunda 1", "KUNDA 01x", "Kunda \xC3\x98",
      "kunda \xC3\xB8x", "KUNDA \xC3\x86", "kunda \xC3\x86", "Kunda", "kund\xC3\xA1"};
  auto memory = NewMemoryRepository(clock);
  auto sqlite = openMigrated(path, clock);
  ASSERT_NE(sqlite, nullptr);
  // Both stores get the same insertions in the same order, so equal records have equal identifiers
  // and the lists can be compared by them.
  for (Repository* repo : {static_cast<Repository*>(memory.get()), static_cast<Repository*>(sqlite.get())}) {
    for (size_t i = 0; i < names.size(); ++i) {
      // Some names are equal once folded, such as Alpha, alpha and ALPHA, so the stores must also
      // agree on how ties are ordered.
      const Company c = must(repo->InsertCompany(Company{.Name = names[i]}));
      // Assignment names that differ when folded, so the order is defined.
      must(repo->InsertAssignment(Assignment{.CompanyID = c.ID, .Name = names[names.size() - 1 - i] + std::to_string(i)}));
    }
  }
  // Keeps the name beside the identifier, so that a mismatch can be read in the test output.
  const auto companyOrder = [](Repository& repo) {
    std::vector<std::pair<int64_t, std::string>> out;
    for (const Company& c : must(repo.AllCompanies())) out.emplace_back(c.ID, c.Name);
    return out;
  };
  const auto assignmentOrder = [](Repository& repo) {
    std::vector<int64_t> out;
    for (const Assignment& a : must(repo.AllActiveAssignments())) out.push_back(a.ID);
    return out;
  };
  EXPECT_EQ(companyOrder(*sqlite), companyOrder(*memory));
  EXPECT_EQ(assignmentOrder(*sqlite), assignmentOrder(*memory));
}

}  // namespace
}  // namespace brindlow::repository
