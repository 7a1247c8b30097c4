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

class SqliteMigrationTest : public ::testing::Test {
 protected:
  TempDir dir;
  ManualClock clock{startOfTest()};
  std::filesystem::path path = dir.path() / "store.db";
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

// Version 1 is the latest: a file made at it opens and migrates without a
// byte changed.
TEST_F(SqliteMigrationTest, FileAtVersionOneOpensUnchanged) {
  ASSERT_EQ(sqlite::latestSchemaVersion(), 1) << "a file at version 1 now needs upgrading: test that";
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
