/*
 * Copies a SQLite database into a new file and picks which daily copies have outlived the
 * retention. backupDatabase runs copyInto, then check, then a rename, each step only if the one
 * before succeeded, and all of them on one temporary file beside the target. The rotation touches
 * no disk: backupsToPrune takes names, parses the dates out of them and returns the names to
 * delete, leaving the deletion to its caller.
 */
#include "repository/sqlite_backup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include <fmt/format.h>

#include "repository/sqlite_connection.h"

namespace brindlow::repository {
namespace {

constexpr const char kVacuumInto[] = "VACUUM INTO ?1";
constexpr const char kIntegrityCheck[] = "PRAGMA integrity_check";

Error copyInto(const std::string& source, const std::string& tmp) {
  // Without create, a mistyped source path fails here instead of yielding a valid copy of a new,
  // empty database.
  const auto db = sqlite::Connection::open(source, /*create=*/false);
  if (db->openCode() != SQLITE_OK) {
    return Error::New(fmt::format("cannot open database {}: {}", source, db->openMessage()));
  }
  // Waits up to ten seconds for a lock held by another connection, where SQLite would otherwise
  // fail at once.
  sqlite3_busy_timeout(db->handle(), 10'000);
  sqlite::Query q = db->query(kVacuumInto);
  if (!q.bind(1, tmp).run()) {
    return Error::New(fmt::format("cannot copy database {} to {}: {}", source, tmp, q.errorMessage()));
  }
  return {};
}

Error check(const std::string& copy) {
  const auto db = sqlite::Connection::open(copy, /*create=*/false);
  if (db->openCode() != SQLITE_OK) {
    return Error::New(fmt::format("cannot open copy {}: {}", copy, db->openMessage()));
  }
  sqlite::Query q = db->query(kIntegrityCheck);
  // A sound file answers with the single row "ok"; a damaged one lists its problems, of which only
  // the first is reported.
  const bool answered = q.next();
  const std::string answer = answered ? q.textAt(0) : q.errorMessage();
  if (!answered || answer != "ok") {
    return Error::New(fmt::format("copy {} failed its integrity check: {}", copy, answer));
  }
  return {};
}

struct Day {
  int year = 0, month = 0, day = 0;
};

bool parseDailyName(const std::string& name, Day& d) {
  char tail = 0;
  return name.size() == std::string_view("brindlow-YYYY-MM-DD.db").size() &&
         std::sscanf(name.c_str(), "brindlow-%4d-%2d-%2d.d%c", &d.year, &d.month, &d.day, &tail) == 4 &&
         tail == 'b' && d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31;
}

// The ISO 8601 week of a date, as year * 100 + week.
int isoWeek(const Day& d) {
  std::tm tm{};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_hour = 12;
  timegm(&tm);  // fills in the weekday and day of the year
  char text[8];
  // %G is the year the ISO week belongs to, not the calendar year: 2024-12-30 gives 202501, the
  // same week as 2025-01-01.
  std::strftime(text, sizeof text, "%G%V", &tm);
  return std::atoi(text);
}

}  // namespace

Error backupDatabase(const std::string& source, const std::string& out) {
  struct stat st {};
  if (::stat(out.c_str(), &st) == 0) return Error::New(fmt::format("backup {} exists already", out));
  // The same folder means the same filesystem, which rename needs. VACUUM INTO refuses a target
  // that has content, so leftovers must go first.
  const std::string tmp = out + ".partial";
  ::unlink(tmp.c_str());  // what a crashed earlier attempt left
  Error err = copyInto(source, tmp);
  if (!err) err = check(tmp);
  if (!err && ::rename(tmp.c_str(), out.c_str()) != 0) {
    err = Error::New(fmt::format("cannot move backup to {}: {}", out, std::strerror(errno)));
  }
  if (err) ::unlink(tmp.c_str());
  return err;
}

std::string dailyBackupName(const LocalTime& day) {
  return fmt::format("brindlow-{:04d}-{:02d}-{:02d}.db", day.year, day.month, day.day);
}

std::vector<std::string> backupsToPrune(std::vector<std::string> names) {
  // Newest first: the names sort by their dates.
  std::vector<std::pair<std::string, Day>> dated;
  for (std::string& name : names) {
    Day d;
    if (parseDailyName(name, d)) dated.emplace_back(std::move(name), d);
  }
  std::sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

  std::set<std::string> keep;
  std::set<int> weeks, months;
  // Going from newest to oldest, the first name to enter a week or month is its newest backup.
  // With daily backups up to Sunday 2024-03-31, the first rule keeps March 25 to 31, the weeks add
  // March 24, 17 and 10, and the months add February 29, January 31 and so on. Gaps use up no
  // places, since backups are counted, not calendar days.
  for (std::size_t i = 0; i < dated.size(); ++i) {
    const auto& [name, d] = dated[i];
    if (i < 7) keep.insert(name);
    if (weeks.size() < 4 && weeks.insert(isoWeek(d)).second) keep.insert(name);
    if (months.size() < 12 && months.insert(d.year * 100 + d.month).second) keep.insert(name);
  }
  std::vector<std::string> prune;
  for (auto it = dated.rbegin(); it != dated.rend(); ++it) {
    if (!keep.count(it->first)) prune.push_back(it->first);
  }
  return prune;
}

}  // namespace brindlow::repository
