#include "gitlib.h"

#include <mutex>

#include <fmt/format.h>

namespace kelmo_core::gitlib {
using keel::Result;
using keel::Error;

namespace fs = std::filesystem;

void ensure_init() {
  // Never shut down: handles may live until the process ends.
  static std::once_flag once;
  std::call_once(once, [] {
    git_libgit2_init();
    // Commits stay out of libgit2's object cache: a walk over a long history would keep every
    // commit it met, growing the heap by hundreds of megabytes whose first touch costs more
    // than reading the few commits that are read twice.
    git_libgit2_opts(GIT_OPT_SET_CACHE_OBJECT_LIMIT, GIT_OBJECT_COMMIT, std::size_t{0});
    // Objects are read as git reads them for a diff, a log or a restore: without hashing each
    // one again to check it against its id, which only fsck does. The library only reads
    // here (a restored file takes HEAD's text, as git's own restore does), and the hashing
    // was over a third of the work of a working-tree diff.
    git_libgit2_opts(GIT_OPT_ENABLE_STRICT_HASH_VERIFICATION, 0);
  });
}

Error last_error(int code) {
  const git_error* e = git_error_last();
  if (e && e->message && *e->message)
    return Error(e->message);
  return Error::format("libgit2 error {}", code);
}

Result<Repo> discover(const fs::path& path) {
  return make<Repo>(git_repository_open_ext, path.c_str(), 0u, nullptr);
}

Result<Repo> open_exact(const fs::path& path) {
  return make<Repo>(git_repository_open_ext, path.c_str(),
                    static_cast<unsigned>(GIT_REPOSITORY_OPEN_NO_SEARCH), nullptr);
}

fs::path strip_trailing_slash(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/')
    folder.remove_suffix(1);
  return fs::path(folder);
}

std::optional<fs::path> workdir(git_repository* repo) {
  const char* dir = git_repository_workdir(repo);
  if (!dir)
    return std::nullopt;
  return strip_trailing_slash(dir);
}

fs::path gitdir(git_repository* repo) {
  return strip_trailing_slash(git_repository_path(repo));
}

fs::path commondir(git_repository* repo) {
  return strip_trailing_slash(git_repository_commondir(repo));
}

Result<Repo> open_main(git_repository* repo) {
  return open_exact(commondir(repo));
}

Result<std::vector<std::string>> worktree_names(git_repository* repo) {
  ensure_init();
  git_strarray names{};
  if (const int rc = git_worktree_list(&names, repo); rc < 0)
    return last_error(rc);
  std::vector<std::string> out(names.strings, names.strings + names.count);
  git_strarray_dispose(&names);
  return out;
}

std::string shorten_ref(std::string_view name) {
  for (std::string_view prefix : {"refs/heads/", "refs/tags/", "refs/remotes/", "refs/"})
    if (name.starts_with(prefix) && name.size() > prefix.size())
      return std::string(name.substr(prefix.size()));
  return std::string(name);
}

} // namespace kelmo_core::gitlib
