/*
 * Blocks until it holds an exclusive flock on a file beside the given path, then hands the open
 * descriptor to the returned Lock.
 */
#include "kelmo_core/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

namespace kelmo_core::file_lock {
using keel::Result;
using keel::Error;
using keel::UniqueFd;


Result<Lock> acquire(const std::filesystem::path& path) {
  std::filesystem::path file = path;
  // Appends to the whole name: "a.json" gives "a.json.lock".
  file += ".lock";
  UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd)
    return Error(std::strerror(errno));
  // A signal may interrupt the wait; only then is it retried.
  while (::flock(fd.get(), LOCK_EX) != 0)
    if (errno != EINTR)
      return Error(std::strerror(errno));
  return Lock(std::move(fd));
}

} // namespace kelmo_core::file_lock
