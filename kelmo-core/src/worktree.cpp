#include "kelmo_core/worktree.h"

#include "gitlib.h"

namespace kelmo_core::worktree {
namespace fs = std::filesystem;
namespace {

// The working folder, or the git folder of a repository without one.
fs::path folder_of(git_repository* repo) {
  if (auto dir = gitlib::workdir(repo))
    return std::move(*dir);
  return gitlib::gitdir(repo);
}

// The main repository of a linked worktree; any other repository stays as it is, and so
// does a linked one whose main repository cannot be opened.
gitlib::Repo main_of(gitlib::Repo repo) {
  if (!git_repository_is_worktree(repo.get()))
    return repo;
  auto main = gitlib::open_main(repo.get());
  return main ? std::move(*main) : std::move(repo);
}

} // namespace

Result<fs::path> discover_workspace_root(const fs::path& path) {
  auto repo = gitlib::discover(path);
  if (!repo)
    return std::move(repo).error();
  return folder_of(main_of(std::move(*repo)).get());
}

} // namespace kelmo_core::worktree
