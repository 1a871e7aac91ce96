#include "kelmo_core/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kelmo_core::file_lock {

Result<Lock> acquire(const std::filesystem::path& path) {
  std::filesystem::path file = path;
  file += ".lock";
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    return Error(std::strerror(errno));
  Lock lock(fd);
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR)
      return Error(std::strerror(errno));
  return lock;
}

Lock::Lock(Lock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Lock::~Lock() {
  if (fd_ >= 0)
    ::close(fd_);
}

} // namespace kelmo_core::file_lock
