// One program per database file: an advisory lock on "<database>.lock",
// held for the life of the process.
//
//   auto lock = InstanceLock::take("data/brindlow.db");
//   if (!lock.ok()) return fail(lock.error().text());
//
// The lock is a file of its own, not SQLite's exclusive mode, so that a
// backup can still read the database while the program runs.
#pragma once

#include <string>

#include "error.h"

namespace brindlow {

class InstanceLock {
 public:
  // Creates the database's folder and the lock file when missing and takes
  // the lock without waiting. Errors name the file: another program holds
  // it ("... is in use by another brindlow-web"), or the folder or lock
  // file cannot be made ("Cannot open the database PATH: " and the
  // system's reason).
  static Result<InstanceLock> take(const std::string& databasePath);

  InstanceLock() = default;
  InstanceLock(InstanceLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Creates every missing folder above `path` (as mkdir -p does for its
// dirname); fails with the system's reason and the folder's name.
Error createParentFolders(const std::string& path);

}  // namespace brindlow
