/*
 * Takes an advisory flock on a file beside the database and holds it by keeping the descriptor
 * open. take makes the folders, opens the lock file and locks it, in that order, as each step
 * needs the one before. The descriptor then belongs to the InstanceLock, where an fd_ of -1 means
 * that it holds nothing.
 */
#include "instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace brindlow {

Error createParentFolders(const std::string& path) {
  // The search starts at 1 so that the leading slash of an absolute path gives no empty folder
  // name: "/a/b/c.db" creates "/a", then "/a/b".
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST) continue;
    return Error::New(fmt::format("cannot create folder {}: {}", folder, std::strerror(errno)));
  }
  return {};
}

Result<InstanceLock> InstanceLock::take(const std::string& databasePath) {
  // The same first words as the store's own refusals to open the file.
  const auto cannotOpen = [&](const std::string& cause) {
    return Error::New(fmt::format("Cannot open the database {}: {}", databasePath, cause));
  };
  if (Error err = createParentFolders(databasePath)) return cannotOpen(err.text());
  const std::string lockPath = databasePath + ".lock";
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return cannotOpen(fmt::format("cannot open lock file {}: {}", lockPath, std::strerror(errno)));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because close may overwrite errno before it is tested and printed.
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) {
      return Error::New(fmt::format("database {} is in use by another brindlow-web (lock file {})",
                                    databasePath, lockPath));
    }
    return cannotOpen(fmt::format("cannot lock {}: {}", lockPath, std::strerror(err)));
  }
  return InstanceLock(fd);
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    // Gives up the lock held so far; other is then left at -1, so that its destructor does not
    // close the descriptor taken over here.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace brindlow
