/*
 * Makes the day's copy when no file of that name exists, then deletes the copies the retention
 * rule picks. The loop runs this pass at once and again after each hour's sleep. No state is kept
 * between passes: the files in the folder show what is done, so a restart or a failed try is made
 * good by a later pass.
 */
#include "daily_backup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "instance_lock.h"
#include "repository/sqlite_backup.h"

namespace brindlow {
namespace {

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
    ::closedir(dir);
  }
  return names;
}

}  // namespace

void dailyBackupOnce(const std::string& database, const std::string& folder, Time now, const Logger& info,
                     const Logger& errl) {
  const std::string out = folder + "/" + repository::dailyBackupName(toLocal(now));
  struct stat st {};
  if (::stat(out.c_str(), &st) != 0) {
    if (Error err = createParentFolders(out)) {
      errl.log(fmt::format("backup: {}", err.text()));
      return;
    }
    // A failed copy returns before the pruning below, so old copies are not deleted while new ones
    // cannot be made.
    if (Error err = repository::backupDatabase(database, out)) {
      errl.log(fmt::format("backup: {}", err.text()));
      return;
    }
    info.log(fmt::format("backup written to {}", out));
  }
  for (const std::string& name : repository::backupsToPrune(namesIn(folder))) {
    const std::string path = folder + "/" + name;
    // A file that cannot be removed does not stop the others.
    if (::unlink(path.c_str()) == 0) {
      info.log(fmt::format("backup {} removed (past the retention)", path));
    } else {
      errl.log(fmt::format("backup: cannot remove {}: {}", path, std::strerror(errno)));
    }
  }
}

void dailyBackupLoop(std::string database, std::string folder, const Logger& info, const Logger& errl) {
  for (;;) {
    dailyBackupOnce(database, folder, systemClock().now(), info, errl);
    std::this_thread::sleep_for(std::chrono::hours(1));
  }
}

}  // namespace brindlow
