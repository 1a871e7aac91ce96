#include "kelmo_core/branch.h"

#include <algorithm>

#include "gitlib.h"

namespace kelmo_core::branch {
using keel::Result;

namespace {

using BranchIterator = gitlib::Handle<git_branch_iterator, git_branch_iterator_free>;

// The commit time of the reference's tip; 0 when it does not peel to a commit.
int64_t tip_time(git_reference* ref) {
  git_object* raw = nullptr;
  if (git_reference_peel(&raw, ref, GIT_OBJECT_COMMIT) < 0)
    return 0;
  const gitlib::Object commit(raw);
  return git_commit_time(reinterpret_cast<const git_commit*>(commit.get()));
}

std::string name_of(git_reference* ref) {
  const char* name = nullptr;
  if (git_branch_name(&name, ref) < 0 || !name)
    return gitlib::shorten_ref(git_reference_name(ref));
  return name;
}

// The remote's symbolic HEAD ("origin/HEAD") is no branch of its own.
bool is_remote_head(std::string_view name) {
  return name.size() > 4 && name.ends_with("/HEAD");
}

void sort_group(std::vector<BranchInfo>& group) {
  std::stable_sort(group.begin(), group.end(), [](const BranchInfo& a, const BranchInfo& b) {
    if (a.time != b.time)
      return a.time > b.time;
    return a.name < b.name;
  });
}

} // namespace

Result<std::vector<BranchInfo>> list_branches(const std::filesystem::path& repo_dir) {
  auto repo = gitlib::open_exact(repo_dir);
  if (!repo)
    return std::move(repo).error();

  auto locals =
      gitlib::make<BranchIterator>(git_branch_iterator_new, repo->get(), GIT_BRANCH_LOCAL);
  if (!locals)
    return std::move(locals).error();
  std::vector<BranchInfo> local;
  for (;;) {
    git_reference* raw = nullptr;
    git_branch_t kind;
    const int rc = git_branch_next(&raw, &kind, locals->get());
    if (rc == GIT_ITEROVER)
      break;
    if (rc < 0)
      return gitlib::last_error(rc);
    const gitlib::Reference ref(raw);
    local.push_back({name_of(ref.get()), tip_time(ref.get()), false});
  }

  std::vector<BranchInfo> remote;
  if (auto remotes =
          gitlib::make<BranchIterator>(git_branch_iterator_new, repo->get(), GIT_BRANCH_REMOTE)) {
    for (;;) {
      git_reference* raw = nullptr;
      git_branch_t kind;
      const int rc = git_branch_next(&raw, &kind, remotes->get());
      if (rc == GIT_ITEROVER)
        break;
      // The reference store already passes over unreadable loose references; an error here
      // is the iterator's own, and the remaining remote branches are left out.
      if (rc < 0)
        break;
      const gitlib::Reference ref(raw);
      std::string name = name_of(ref.get());
      if (is_remote_head(name))
        continue;
      remote.push_back({std::move(name), tip_time(ref.get()), true});
    }
  }

  sort_group(local);
  sort_group(remote);
  local.insert(local.end(), std::make_move_iterator(remote.begin()),
               std::make_move_iterator(remote.end()));
  return local;
}

} // namespace kelmo_core::branch
