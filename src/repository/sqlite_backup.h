// Backups of the SQLite database: a consistent copy taken while the program
// may be running, checked before it counts, and the daily rotation.
//
//   if (Error err = backupDatabase("data/brindlow.db", "/mnt/usb/brindlow.db")) fail(err);
#pragma once

#include <string>
#include <vector>

#include "clock.h"
#include "error.h"

namespace brindlow::repository {

// Writes a copy of the database at `source` to `out` (VACUUM INTO: one read
// transaction, so the copy is consistent while writers go on) and checks it
// with PRAGMA integrity_check. The copy is made beside `out` under a
// temporary name and renamed into place only when checked, so `out` is
// either the whole checked copy or as it was. Refuses to overwrite an
// existing `out`. Errors name the file and the cause.
Error backupDatabase(const std::string& source, const std::string& out);

// A daily backup's file name for a local date: "brindlow-YYYY-MM-DD.db".
std::string dailyBackupName(const LocalTime& day);

// Of the daily backup names in a folder (others are never touched), those
// that fall outside the retention: the newest 7 days, the newest backup of
// each of the newest 4 ISO weeks and of each of the newest 12 months are
// kept; everything else is returned, oldest first.
std::vector<std::string> backupsToPrune(std::vector<std::string> names);

}  // namespace brindlow::repository
