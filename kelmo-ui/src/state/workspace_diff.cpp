// The workspace state's comparison: the pair of sides, its computation and its file list.
#include "kelmo/state/workspace.h"

#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "kelmo/i18n.h"
#include "kelmo/i18n/translate.h"
#include "kelmo_core/git_ops/relations.h"
#include "state/background.h"

namespace kelmo::state::workspace {
namespace fs = std::filesystem;
namespace git_ops = kelmo_core::git_ops;
using Cx = uifw::Context<WorkspaceState>;

namespace {

// What a computation answers: the diff, or the core's message.
struct DiffLoad {
  // `ok` says which of the other two fields counts: `result` when true, `error` when false.
  bool ok = false;
  kelmo_core::diff::DiffResult result{};
  std::string error{};
};

// A right side written as an absolute folder is that worktree's working tree; a revision never
// starts with "/".
bool is_working_tree(const std::string& reference) {
  return fs::path(reference).is_absolute();
}

// The right side alone picks the kind of diff. With right "/repo/wt" the core gets just that path,
// and `folder` and `left` play no part; with right "main" both references go to the core together
// with `folder`.
DiffLoad compute(const fs::path& folder, const std::string& left, const std::string& right) {
  auto diff = is_working_tree(right) ? kelmo_core::diff::compute_worktree_diff(right)
                                     : kelmo_core::diff::compute_ref_diff(folder, left, right);
  if (!diff)
    return {.error = diff.error().message()};
  return {.ok = true, .result = std::move(*diff)};
}

} // namespace

// A detached worktree is referred to by its head instead of a branch name; the label is built the
// same way in both cases.
DiffSide WorkspaceState::worktree_target(const WorktreeInfo& worktree) {
  return {.reference = worktree.detached ? worktree.head : worktree.branch,
          .label = fmt::format("{}  ⎇ {}", worktree.name, worktree.branch)};
}

void WorkspaceState::show_working_diff(std::optional<std::string> path, Cx& cx) {
  const WorktreeInfo* wt = current_worktree();
  if (!wt)
    return;
  diff_left_ref = "HEAD";
  // The worktree's path, not a revision, stands as the right reference: being absolute, it makes
  // `compute` read the working tree.
  diff_right_ref = wt->path.string();
  diff_left = "HEAD";
  diff_right = i18n::messages().workspace.working_tree_uncommitted;
  show_pair(std::move(path), cx);
}

void WorkspaceState::show_commit_diff(const std::string& id, std::optional<std::string> parent,
                                      std::optional<std::string> path,
                                      std::optional<std::string> title, Cx& cx) {
  const auto& texts = i18n::messages().workspace;
  diff_left = parent ? texts.parent : texts.root_commit;
  diff_left_ref = parent.value_or(""); // the empty tree of a root commit
  diff_right_ref = id;
  // Without a title the label takes the first seven characters of the id: "0123456789" gives
  // "commit 0123456". A shorter id is used whole.
  diff_right = title ? std::move(*title) : fmt::format("commit {}", id.substr(0, 7));
  show_pair(std::move(path), cx);
}

void WorkspaceState::show_pair_diff(DiffSide left, DiffSide right, std::optional<std::string> title,
                                    std::optional<std::string> path, Cx& cx) {
  diff_left_ref = std::move(left.reference);
  diff_left = std::move(left.label);
  diff_right_ref = std::move(right.reference);
  // A title replaces the right label only; the left side keeps its own.
  diff_right = title ? std::move(*title) : std::move(right.label);
  show_pair(std::move(path), cx);
}

// The callers set both references and labels first, because `compute_diff` copies the references
// as it starts. The selection is an index into the old pair's file list, so it is dropped here,
// and the wanted path waits in `diff_select_path_` until the new list arrives.
void WorkspaceState::show_pair(std::optional<std::string> path, Cx& cx) {
  diff_locked = true;
  diff_one_off = true;
  diff_selected_file.reset();
  diff_select_path_ = std::move(path);
  compute_diff(false, cx);
}

void WorkspaceState::recompute_diff(Cx& cx) {
  diff_selected_file.reset();
  diff_select_path_.reset();
  compute_diff(true, cx);
}

void WorkspaceState::compute_diff(bool keep_on_failure, Cx& cx) {
  if (root.empty())
    return;
  // Each computation takes a new number, and an answer is applied only while its number is still
  // the latest. If 5 starts while 4 runs, the answer of 4 returns early and leaves
  // `diff_computing` and the wanted path for 5 to settle.
  const uint64_t gen = ++view_gen_.diff;
  diff_computing = true;
  cx.notify();
  const WorktreeInfo* wt = current_worktree();
  run_load(
      cx,
      [folder = wt ? wt->path : root, left = diff_left_ref, right = diff_right_ref] {
        return compute(folder, left, right);
      },
      [gen, keep_on_failure](WorkspaceState& s, DiffLoad loaded, Cx& c) {
        if (gen != s.view_gen_.diff)
          return; // a newer pair was asked for
        s.diff_computing = false;
        if (loaded.ok) {
          s.diff_files = std::move(loaded.result.files);
          s.diff_left_label = std::move(loaded.result.left_label);
          s.diff_right_label = std::move(loaded.result.right_label);
          s.diff_truncated = loaded.result.truncated;
          s.diff_error.reset();
        } else {
          // A pair set for a purpose shows nothing of the pair before it; a side the user picked
          // leaves the diff before it in view until another pick.
          if (!keep_on_failure) {
            s.diff_files.clear();
            s.diff_left_label.reset();
            s.diff_right_label.reset();
            s.diff_truncated = false;
          }
          s.diff_error = i18n::core_message(loaded.error);
          s.error_message = s.diff_error;
        }
        // The request is consumed even after a failure, so it cannot select a file in some later
        // diff. A path that is not in the list leaves nothing selected.
        if (const auto path = std::exchange(s.diff_select_path_, std::nullopt))
          for (size_t i = 0; i < s.diff_files.size(); ++i)
            if (s.diff_files[i].path == *path) {
              s.diff_selected_file = i;
              break;
            }
        c.notify();
      });
}

void WorkspaceState::ensure_diff(Cx& cx) {
  const WorktreeInfo* wt = current_worktree();
  if (diff_left_ref.empty() && diff_right_ref.empty()) {
    if (!wt)
      return;
    // The base is looked up in the background; a pair chosen meanwhile wins over it.
    const uint64_t gen = view_gen_.diff;
    run_load(
        cx,
        [dir = wt->path.string()]() -> std::optional<std::string> {
          const auto vs = git_ops::vs_default(dir);
          if (!vs)
            return std::nullopt;
          return git_ops::merge_target(dir, vs->branch);
        },
        [gen](WorkspaceState& s, std::optional<std::string> base, Cx& c) {
          // The current worktree is looked up again, since the one seen at the start may be gone
          // or no longer current by now.
          const WorktreeInfo* current = s.current_worktree();
          if (!base || !current || gen != s.view_gen_.diff || !s.diff_left_ref.empty() ||
              !s.diff_right_ref.empty())
            return;
          DiffSide right = worktree_target(*current);
          // The reference is copied before the label takes the string by move; the other order
          // would leave the reference without its value.
          s.diff_left_ref = *base;
          s.diff_left = std::move(*base);
          s.diff_right_ref = std::move(right.reference);
          s.diff_right = std::move(right.label);
          s.recompute_diff(c);
        });
    return;
  }
  // An empty list counts as not yet computed, so a pair that failed or has no differences is
  // computed again on the next call. A root commit's pair, with its empty left reference, matches
  // neither branch and is left as it is.
  if (diff_files.empty() && !diff_computing && !diff_left_ref.empty() && !diff_right_ref.empty())
    recompute_diff(cx);
}

} // namespace kelmo::state::workspace
