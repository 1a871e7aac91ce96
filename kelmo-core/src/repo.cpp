#include "kelmo_core/repo.h"

#include "gitlib.h"
#include "kelmo_core/dotgit.h"

namespace kelmo_core::repo {
using keel::Result;
using keel::Error;


Result<Repository> Repository::open(const std::filesystem::path& path) {
  auto repo = gitlib::discover(path);
  if (!repo)
    return std::move(repo).error();
  auto root = gitlib::workdir(repo->get());
  if (!root)
    return Error("bare repositories are not supported");
  return Repository{std::move(*root)};
}

// Both read the `.git` entries directly: they run on every hook call, where loading the git
// library would cost more than the rest of the work.
std::optional<std::filesystem::path> workdir_of(const std::filesystem::path& path) {
  auto found = dotgit::discover(path);
  return found ? found->workdir : std::nullopt;
}

std::optional<std::filesystem::path> common_dir_of(const std::filesystem::path& path) {
  auto found = dotgit::open_exact(path);
  if (!found)
    found = dotgit::discover(path);
  return found ? std::optional(found->commondir) : std::nullopt;
}

std::optional<std::string> origin_url(const std::filesystem::path& path) {
  auto repo = gitlib::open_exact(path);
  if (!repo)
    return std::nullopt;
  git_remote* remote = nullptr;
  if (git_remote_lookup(&remote, repo->get(), "origin") < 0)
    return std::nullopt;
  const char* url = git_remote_url(remote);
  std::optional<std::string> out;
  if (url && *url)
    out = url;
  git_remote_free(remote);
  return out;
}

} // namespace kelmo_core::repo
