#include "kelmo_core/worktree.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include <spdlog/spdlog.h>

#include "gitlib.h"
#include "keel/text.h"
#include "kelmo_core/agent/sessions.h"
#include "kelmo_core/dotgit.h"
#include "kelmo_core/fsutil.h"
#include "kelmo_core/git_ops/relations.h"
#include "kelmo_core/parallel.h"
#include "kelmo_core/paths.h"

namespace kelmo_core::worktree {
using keel::Error;
using keel::Result;
namespace text = keel::text;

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

// Folders whose worktrees are throwaway and never worth reusing: the temporary folder of
// TMPDIR and the usual temporary folders of Linux and macOS.
std::vector<fs::path> temp_roots() {
  std::vector<fs::path> roots;
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && *tmpdir)
    roots.push_back(paths::canonical_or_self(tmpdir));
  for (const char* folder : {"/tmp", "/var/tmp", "/dev/shm"})
    roots.push_back(paths::canonical_or_self(folder));
  for (const char* folder : {"/tmp", "/private/tmp", "/var/folders", "/private/var/folders"})
    roots.emplace_back(folder);
  return roots;
}

// The names in the merged-branch file; every line counts, an empty one too.
std::set<std::string> read_merged_cache(const fs::path& common) {
  std::set<std::string> names;
  if (const auto bytes = fsutil::read_file(merged_cache_file(common)))
    for (std::string_view line : text::lines(*bytes))
      names.emplace(line);
  return names;
}

// What decides whether a worktree's work is merged: the branch HEAD is on, or, when HEAD is
// detached or names no commit yet, the full id of HEAD's commit (empty when none).
struct HeadKey {
  std::string key{};
  bool on_branch = false;
};

HeadKey head_key(git_repository* repo) {
  if (auto head = gitlib::make<gitlib::Reference>(git_repository_head, repo);
      head && git_repository_head_detached(repo) != 1)
    return {git_reference_shorthand(head->get()), true};
  git_oid oid;
  if (git_reference_name_to_id(&oid, repo, "HEAD") < 0)
    return {};
  char hex[GIT_OID_HEXSZ + 1];
  git_oid_tostr(hex, sizeof hex, &oid);
  return {hex, false};
}

} // namespace

bool WorktreeInfo::is_ai_temp() const {
  return is_ai_temp_path(path);
}

// The text is scanned rather than taken apart into components, which allocates each one: the
// inbox and the project board ask this of every row they build.
bool is_ai_temp_path(const fs::path& path) {
  constexpr std::string_view kClaude = ".claude";
  constexpr std::string_view kWorktrees = "worktrees";
  const std::string_view text = path.native();
  for (size_t at = text.find(kClaude); at != std::string_view::npos;
       at = text.find(kClaude, at + 1)) {
    size_t i = at + kClaude.size();
    if ((at > 0 && text[at - 1] != '/') || i >= text.size() || text[i] != '/')
      continue;
    while (i < text.size() && text[i] == '/') // "a//b" names the same components as "a/b"
      ++i;
    const std::string_view rest = text.substr(i);
    if (rest.starts_with(kWorktrees) &&
        (rest.size() == kWorktrees.size() || rest[kWorktrees.size()] == '/'))
      return true;
  }
  return false;
}

// Read from the .git entries: the hook subcommands register their repository on every
// event, and loading the git library would cost more than the rest of their work.
Result<fs::path> discover_workspace_root(const fs::path& path) {
  const auto found = dotgit::discover(path);
  if (!found)
    return Error::format("could not find repository at '{}'", path.string());
  return dotgit::main_folder(*found);
}

WorktreeInfo build_info(git_repository* repo, bool is_main, bool is_locked, Gather gather) {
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
  // One status gives the count, the paths and the upstream counts.
  git_ops::BranchStatus status = git_ops::branch_status(dir);
  info.change_count = static_cast<uint32_t>(status.entries.size());
  if (gather.changed_paths)
    for (const auto& entry : status.entries)
      info.changed.push_back(entry.path);
  if (gather.entries)
    info.entries = std::move(status.entries);
  if (gather.pending_op)
    info.pending_op = git_ops::pending_state_in(dir, gitlib::gitdir(repo));
  if (status.upstream) {
    info.ahead = status.upstream->ahead;
    info.behind = status.upstream->behind;
  }
  if (gather.line_counts && info.change_count != 0)
    info.uncommitted = git_ops::uncommitted_lines(dir);
  info.dirty = info.change_count != 0;
  info.is_main = is_main;
  info.is_locked = is_locked;
  return info;
}

