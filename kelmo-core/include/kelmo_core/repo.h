// The repository that the GUI opens.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "keel/result.h"

namespace kelmo_core::repo {
using keel::Result;


struct Repository {
  std::filesystem::path root{}; // working folder of the worktree that was discovered

  // Discovers the repository containing `path`, searching upwards through the parent
  // folders, and takes the working folder of the worktree found. A bare repository fails
  // with "bare repositories are not supported"; a failed discovery with libgit2's message.
  static Result<Repository> open(const std::filesystem::path& path);
};

// The working folder of the repository at or above `path`; none outside every repository and
// for a bare one.
std::optional<std::filesystem::path> workdir_of(const std::filesystem::path& path);

// The git folder shared by all worktrees of the repository whose worktree top folder or git
// folder is exactly `path`, else of the repository at or above `path`; none outside every
// repository.
std::optional<std::filesystem::path> common_dir_of(const std::filesystem::path& path);

// The fetch address of the remote "origin" of the repository at exactly `path` (no search
// upwards), as the git library writes it; none without a repository, an origin or an address.
std::optional<std::string> origin_url(const std::filesystem::path& path);

} // namespace kelmo_core::repo
