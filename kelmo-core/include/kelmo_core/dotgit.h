// Where a repository keeps its files, found by reading the `.git` entries the way git does,
// without the git library: loading and initialising it costs milliseconds, and the hook
// subcommands that only need these folders run on every agent tool call.
#pragma once

#include <filesystem>
#include <optional>

namespace kelmo_core::dotgit {

struct Location {
  std::optional<std::filesystem::path> workdir{}; // worktree top folder; none when bare
  std::filesystem::path gitdir{};                 // ".git", or ".git/worktrees/<name>"
  std::filesystem::path commondir{};              // the git folder all worktrees share
};

// `path` itself as a worktree's top folder or as a git folder; none otherwise.
std::optional<Location> open_exact(const std::filesystem::path& path);

// The repository at `path` or at the nearest folder above it; none outside every repository.
std::optional<Location> discover(const std::filesystem::path& path);

// The main worktree's folder (its git folder when it has none) of the repository `found`: a
// linked worktree leads to its main repository; when that cannot be opened, `found`'s own
// folder is given.
std::filesystem::path main_folder(const Location& found);

} // namespace kelmo_core::dotgit
