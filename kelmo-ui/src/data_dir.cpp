/*
 * Locates the `.kelmo` folder under HOME, creates it on demand and hands out an exclusive lock
 * held on the folder itself. Lock::acquire goes through ensure, and ensure through path, so taking
 * the lock also creates the folder.
 */
#include "kelmo/data_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <fmt/format.h>

namespace kelmo::data_dir {
namespace fs = std::filesystem;
using keel::Error;
using keel::Result;

std::optional<fs::path> path() {
  const char* home = std::getenv("HOME");
  // An empty or relative HOME counts as unset, so the folder never depends on the working
  // directory.
  if (!home || *home != '/')
    return std::nullopt;
  return fs::path(home) / ".kelmo";
}

Result<fs::path> ensure() {
  auto dir = path();
  if (!dir)
    return Error("找不到 HOME");
  // EEXIST is success, so repeated calls and a concurrent creator both pass.
  if (::mkdir(dir->c_str(), 0700) != 0 && errno != EEXIST)
    return Error(std::strerror(errno)).context(fmt::format("创建 {}", dir->string()));
  return *dir;
}

Result<Lock> Lock::acquire() {
  auto dir = ensure();
  if (!dir)
    return std::move(dir).error();
  keel::UniqueFd fd(::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd)
    return Error(std::strerror(errno)).context(fmt::format("打开 {}", dir->string()));
  // Blocks until the current holder lets go; a wait interrupted by a signal starts again.
  while (::flock(fd.get(), LOCK_EX) != 0)
    if (errno != EINTR)
      return Error(std::strerror(errno)).context(fmt::format("锁定 {}", dir->string()));
  return Lock(std::move(*dir), std::move(fd));
}

} // namespace kelmo::data_dir
