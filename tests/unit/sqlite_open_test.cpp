// Opening the SQLite store: a new file and folder, a file reopened with its
// records, and the files it refuses, which it leaves as they were.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <string>

#include "repository/sqlite_schema.h"
#include "sqlite_test_support.h"

namespace brindlow::repository {
namespace {

class SqliteOpenTest : public ::testing::Test {
 public:  // for the cases' make functions
  // Comes before path, whose initializer uses it: members are initialized in the order they are
  // declared.
  TempDir dir;
  ManualClock clock{startOfTest()};
  std::filesystem::path path = dir.path() / "store.db";

  // A closed store file with a few records.
  void makeStore(int companies = 3) {
    // The store is local to this function, so the file is closed when makeStore returns and its
    // bytes can be read or overwritten.
    auto store = openMigrated(path, clock);
    ASSERT_NE(store, nullptr);
    for (int i = 0; i < companies; ++i) {
      // The long address makes the file grow: 200 companies take over 100,000 bytes and so many
      // pages of 4096, while the default three come to about 1,500 bytes.
      must(store->InsertCompany(Company{.Name = fmt::format("Company {}", i), .Address = std::string(500, 'a')}));
    }
  }
};

TEST_F(SqliteOpenTest, CreatesTheFolderAndTheFileWithTheWriteAheadLog) {
  // Neither "data" nor "deeper" exists yet, so opening has to create both levels.
  const std::filesystem::path nested = dir.path() / "data" / "deeper" / "store.db";
  auto store = openMigrated(nested, clock);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(must(store->InsertCompany(Company{.Name = "Acme"})).ID, 1);
  EXPECT_TRUE(std::filesystem::is_regular_file(nested));

  OtherConnection other(nested);
  // SQLite records write-ahead-log mode in the file itself, which is why a second connection that
  // never asked for it reports it too.
  EXPECT_EQ(other.text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(other.number("PRAGMA user_version"), sqlite::latestSchemaVersion());
  EXPECT_EQ(other.number("SELECT count(*) FROM companies"), 1);
}

TEST_F(SqliteOpenTest, ReopenedFileKeepsEveryRecordAndIdentifiersGoOn) {
  std::string before;
  int64_t timerID = 0;
  {
    auto store = openMigrated(path, clock);
    ASSERT_NE(store, nullptr);
    Repository& repo = *store;
    const Company acme = must(repo.InsertCompany(Company{.Name = "Acme", .Address = "Harbour 1",
                                                         .ContactEmail = "a@b", .ContactPhone = "12",
                                                         .HourlyRate = 612.25}));
    const Company gone = must(repo.InsertCompany(Company{.Name = "Gone"}));
    // Uses up company identifier 2, so that the insert after reopening can prove it is not given
    // out again.
    mustSucceed(repo.DeleteCompany(gone.ID));
    clock.advance(1h);
    // The rate of -0.0 compares equal to 0.0, so only the signbit check after reopening can tell
    // whether the sign was kept.
    const Assignment build = must(repo.InsertAssignment(
        Assignment{.CompanyID = acme.ID, .Name = "Build", .Description = "All", .HourlyRate = -0.0}));
    must(repo.InsertAssignment(Assignment{.CompanyID = acme.ID, .Name = "Old", .Status = "archived"}));
    const Task design = must(repo.InsertTask(Task{.AssignmentID = build.ID, .Name = "Design"}));
    const Task dropped = must(repo.InsertTask(Task{.AssignmentID = build.ID, .Name = "Dropped"}));
    // Frees number 2 within the assignment but not identifier 2. The next task therefore gets ID 3
    // and Number 2.
    mustSucceed(repo.DeleteTask(dropped.ID));
    // The odd 7 nanoseconds would be lost if start times were stored more coarsely, and the
    // picture after reopening would then differ.
    must(repo.InsertManualWorkSession(WorkSession{.AssignmentID = build.ID, .TaskID = design.ID,
                                                  .TaskDescription = "1 - Design",
                                                  .StartTime = wallTime(90s).add(7ns),
                                                  .EndTime = wallTime(1h + 30s)}));
    // Left running when the block ends, so the store closes with an open session in it.
    timerID = must(repo.InsertWorkSession(WorkSession{.AssignmentID = build.ID, .TaskID = design.ID,
                                                      .TaskDescription = "1 - Design"}))
                  .ID;
    must(repo.InsertInvoice(Invoice{.AssignmentID = build.ID, .InvoiceNumber = "2025-03-05_1", .TotalAmount = 10}));
    before = picture(repo);
  }

  // The first store went out of scope with the block above, so everything read from here on comes
  // from the file.
  auto store = openMigrated(path, clock);
  ASSERT_NE(store, nullptr);
  Repository& repo = *store;
  EXPECT_EQ(picture(repo), before);
  const Assignment build = must(repo.GetAssignmentByID(1));
  EXPECT_TRUE(std::signbit(build.HourlyRate)) << "-0.0 comes back as 0.0";

  // Identifiers go on after the highest ever given, deleted ones included.
  EXPECT_EQ(must(repo.InsertCompany(Company{.Name = "New"})).ID, 3);
  EXPECT_EQ(must(repo.InsertAssignment(Assignment{.CompanyID = 1})).ID, 3);
  const Task next = must(repo.InsertTask(Task{.AssignmentID = build.ID, .Name = "Next"}));
  EXPECT_EQ(next.ID, 3);
  EXPECT_EQ(next.Number, 2);  // one above the highest remaining
  EXPECT_EQ(must(repo.InsertInvoice(Invoice{.AssignmentID = build.ID, .InvoiceNumber = "x"})).ID, 2);
  // Only numbers of the day's own pattern count: "2025-03-05_1" leads to suffix 2, and the invoice
  // numbered "x" has no effect.
  EXPECT_EQ(must(repo.NextInvoiceNumber(march5())), "2025-03-05_2");

  // The timer started before the close runs on: its start came from the
  // file, so its length is taken on the wall clock.
  clock.advance(15min);
  // The clock has not moved between the timer's start and the 15 minutes just added, so the length
  // must be exactly 15.
  mustSucceed(repo.StopWorkSession(timerID));
  for (const WorkSession& s : must(repo.WorkSessionsByAssignment(build.ID, 0))) {
    if (s.ID == timerID) {
      EXPECT_EQ(s.DurationMinutes, 15);
    }
  }
  // The manual session took identifier 1 and the timer 2. Stopping the timer closed its own
  // record, so this one gets 3.
  EXPECT_EQ(must(repo.InsertManualWorkSession(WorkSession{.AssignmentID = build.ID, .TaskID = next.ID,
                                                          .StartTime = wallTime(0s), .EndTime = wallTime(1s)}))
                .ID,
            3);
}

TEST_F(SqliteOpenTest, RefusesUnusableFilesAndLeavesThemAsTheyWere) {
  const int newer = sqlite::latestSchemaVersion() + 1;
  struct Case {
    const char* name;
    std::function<void(SqliteOpenTest&)> make;
    std::string cause;
  };
  // Each make function leaves a file at path, and cause is the part of the error message that
  // tells this refusal from the others.
  const Case kCases[] = {
      {"not an SQLite file",
       [](SqliteOpenTest& t) {
         std::string text;
         // Makes 4,200 bytes of plain text, so the file is longer than one page yet lacks the
         // header every SQLite database starts with.
         for (int i = 0; i < 200; ++i) text += "Company;Address;Rate\n";
         writeFile(t.path, text);
       },
       "not an SQLite database"},
      {"corrupt",
       [](SqliteOpenTest& t) {
         t.makeStore(200);
         int64_t root = 0;
         {
           // The inner block closes this connection before the file is read and rewritten as raw
           // bytes.
           OtherConnection other(t.path);
           root = other.number("SELECT rootpage FROM sqlite_schema WHERE name = 'companies'");
         }
         std::string bytes = fileBytes(t.path);
         // SQLite counts pages from 1, so page n starts at 4096 * (n - 1); a root page of 2 would
         // start at byte 4096.
         const size_t page = 4096 * static_cast<size_t>(root - 1);
         ASSERT_LT(page + 4096, bytes.size());
         // The first 8 bytes stay, so the page still begins like a table page and the damage lies
         // in what follows. The file's header, on page 1, is untouched.
         for (size_t i = page + 8; i < page + 4096; ++i) bytes[i] = static_cast<char>(0xA5);
         writeFile(t.path, bytes);
       },
       "the file is corrupt"},
      {"newer schema",
       [newer](SqliteOpenTest& t) {
         t.makeStore();
         OtherConnection other(t.path);
         // Only the version number changes. The tables are still those of a good store, so the
         // number alone must cause the refusal.
         other.exec(fmt::format("PRAGMA user_version = {}", newer).c_str());
       },
       fmt::format("its schema version {} is newer than this program knows ({})", newer,
                   sqlite::latestSchemaVersion())},
      {"another program's database",
       [](SqliteOpenTest& t) {
         OtherConnection other(t.path);
         // user_version stays at SQLite's default of 0, the same as in an empty file that may be
         // built up. What tells this file apart is that it already holds a table.
         other.exec("CREATE TABLE contacts (name TEXT); INSERT INTO contacts VALUES ('Ann')");
       },
       "it holds tables of another program (schema version 0)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's file; on the first pass there is none, which remove reports by
    // its return value and not as an error.
    std::filesystem::remove(path);
    c.make(*this);
    // Taken after make has closed its connections, as the state the refused open must leave
    // behind.
    const std::string bytes = fileBytes(path);
    ASSERT_FALSE(bytes.empty());

    Result<std::unique_ptr<SqliteRepository>> opened = OpenSqliteRepository(path.string(), clock);
    EXPECT_FALSE(opened.ok());
    const std::string& text = opened.error().text();
    EXPECT_TRUE(text.starts_with("Cannot open the database " + path.string() + ": ")) << text;
    EXPECT_NE(text.find(c.cause), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_EQ(fileBytes(path), bytes);
  }
}

TEST_F(SqliteOpenTest, RefusesAFileAnotherProgramHoldsLocked) {
  makeStore();
  const std::string bytes = fileBytes(path);
  // The file is in write-ahead-log mode: an exclusive lock stops every
  // read, another writer's transaction only the writes.
  for (const char* hold : {"PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE", "BEGIN IMMEDIATE"}) {
    SCOPED_TRACE(hold);
    OtherConnection other(path);
    other.exec(hold);

    // The short timeout keeps the wait for the lock to about 50 milliseconds in each round.
    Result<std::unique_ptr<SqliteRepository>> opened =
        OpenSqliteRepository(path.string(), clock, SqliteOptions{.busyTimeout = std::chrono::milliseconds(50)});
    EXPECT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().text(),
              "Cannot open the database " + path.string() + ": database is locked (another program is using it)");
    // Ends the transaction. A connection in exclusive locking mode may keep its lock until it
    // closes, which happens at the end of each round, before the next one opens the file.
    other.exec("ROLLBACK");
    EXPECT_EQ(fileBytes(path), bytes);
  }
}

TEST_F(SqliteOpenTest, RefusesPathsItCannotMakeAFileAt) {
  // A plain file stands where the second case needs a folder, so creating that folder must fail.
  writeFile(dir.path() / "plain", "a file, not a folder");
  struct Case {
    std::string path;
    std::string error;
  };
  // The errors are compared as beginnings only: the second stops after the colon, where the
  // system's own reason follows. The third path is an existing folder, which cannot be opened as a
  // file.
  const Case kCases[] = {
      {"", "Cannot open the database: no file name given"},
      {(dir.path() / "plain" / "store.db").string(),
       "Cannot open the database " + (dir.path() / "plain" / "store.db").string() + ": cannot create its folder " +
           (dir.path() / "plain").string() + ": "},
      {dir.path().string(),
       "Cannot open the database " + dir.path().string() + ": cannot open or create the file"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    Result<std::unique_ptr<SqliteRepository>> opened = OpenSqliteRepository(c.path, clock);
    EXPECT_TRUE(opened.error().text().starts_with(c.error)) << opened.error().text();
  }
  EXPECT_EQ(fileBytes(dir.path() / "plain"), "a file, not a folder");
}

}  // namespace
}  // namespace brindlow::repository
