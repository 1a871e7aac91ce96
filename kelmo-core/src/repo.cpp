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

} // namespace kelmo_core::repo
