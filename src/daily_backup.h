// The daily backup of the durable store: once a local day a checked copy of
// the database goes into the backup folder, and copies beyond the retention
// (7 daily, 4 weekly, 12 monthly) are removed. Every step is logged.
#pragma once

#include <string>

#include "clock.h"
#include "log.h"

namespace brindlow {

// Takes the backup of `now`'s local day unless the folder has it already,
// then prunes. Failures are logged on `errl` and never stop the program.
void dailyBackupOnce(const std::string& database, const std::string& folder, Time now, const Logger& info,
                     const Logger& errl);

// Calls dailyBackupOnce now and then every hour. Never returns.
[[noreturn]] void dailyBackupLoop(std::string database, std::string folder, const Logger& info,
                                  const Logger& errl);

}  // namespace brindlow