Result<WorktreeInfo> worktree_info(const fs::path& folder, bool is_main, bool is_locked,
                                   Gather gather) {
  auto repo = gitlib::open_exact(folder);
  if (!repo)
    return std::move(repo).error();
  return build_info(repo->get(), is_main, is_locked, gather);
}

Result<std::vector<WorktreeInfo>> list_worktrees(const fs::path& path, Gather gather) {
  auto found = gitlib::discover(path);
  if (!found) {
    found = gitlib::open_exact(path);
    if (!found)
      return std::move(found).error();
  }
  const gitlib::Repo main = main_of(std::move(*found));
  // Each worktree gets its own handle, opened here; the git processes that take the time
  // then run side by side.
  struct Opened {
    git_repository* repo;
    gitlib::Repo linked;
    bool is_main, is_locked;
  };
  std::vector<Opened> opened;
  opened.push_back({main.get(), nullptr, true, false});
  if (const auto names = gitlib::worktree_names(main.get())) {
    for (const std::string& name : *names) {
      auto linked = open_linked(main.get(), name);
      if (!linked) {
        spdlog::warn("worktree into_repo failed: {}", linked.error().to_string());
        continue;
      }
      git_repository* repo = linked->first.get();
      opened.push_back({repo, std::move(linked->first), false, linked->second});
    }
  }
  std::vector<WorktreeInfo> list(opened.size());
  parallel::for_each_index(opened.size(), [&](size_t i) {
    list[i] = build_info(opened[i].repo, opened[i].is_main, opened[i].is_locked, gather);
  });
  std::stable_sort(list.begin() + 1, list.end(), [](const WorktreeInfo& a, const WorktreeInfo& b) {
    return paths::compare(a.path, b.path) < 0;
  });
  return list;
}

fs::path merged_cache_file(const fs::path& common_dir) {
  return common_dir / "kelmo" / "merged-branches";
}

void write_merged_cache(const fs::path& path, const std::vector<std::string>& names) {
  auto repo = gitlib::discover(path);
  if (!repo)
    return;
  std::string bytes;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i != 0)
      bytes += '\n';
    bytes += names[i];
  }
  (void)fsutil::write_atomic(merged_cache_file(gitlib::commondir(repo->get())), bytes,
                             {.create_parents = true, .sync = false});
}

std::vector<Reusable> reusable(const fs::path& repo_dir, const fs::path& own) {
  auto found = gitlib::discover(repo_dir);
  if (!found)
    return {};
  const gitlib::Repo main = main_of(std::move(*found));
  const auto names = gitlib::worktree_names(main.get());
  if (!names)
    return {};
  const std::set<std::string> merged = read_merged_cache(gitlib::commondir(main.get()));
  const auto own_canonical = paths::canonical(own);
  const std::vector<fs::path> temps = temp_roots();

  std::vector<Reusable> list;
  for (const std::string& name : *names) {
    auto linked = open_linked(main.get(), name);
    if (!linked || linked->second)
      continue;
    git_repository* repo = linked->first.get();
    const auto dir = gitlib::workdir(repo);
    if (!dir)
      continue;
    const auto canonical = paths::canonical(*dir);
    if (paths::equal(*dir, own) ||
        (canonical && own_canonical && paths::equal(*canonical, *own_canonical)))
      continue;
    if (is_ai_temp_path(*dir))
      continue;
    const fs::path& resolved = canonical ? *canonical : *dir;
    if (std::any_of(temps.begin(), temps.end(),
                    [&](const fs::path& root) { return paths::starts_with(resolved, root); }))
      continue;
    std::error_code ec;
    if (!fs::exists(*dir, ec))
      continue;
    if (!agent::sessions_for(*dir).empty())
      continue;
    const std::string folder = dir->string();
    const HeadKey head = head_key(repo);
    if (head.key.empty() || !((head.on_branch && merged.contains(head.key)) ||
                              git_ops::is_merged_fast(folder, head.key)))
      continue;
    if (!git_ops::status_paths_filtered(folder, false, false).empty())
      continue;
    list.push_back({*dir, head.on_branch ? head.key : "(" + head.key.substr(0, 7) + ")"});
  }
  return list;
}

} // namespace kelmo_core::worktree
