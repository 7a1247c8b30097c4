/*
 * Tests database backups, the choice of old backups to prune, and the lock that keeps a database
 * to one holder. The backup and lock tests share a fixture that gives each test its own folder
 * under /tmp and removes it afterwards. A backup test first builds a source database whose
 * connection stays open, copies it through backupDatabase, then inspects the files on disk and
 * closes the source itself. The retention tests touch no files: they pass lists of names to
 * backupsToPrune and look at what comes back.
 */
#include "repository/sqlite_backup.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "instance_lock.h"

namespace brindlow::repository {
namespace {

namespace fs = std::filesystem;

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/brindlow-backup-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  // A database with one table of `rows` rows, in WAL mode like the store's.
  std::string database(int rows) {
    const std::string path = dir + "/source.db";
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The journal mode comes before BEGIN because SQLite cannot switch to WAL inside a
    // transaction. One transaction around the inserts saves a commit per row.
    std::string sql = "PRAGMA journal_mode=WAL; CREATE TABLE t(x INTEGER); BEGIN;";
    for (int i = 0; i < rows; ++i) sql += "INSERT INTO t VALUES(" + std::to_string(i) + ");";
    sql += "COMMIT;";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // Closing the last connection would move the WAL's contents into source.db. While it stays
    // open, committed rows can still be in source.db-wal, so a plain copy of the main file could
    // miss them.
    source = db;  // left open: the copy is taken while it is in use
    return path;
  }
  // TearDown does not close the connection, so a test that called database() calls this at its
  // end, before the folder is removed.
  void TearDownSource() { sqlite3_close(source); }

  static int64_t rowsIn(const std::string& path) {
    sqlite3* db = nullptr;
    // Read-only without the create flag: a missing copy fails here instead of becoming a new,
    // empty database.
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &stmt, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    const int64_t n = sqlite3_column_int64(stmt, 0);
    // The statement goes first, since sqlite3_close refuses a connection that still has
    // unfinalized statements.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return n;
  }

