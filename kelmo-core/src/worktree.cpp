#include "kelmo_core/worktree.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "gitlib.h"
#include "kelmo_core/git_ops/relations.h"
#include "kelmo_core/paths.h"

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

// First 7 hex digits of HEAD's commit; empty when HEAD resolves to none.
std::string head_of(git_repository* repo) {
  git_oid oid;
  if (git_reference_name_to_id(&oid, repo, "HEAD") < 0)
    return {};
  char hex[GIT_OID_HEXSZ + 1];
  git_oid_tostr(hex, sizeof hex, &oid);
  return std::string(hex, 7);
}

// The short name of the branch HEAD is on, an unborn one included; none when detached or
// unreadable.
std::optional<std::string> branch_of(git_repository* repo) {
  if (auto head = gitlib::make<gitlib::Reference>(git_repository_head, repo)) {
    if (git_repository_head_detached(repo) == 1)
      return std::nullopt;
    return std::string(git_reference_shorthand(head->get()));
  }
  // An unborn branch: HEAD names it, but it resolves to nothing yet.
  auto ref = gitlib::make<gitlib::Reference>(git_reference_lookup, repo, "HEAD");
  if (!ref)
    return std::nullopt;
  const char* target = git_reference_symbolic_target(ref->get());
  if (!target)
    return std::nullopt;
  return gitlib::shorten_ref(target);
}

// The linked worktree `name` of `main` opened as a repository, with its lock flag.
Result<std::pair<gitlib::Repo, bool>> open_linked(git_repository* main, const std::string& name) {
  auto wt = gitlib::make<gitlib::Worktree>(git_worktree_lookup, main, name.c_str());
  if (!wt)
    return std::move(wt).error();
  const bool locked = git_worktree_is_locked(nullptr, wt->get()) > 0;
  auto repo = gitlib::make<gitlib::Repo>(git_repository_open_from_worktree, wt->get());
  if (!repo)
    return std::move(repo).error();
  return std::pair{std::move(*repo), locked};
}

} // namespace

bool WorktreeInfo::is_ai_temp() const {
  return is_ai_temp_path(path);
}

bool is_ai_temp_path(const fs::path& path) {
  bool after_claude = false;
  for (const fs::path& part : path) {
    if (after_claude && part == "worktrees")
      return true;
    after_claude = part == ".claude";
  }
  return false;
}

Result<fs::path> discover_workspace_root(const fs::path& path) {
  auto repo = gitlib::discover(path);
  if (!repo)
    return std::move(repo).error();
  return folder_of(main_of(std::move(*repo)).get());
}

WorktreeInfo build_info(git_repository* repo, bool is_main, bool is_locked) {
  WorktreeInfo info;
  info.path = folder_of(repo);
  info.name =
      info.path.has_filename() ? paths::to_text(info.path.filename()) : paths::to_text(info.path);
  info.head = head_of(repo);
  if (auto branch = branch_of(repo)) {
    info.branch = std::move(*branch);
  } else {
    info.detached = true;
    info.branch = info.head.empty() ? "HEAD" : "(" + info.head + ")";
  }
  const std::string dir = info.path.string();
  info.change_count =
      static_cast<uint32_t>(git_ops::status_paths_filtered(dir, false, false).size());
  if (const auto counts = git_ops::ahead_behind(dir)) {
    info.ahead = counts->ahead;
    info.behind = counts->behind;
  }
  if (info.change_count != 0)
    info.uncommitted = git_ops::uncommitted_lines(dir);
  info.dirty = info.change_count != 0;
  info.is_main = is_main;
  info.is_locked = is_locked;
  return info;
}

Result<std::vector<WorktreeInfo>> list_worktrees(const fs::path& path) {
  auto found = gitlib::discover(path);
  if (!found) {
    found = gitlib::open_exact(path);
    if (!found)
      return std::move(found).error();
  }
  const gitlib::Repo main = main_of(std::move(*found));
  std::vector<WorktreeInfo> list;
  list.push_back(build_info(main.get(), true, false));
  if (const auto names = gitlib::worktree_names(main.get())) {
    for (const std::string& name : *names) {
      auto linked = open_linked(main.get(), name);
      if (!linked) {
        spdlog::warn("worktree into_repo failed: {}", linked.error().to_string());
        continue;
      }
      list.push_back(build_info(linked->first.get(), false, linked->second));
    }
  }
  std::stable_sort(list.begin() + 1, list.end(), [](const WorktreeInfo& a, const WorktreeInfo& b) {
    return paths::compare(a.path, b.path) < 0;
  });
  return list;
}

} // namespace kelmo_core::worktree
