#include "kelmo_core/repo.h"

#include "gitlib.h"

namespace kelmo_core::repo {

Result<Repository> Repository::open(const std::filesystem::path& path) {
  auto repo = gitlib::discover(path);
  if (!repo)
    return std::move(repo).error();
  auto root = gitlib::workdir(repo->get());
  if (!root)
    return Error("bare repositories are not supported");
  return Repository{std::move(*root)};
}

std::optional<std::filesystem::path> workdir_of(const std::filesystem::path& path) {
  auto repo = gitlib::discover(path);
  if (!repo)
    return std::nullopt;
  return gitlib::workdir(repo->get());
}

std::optional<std::filesystem::path> common_dir_of(const std::filesystem::path& path) {
  auto repo = gitlib::open_exact(path);
  if (!repo)
    repo = gitlib::discover(path);
  if (!repo)
    return std::nullopt;
  return gitlib::commondir(repo->get());
}

} // namespace kelmo_core::repo
