// kelmo's data folder, ~/.kelmo, and the lock that serialises changes to its files.
//
// Several kelmo processes (the GUI, set-up subcommands, hook handlers) change the same small
// files. Each read-modify-write holds the folder lock; readers never lock, because the files
// are only ever replaced whole by a rename.
#pragma once

#include <filesystem>
#include <optional>
#include <utility>

#include "keel/result.h"
#include "keel/unique_fd.h"

namespace kelmo::data_dir {

// $HOME/.kelmo; none when HOME is unset, empty or relative (there is no home folder then).
std::optional<std::filesystem::path> path();

// The data folder, created with mode 0700 when missing; an existing folder keeps its mode.
keel::Result<std::filesystem::path> ensure();

// An exclusive advisory lock on the data folder itself (no lock file), held while alive.
// Each holder has its own open folder, so threads of one process exclude each other too.
class Lock {
public:
  // Creates the folder when missing, then waits for the lock.
  static keel::Result<Lock> acquire();

  // The locked data folder.
  const std::filesystem::path& dir() const { return dir_; }

private:
  Lock(std::filesystem::path dir, keel::UniqueFd fd)
      : dir_(std::move(dir)), fd_(std::move(fd)) {}

  std::filesystem::path dir_;
  keel::UniqueFd fd_; // closing the folder releases the lock
};

} // namespace kelmo::data_dir
