// The repository that the GUI opens.
#pragma once

#include <filesystem>

#include "kelmo_core/result.h"

namespace kelmo_core::repo {

struct Repository {
  std::filesystem::path root{}; // working folder of the worktree that was discovered

  // Discovers the repository containing `path`, searching upwards through the parent
  // folders, and takes the working folder of the worktree found. A bare repository fails
  // with "bare repositories are not supported"; a failed discovery with libgit2's message.
  static Result<Repository> open(const std::filesystem::path& path);
};

} // namespace kelmo_core::repo