  std::string dir;
  sqlite3* source = nullptr;
};

using BackupTest = TempFolder;

TEST_F(BackupTest, CopiesAnOpenDatabaseAndChecksIt) {
  const std::string db = database(500);
  const std::string out = dir + "/copy.db";
  EXPECT_FALSE(backupDatabase(db, out));
  EXPECT_EQ(rowsIn(out), 500);
  EXPECT_FALSE(fs::exists(out + ".partial"));
  TearDownSource();
}

TEST_F(BackupTest, NeverOverwritesAnExistingFile) {
  const std::string db = database(1);
  const std::string out = dir + "/copy.db";
  std::ofstream(out) << "keep me";
  const Error err = backupDatabase(db, out);
  ASSERT_TRUE(err);
  EXPECT_NE(err.text().find(out), std::string::npos) << err.text();
  std::ifstream in(out);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
  TearDownSource();
}

// Each case breaks a different step: opening the source, reading it as a database, or creating the
// copy. Neither the final name nor the ".partial" one may exist afterwards.
TEST_F(BackupTest, FailuresNameTheFileAndLeaveNothingBehind) {
  struct Case {
    const char* what;
    std::string source;
    std::string out;
  };
  std::ofstream(dir + "/text.db") << "this is not a database, only some text that is long enough";
  const std::string db = database(1);
  const Case kCases[] = {
      {"missing source", dir + "/missing.db", dir + "/a.db"},
      {"not a database", dir + "/text.db", dir + "/b.db"},
      {"folder of the copy missing", db, dir + "/no/such/folder/c.db"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const Error err = backupDatabase(c.source, c.out);
    ASSERT_TRUE(err);
    EXPECT_FALSE(fs::exists(c.out));
    EXPECT_FALSE(fs::exists(c.out + ".partial"));
  }
  TearDownSource();
}

// The three rules overlap: 7 + 4 + 12 is 23, but 20 December is at once the newest day, week and
// month, so 21 of the 730 backups stay. The two foreign names bring the expected list to 23.
TEST(BackupRetentionTest, KeepsSevenDailyFourWeeklyTwelveMonthly) {
  // A backup every day for two years, up to Sunday 2026-12-20.
  std::vector<std::string> names;
  for (int d = 0; d < 730; ++d) {
    // Starts at noon UTC on 2026-12-20 and steps back whole days. With gmtime_r below, the names
    // do not depend on the machine's time zone.
    const Time t(Time::WallClock::from_time_t(1'797'768'000 - int64_t{d} * 86'400));
    std::tm tm{};
    const std::time_t secs = Time::WallClock::to_time_t(t.wall());
    gmtime_r(&secs, &tm);
    names.push_back(dailyBackupName(
        LocalTime{.year = tm.tm_year + 1900, .month = tm.tm_mon + 1, .day = tm.tm_mday}));
  }
  names.push_back("notes.txt");           // not a backup: never touched
  names.push_back("brindlow-2020-13-01.db");  // not a date: never touched
  const std::vector<std::string> pruned = backupsToPrune(names);
  std::vector<std::string> kept;
  for (const std::string& n : names) {
    if (std::find(pruned.begin(), pruned.end(), n) == pruned.end()) kept.push_back(n);
  }
  std::sort(kept.begin(), kept.end());
  const std::vector<std::string> expected = {
      // The newest backup of each of the last 12 months (December's is today's).
      "brindlow-2020-13-01.db",
      "brindlow-2026-01-31.db", "brindlow-2026-02-28.db", "brindlow-2026-03-31.db",
      "brindlow-2026-04-30.db", "brindlow-2026-05-31.db", "brindlow-2026-06-30.db",
      "brindlow-2026-07-31.db", "brindlow-2026-08-31.db", "brindlow-2026-09-30.db",
      "brindlow-2026-10-31.db",
      // November's last day; the week sundays 29 Nov, 6 Dec, 13 Dec; the last seven days.
      "brindlow-2026-11-29.db", "brindlow-2026-11-30.db", "brindlow-2026-12-06.db",
      "brindlow-2026-12-13.db",
      "brindlow-2026-12-14.db", "brindlow-2026-12-15.db", "brindlow-2026-12-16.db",
      "brindlow-2026-12-17.db", "brindlow-2026-12-18.db", "brindlow-2026-12-19.db",
      "brindlow-2026-12-20.db",
      "notes.txt",
  };
  EXPECT_EQ(kept, expected);
  ASSERT_FALSE(pruned.empty());
  // Zero-padded year-month-day names compare as text in date order.
  EXPECT_LT(pruned.front(), pruned.back());  // oldest first
}

// The two are 23 months apart and both stay, so age alone does not prune a backup.
TEST(BackupRetentionTest, FewBackupsAreAllKept) {
  EXPECT_TRUE(backupsToPrune({"brindlow-2026-12-01.db", "brindlow-2025-01-01.db"}).empty());
  EXPECT_TRUE(backupsToPrune({}).empty());
}

using InstanceLockTest = TempFolder;

TEST_F(InstanceLockTest, SecondHolderIsRefusedWhileTheFirstHoldsIt) {
  const std::string db = dir + "/nested/folder/brindlow.db";
  {
    // The inner block ends the first lock's life, so the last take() shows that destroying the
    // holder frees the database.
    auto first = InstanceLock::take(db);
    ASSERT_TRUE(first.ok()) << first.error().text();
    EXPECT_TRUE(fs::is_directory(dir + "/nested/folder"));
    auto second = InstanceLock::take(db);
    ASSERT_FALSE(second.ok());
    EXPECT_NE(second.error().text().find(db), std::string::npos) << second.error().text();
    EXPECT_NE(second.error().text().find("in use"), std::string::npos) << second.error().text();
  }
  EXPECT_TRUE(InstanceLock::take(db).ok());
}

TEST_F(InstanceLockTest, AFolderThatCannotBeMadeIsNamed) {
  // A regular file stands where a folder is needed, so creating anything beneath it fails whatever
  // the user's permissions.
  std::ofstream(dir + "/file") << "x";
  auto lock = InstanceLock::take(dir + "/file/sub/brindlow.db");
  ASSERT_FALSE(lock.ok());
  // The database's own refusal line, then the folder that could not be made.
  EXPECT_TRUE(lock.error().text().starts_with("Cannot open the database " + dir + "/file/sub/brindlow.db: "))
      << lock.error().text();
  EXPECT_NE(lock.error().text().find(dir + "/file/sub"), std::string::npos) << lock.error().text();
}

}  // namespace
}  // namespace brindlow::repository
