// A lock that lets processes read, change and replace one file one at a time.
#pragma once

#include <filesystem>
#include <utility>

#include "keel/result.h"
#include "keel/unique_fd.h"

namespace kelmo_core::file_lock {
using keel::Result;
using keel::UniqueFd;


// An exclusive flock on a side file, held while the object lives. Closing the descriptor
// releases it, also when the process dies.
class Lock {
private:
  friend Result<Lock> acquire(const std::filesystem::path& path);
  explicit Lock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Locks "<path>.lock" (created 0600 when missing), waiting while another holds it. The error
// gives why the side file could not be opened or locked; a caller that may go on unserialised
// just drops it.
Result<Lock> acquire(const std::filesystem::path& path);

} // namespace kelmo_core::file_lock
