#include "kelmo/i18n/overview.h"

#include <fmt/format.h>

namespace kelmo::i18n::overview {

constexpr Overview kEN{
    .worktrees =
        [](size_t count) {
          return count == 1 ? std::string("1 worktree") : fmt::format("{} worktrees", count);
        },
    .more_temporary_workspaces_created_by =
        [](size_t count) {
          return fmt::format("{} more temporary workspaces created by AI · Show", count);
        },
    .hide_ai_temporary_workspaces = "Hide AI temporary workspaces",
    .commits_not_pushed =
        [](size_t count) {
          return count == 1 ? std::string("1 commit not pushed")
                            : fmt::format("{} commits not pushed", count);
        },
    .commits_to_pull =
        [](size_t count) {
          return count == 1 ? std::string("1 commit to pull")
                            : fmt::format("{} commits to pull", count);
        },
    .open_ai_terminal = "Open AI terminal",
    .needs_you = "Needs you",
    .others = "Others",
    .more_no_changes_or_merged =
        [](size_t count) { return fmt::format("▸ {} more (no changes or merged)", count); },
    .hide = "▾ Hide",
    .main_worktree = "main worktree",
    .merged = "Merged",
    .uncommitted = [](size_t count) { return fmt::format("{} uncommitted", count); },
    .also_editing =
        [](std::string_view first, size_t more, size_t files) {
          const std::string who =
              more == 0 ? std::string(first) : fmt::format("{} and {} more", first, more);
          return files == 1 ? fmt::format("{} is also editing this file", who)
                            : fmt::format("{} is also editing these {} files", who, files);
        },
    .awaiting_your_reply = "Awaiting your reply",
    .merge_conflict = "Merge conflict",
    .needs_approval = "Needs approval",
    .error = "Error",
    .ai_working = "AI working",
    .files_also_edited_elsewhere =
        [](size_t count) {
          return count == 1 ? std::string("1 file also edited elsewhere")
                            : fmt::format("{} files also edited elsewhere", count);
        },
    .open_in_editor = "Open in editor",
    .create_merge_request = "Create merge request",
    .no_branch = "No branch",
    .not_on_any_branch_checked =
        [](std::string_view text) {
          return fmt::format("Not on any branch — checked out at commit {}", text);
        },
    .need_you = [](size_t count) { return fmt::format("{} need you", count); },
    .awaiting_your_reply_2 =
        [](size_t count) { return fmt::format("{} awaiting your reply", count); },
    .editing_same_files =
        [](size_t count) { return fmt::format("{} editing the same files", count); },
    .uncommitted_2 = [](size_t count) { return fmt::format("{} uncommitted", count); },
    .files_also_edited_elsewhere_2 =
        [](size_t count) {
          return count == 1 ? std::string("1 file also edited elsewhere")
                            : fmt::format("{} files also edited elsewhere", count);
        },
    .push = "Push…",
    .pull = "Pull",
    .pull_rebase = "Pull --rebase",
    .push_sets_upstream_for_new = "Push (sets upstream for new branches)",
    .force_push_force_with_lease = "Force Push (force-with-lease)",
    .create_merge_request_current_branch = "Create Merge Request (current branch → main)",
    .commit_stage_all = "Commit (stage all)",
    .amend_last_commit = "Amend Last Commit…",
    .rebase_current_branch = "Rebase Current Branch…",
    .switch_branch = "Switch Branch…",
    .new_branch = "New Branch…",
    .new_worktree = "New Worktree…",
    .discard_uncommitted_changes = "Discard Uncommitted Changes…",
    .remove_worktree = "Remove Worktree…",
    .uncommitted_3 = "Uncommitted",
    .clean = "Clean",
    .more = "More",
    .stage_all = "Stage all",
    .unstage_all = "Unstage all",
    .discard_all = "Discard all",
    .refreshing = "Refreshing…",
    .working_tree_clean = "Working tree clean",
    .staged = "Staged",
    .changes = "Changes",
    .commit_staged = [](size_t count) { return fmt::format("Commit staged ({})", count); },
    .collapse = "Collapse",
    .uncommitted_4 = "uncommitted",
    .committed = "committed",
    .compare = "Compare",
    .more_not_shown = [](size_t count) { return fmt::format("… {} more not shown", count); },
    .entry = ", ",
    .neither_has_committed = "neither has committed",
    .one_has_committed_one_hasnt = "one has committed, one hasn't",
    .both_have_committed = "both have committed",
};

constexpr Overview kJA{
    .worktrees = kEN.worktrees,
    .more_temporary_workspaces_created_by = kEN.more_temporary_workspaces_created_by,
    .hide_ai_temporary_workspaces = kEN.hide_ai_temporary_workspaces,
    .commits_not_pushed = kEN.commits_not_pushed,
    .commits_to_pull = kEN.commits_to_pull,
    .open_ai_terminal = kEN.open_ai_terminal,
    .needs_you = kEN.needs_you,
    .others = kEN.others,
    .more_no_changes_or_merged = kEN.more_no_changes_or_merged,
    .hide = kEN.hide,
    .main_worktree = kEN.main_worktree,
    .merged = kEN.merged,
    .uncommitted = kEN.uncommitted,
    .also_editing =
        [](std::string_view first, size_t more, size_t files) {
          if (more == 0)
            return fmt::format("{} でもこの {} 件のファイルを変更中", first, files);
          return fmt::format("{} ほか {} 個 でもこの {} 件のファイルを変更中", first, more, files);
        },
    .awaiting_your_reply = kEN.awaiting_your_reply,
    .merge_conflict = kEN.merge_conflict,
    .needs_approval = kEN.needs_approval,
    .error = kEN.error,
    .ai_working = kEN.ai_working,
    .files_also_edited_elsewhere = kEN.files_also_edited_elsewhere,
    .open_in_editor = kEN.open_in_editor,
    .create_merge_request = kEN.create_merge_request,
    .no_branch = kEN.no_branch,
    .not_on_any_branch_checked = kEN.not_on_any_branch_checked,
    .need_you = kEN.need_you,
    .awaiting_your_reply_2 = kEN.awaiting_your_reply_2,
    .editing_same_files = kEN.editing_same_files,
    .uncommitted_2 = kEN.uncommitted_2,
    .files_also_edited_elsewhere_2 = kEN.files_also_edited_elsewhere_2,
    .push = kEN.push,
    .pull = kEN.pull,
    .pull_rebase = kEN.pull_rebase,
    .push_sets_upstream_for_new = kEN.push_sets_upstream_for_new,
    .force_push_force_with_lease = kEN.force_push_force_with_lease,
    .create_merge_request_current_branch = kEN.create_merge_request_current_branch,
    .commit_stage_all = kEN.commit_stage_all,
    .amend_last_commit = kEN.amend_last_commit,
    .rebase_current_branch = kEN.rebase_current_branch,
    .switch_branch = kEN.switch_branch,
    .new_branch = kEN.new_branch,
    .new_worktree = kEN.new_worktree,
    .discard_uncommitted_changes = kEN.discard_uncommitted_changes,
    .remove_worktree = kEN.remove_worktree,
    .uncommitted_3 = kEN.uncommitted_3,
    .clean = kEN.clean,
    .more = kEN.more,
    .stage_all = kEN.stage_all,
    .unstage_all = kEN.unstage_all,
    .discard_all = kEN.discard_all,
    .refreshing = kEN.refreshing,
    .working_tree_clean = kEN.working_tree_clean,
    .staged = kEN.staged,
    .changes = kEN.changes,
    .commit_staged = kEN.commit_staged,
    .collapse = kEN.collapse,
    .uncommitted_4 = kEN.uncommitted_4,
    .committed = kEN.committed,
    .compare = kEN.compare,
    .more_not_shown = kEN.more_not_shown,
    .entry = kEN.entry,
    .neither_has_committed = kEN.neither_has_committed,
    .one_has_committed_one_hasnt = kEN.one_has_committed_one_hasnt,
    .both_have_committed = kEN.both_have_committed,
};

constexpr Overview kZH{
    .worktrees = kEN.worktrees,
    .more_temporary_workspaces_created_by = kEN.more_temporary_workspaces_created_by,
    .hide_ai_temporary_workspaces = kEN.hide_ai_temporary_workspaces,
    .commits_not_pushed = kEN.commits_not_pushed,
    .commits_to_pull = kEN.commits_to_pull,
    .open_ai_terminal = kEN.open_ai_terminal,
    .needs_you = kEN.needs_you,
    .others = kEN.others,
    .more_no_changes_or_merged = kEN.more_no_changes_or_merged,
    .hide = kEN.hide,
    .main_worktree = kEN.main_worktree,
    .merged = kEN.merged,
    .uncommitted = kEN.uncommitted,
    .also_editing =
        [](std::string_view first, size_t more, size_t files) {
          if (more == 0)
            return fmt::format("{} 也在改这 {} 个文件", first, files);
          return fmt::format("{} 等 {} 个 worktree 也在改这 {} 个文件", first, more + 1, files);
        },
    .awaiting_your_reply = kEN.awaiting_your_reply,
    .merge_conflict = kEN.merge_conflict,
    .needs_approval = kEN.needs_approval,
    .error = kEN.error,
    .ai_working = kEN.ai_working,
    .files_also_edited_elsewhere = kEN.files_also_edited_elsewhere,
    .open_in_editor = kEN.open_in_editor,
    .create_merge_request = kEN.create_merge_request,
    .no_branch = kEN.no_branch,
    .not_on_any_branch_checked = kEN.not_on_any_branch_checked,
    .need_you = kEN.need_you,
    .awaiting_your_reply_2 = kEN.awaiting_your_reply_2,
    .editing_same_files = kEN.editing_same_files,
    .uncommitted_2 = kEN.uncommitted_2,
    .files_also_edited_elsewhere_2 = kEN.files_also_edited_elsewhere_2,
    .push = kEN.push,
    .pull = kEN.pull,
    .pull_rebase = kEN.pull_rebase,
    .push_sets_upstream_for_new = kEN.push_sets_upstream_for_new,
    .force_push_force_with_lease = kEN.force_push_force_with_lease,
    .create_merge_request_current_branch = kEN.create_merge_request_current_branch,
    .commit_stage_all = kEN.commit_stage_all,
    .amend_last_commit = kEN.amend_last_commit,
    .rebase_current_branch = kEN.rebase_current_branch,
    .switch_branch = kEN.switch_branch,
    .new_branch = kEN.new_branch,
    .new_worktree = kEN.new_worktree,
    .discard_uncommitted_changes = kEN.discard_uncommitted_changes,
    .remove_worktree = kEN.remove_worktree,
    .uncommitted_3 = kEN.uncommitted_3,
    .clean = kEN.clean,
    .more = kEN.more,
    .stage_all = kEN.stage_all,
    .unstage_all = kEN.unstage_all,
    .discard_all = kEN.discard_all,
    .refreshing = kEN.refreshing,
    .working_tree_clean = kEN.working_tree_clean,
    .staged = kEN.staged,
    .changes = kEN.changes,
    .commit_staged = kEN.commit_staged,
    .collapse = kEN.collapse,
    .uncommitted_4 = kEN.uncommitted_4,
    .committed = kEN.committed,
    .compare = kEN.compare,
    .more_not_shown = kEN.more_not_shown,
    .entry = kEN.entry,
    .neither_has_committed = kEN.neither_has_committed,
    .one_has_committed_one_hasnt = kEN.one_has_committed_one_hasnt,
    .both_have_committed = kEN.both_have_committed,
};

const Overview EN = kEN;
const Overview JA = kJA;
const Overview ZH = kZH;

} // namespace kelmo::i18n::overview
