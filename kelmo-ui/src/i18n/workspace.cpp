#include "kelmo/i18n/workspace.h"

#include <fmt/format.h>

namespace kelmo::i18n::workspace {

namespace {

using kelmo_core::GitOp;

constexpr std::array<std::string_view, kelmo_core::kGitOpCount> kLabelsEn{
    "Push",
    "Force push (--force-with-lease)",
    "Push branch",
    "Push tag",
    "Pull",
    "Pull --rebase",
    "Fetch",
    "Create merge request",
    "Rebase",
    "Merge branch",
    "Cherry-pick",
    "Commit",
    "Commit staged",
    "Amend last commit",
    "Discard uncommitted changes",
    "Discard file changes",
    "Reset --soft",
    "Reset --mixed",
    "Reset --hard",
    "New branch",
    "Switch branch",
    "Delete branch",
    "New worktree",
    "Remove worktree",
    "Stash changes",
    "Apply stash",
    "Pop stash",
    "Drop stash",
    "Revert commit",
    "Create branch here",
    "Add tag here",
    "Delete remote branch",
    "Delete local + remote branch",
    "Delete tag",
    "Delete remote tag",
    "Delete local + remote tag",
    "Abort merge",
    "Continue merge",
    "Abort rebase",
    "Continue rebase",
    "Abort cherry-pick",
    "Continue cherry-pick",
};
constexpr std::array<std::string_view, kelmo_core::kGitOpCount> kHintsEn{
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "Rebase onto, e.g. main / origin/main",
    "",
    "",
    "Commit message",
    "",
    "New commit message (leave empty and press Return to keep the original)",
    "",
    "",
    "Reset to, e.g. HEAD~1 / origin/main / <commit>",
    "Reset to, e.g. HEAD~1 / origin/main / <commit>",
    "Reset to, e.g. HEAD~1 / origin/main / <commit>",
    "New branch name, e.g. feat/xxx",
    "Branch to switch to",
    "Branch to delete",
    "Branch name for the new worktree, e.g. feat/xxx",
    "",
    "",
    "",
    "",
    "",
    "",
    "New branch name (from this commit), e.g. feat/xxx",
    "Tag name, e.g. v1.2.0",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
};
constexpr std::array<std::string_view, kelmo_core::kGitOpCount> kLabelsJa{
    "プッシュ",
    "強制プッシュ (--force-with-lease)",
    "ブランチをプッシュ",
    "タグをプッシュ",
    "プル",
    "プル (--rebase)",
    "フェッチ",
    "マージリクエストを作成",
    "リベース",
    "ブランチをマージ",
    "チェリーピック",
    "コミット",
    "ステージ済みをコミット",
    "直前のコミットを修正 (amend)",
    "未コミットの変更を破棄",
    "ファイルの変更を破棄",
    "reset --soft",
    "reset --mixed",
    "reset --hard",
    "新規ブランチ",
    "ブランチを切り替え",
    "ブランチを削除",
    "新規 worktree",
    "worktree を削除",
    "変更をスタッシュ",
    "スタッシュを適用",
    "スタッシュをポップ",
    "スタッシュを破棄",
    "コミットを取り消す (revert)",
    "ここにブランチを作成",
    "ここにタグを付ける",
    "リモートブランチを削除",
    "ローカル+リモートのブランチを削除",
    "タグを削除",
    "リモートタグを削除",
    "ローカル+リモートのタグを削除",
    "マージを中止",
    "マージを続行",
    "リベースを中止",
    "リベースを続行",
    "チェリーピックを中止",
    "チェリーピックを続行",
};
constexpr std::array<std::string_view, kelmo_core::kGitOpCount> kLabelsZh{
    "push",
    "强制推送 (--force-with-lease)",
    "push 分支",
    "推送 tag",
    "pull",
    "pull --rebase",
    "fetch",
    "创建 Merge Request",
    "rebase",
    "merge 分支",
    "cherry-pick",
    "commit",
    "提交已暂存",
    "amend 上次提交",
    "丢弃未提交改动",
    "丢弃文件改动",
    "reset --soft",
    "reset --mixed",
    "reset --hard",
    "新建分支",
    "切换分支",
    "删除分支",
    "新建 worktree",
    "删除 worktree",
    "暂存改动",
    "应用 stash",
    "弹出 stash",
    "丢弃 stash",
    "revert 提交",
    "在此创建分支",
    "在此打 tag",
    "删除远程分支",
    "删除本地+远程分支",
    "删除 tag",
    "删除远程 tag",
    "删除本地+远程 tag",
    "中止 merge",
    "继续 merge",
    "中止 rebase",
    "继续 rebase",
    "中止 cherry-pick",
    "继续 cherry-pick",
};
constexpr std::array<std::string_view, kelmo_core::kGitOpCount> kHintsJa{
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "リベース先(例:main / origin/main)",
    "",
    "",
    "コミットメッセージ",
    "",
    "新しいコミットメッセージ(空のまま Return で元のメッセージを維持)",
    "",
    "",
    "reset 先(例:HEAD~1 / origin/main / <commit>)",
    "reset 先(例:HEAD~1 / origin/main / <commit>)",
    "reset 先(例:HEAD~1 / origin/main / <commit>)",
    "新しいブランチ名(例:feat/xxx)",
    "切り替え先のブランチ名",
    "削除するブランチ名",
    "新しい worktree のブランチ名(例:feat/xxx)",
    "",
    "",
    "",
    "",
    "",
    "",
    "新しいブランチ名(このコミットから。例:feat/xxx)",
    "タグ名(例:v1.2.0)",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
};
constexpr std::array<std::string_view, kelmo_core::kGitOpCount> kHintsZh{
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "rebase 目标,如 main / origin/main",
    "",
    "",
    "提交信息(commit message)",
    "",
    "新提交信息(留空 = 保留原信息,直接回车)",
    "",
    "",
    "reset 目标,如 HEAD~1 / origin/main / <commit>",
    "reset 目标,如 HEAD~1 / origin/main / <commit>",
    "reset 目标,如 HEAD~1 / origin/main / <commit>",
    "新分支名,如 feat/xxx",
    "要切换到的分支名",
    "要删除的分支名",
    "新 worktree 的分支名,如 feat/xxx",
    "",
    "",
    "",
    "",
    "",
    "",
    "新分支名(基于该提交),如 feat/xxx",
    "tag 名,如 v1.2.0",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
};
// The English confirmation of each code with {} for the target; empty where the default
// question stands.
constexpr std::array<std::string_view, kelmo_core::kGitOpCount> kConfirmationsEn{
    "",
    "Force push (--force-with-lease): overwrite the remote with your local branch. Rejected if "
    "someone else has updated the remote. Push?",
    "",
    "",
    "",
    "",
    "",
    "",
    "Rebase the current branch onto \"{0}\"? This rewrites commit history.",
    "Merge branch \"{0}\" into the current branch? (May create a merge commit; conflicts must be "
    "resolved by hand.)",
    "Cherry-pick commit \"{0}\" onto the current branch? It's copied as a new commit.",
    "",
    "",
    "",
    "⚠ Discard all uncommitted changes? Tracked files are restored to HEAD and new untracked files "
    "are deleted (can't be undone).",
    "⚠ Discard uncommitted changes to \"{0}\"? A tracked file is restored to HEAD; an untracked "
    "file is deleted (can't be undone).",
    "Reset --soft to \"{0}\": moves HEAD, keeps staged and working-tree changes. Continue?",
    "Reset --mixed to \"{0}\": moves HEAD and unstages, keeps working-tree changes. Continue?",
    "⚠ Reset --hard to \"{0}\": moves HEAD and discards ALL staged and working-tree changes. This "
    "can't be undone! Continue?",
    "",
    "",
    "Delete local branch \"{0}\"?",
    "",
    "Remove this worktree? Any uncommitted changes in it will be discarded.",
    "",
    "",
    "",
    "Drop this stash? Its changes will be deleted permanently.",
    "Revert commit \"{0}\"? This creates a new commit that undoes its changes.",
    "",
    "",
    "Delete remote branch \"origin/{0}\"?",
    "Delete local branch \"{0}\" and its remote \"origin/{0}\"?",
    "Delete tag \"{0}\"?",
    "Delete remote tag \"{0}\"?",
    "Delete tag \"{0}\" locally and on the remote?",
    "Abort the merge in progress? Returns to the state before the merge; conflict resolutions are "
    "lost.",
    "",
    "Abort the rebase in progress? Returns to the state before the rebase; conflict resolutions "
    "are lost.",
    "",
    "Abort the cherry-pick in progress? Returns to the state before it; conflict resolutions are "
    "lost.",
    "",
};

size_t index(GitOp op) {
  return static_cast<size_t>(op);
}

// The question of `op` about `target`, or the language's default question about its label.
std::string confirmation(GitOp op, std::string_view target, std::string_view default_question,
                         std::string_view label) {
  const std::string_view question = kConfirmationsEn[index(op)];
  if (question.empty())
    return fmt::format(fmt::runtime(default_question), label);
  return fmt::format(fmt::runtime(question), target);
}

} // namespace

std::string_view label_en(GitOp op) {
  return kLabelsEn[index(op)];
}
std::string_view label_ja(GitOp op) {
  return kLabelsJa[index(op)];
}
std::string_view label_zh(GitOp op) {
  return kLabelsZh[index(op)];
}
std::string_view hint_en(GitOp op) {
  return kHintsEn[index(op)];
}
std::string_view hint_ja(GitOp op) {
  return kHintsJa[index(op)];
}
std::string_view hint_zh(GitOp op) {
  return kHintsZh[index(op)];
}
std::string confirm_en(GitOp op, std::string_view target) {
  return confirmation(op, target, "Run \"{}\"?", label_en(op));
}
std::string confirm_ja(GitOp op, std::string_view target) {
  return confirmation(op, target, "「{}」を実行しますか?", label_ja(op));
}
std::string confirm_zh(GitOp op, std::string_view target) {
  return confirmation(op, target, "确认执行 {}?", label_zh(op));
}

constexpr Workspace kEN{
    .confirm_delete = "Delete",
    .confirm_force_push = "Force Push",
    .confirm_reset_hard = "Reset --hard",
    .confirm_reset = "Reset",
    .confirm = "Confirm",
    .op_label = label_en,
    .op_hint = hint_en,
    .op_confirm = confirm_en,
    .stage_failed = [](std::string_view error) { return fmt::format("Stage failed: {}", error); },
    .unstage_failed =
        [](std::string_view error) { return fmt::format("Unstage failed: {}", error); },
    .stage_all_failed =
        [](std::string_view error) { return fmt::format("Stage all failed: {}", error); },
    .unstage_all_failed =
        [](std::string_view error) { return fmt::format("Unstage all failed: {}", error); },
    .auto_pulled = "Pulled remote updates automatically",
    .checkpoint_cleaned_up =
        "This turn's checkpoint has been cleaned up (older than 30 days); only the text remains",
    .turn_restored =
        [](size_t count) {
          return count == 1
                     ? std::string("Restored 1 file to how it was at the end of this turn")
                     : fmt::format("Restored {} files to how they were at the end of this turn",
                                   count);
        },
    .restore_failed =
        [](std::string_view error) { return fmt::format("Restore failed: {}", error); },
    .file_rolled_back =
        [](std::string_view path, size_t round) {
          return fmt::format("Rolled \"{0}\" back to round {1}", path, round);
        },
    .file_rollback_failed =
        [](std::string_view error) {
          return fmt::format("Couldn't roll back the file: {}", error);
        },
    .rolled_back =
        [](size_t round, size_t count) {
          return fmt::format("Rolled back to round {} ({} files)", round, count);
        },
    .rollback_failed =
        [](std::string_view error) { return fmt::format("Rollback failed: {}", error); },
    .parent = "Parent",
    .root_commit = "(root commit)",
    .working_tree_uncommitted = "Working tree (uncommitted)",
    .reading_repository = "Reading repository…",
};

constexpr Workspace kJA{
    .confirm_delete = kEN.confirm_delete,
    .confirm_force_push = kEN.confirm_force_push,
    .confirm_reset_hard = kEN.confirm_reset_hard,
    .confirm_reset = kEN.confirm_reset,
    .confirm = kEN.confirm,
    .op_label = label_ja,
    .op_hint = hint_ja,
    .op_confirm = confirm_ja,
    .stage_failed = kEN.stage_failed,
    .unstage_failed = kEN.unstage_failed,
    .stage_all_failed = kEN.stage_all_failed,
    .unstage_all_failed = kEN.unstage_all_failed,
    .auto_pulled = kEN.auto_pulled,
    .checkpoint_cleaned_up = kEN.checkpoint_cleaned_up,
    .turn_restored = kEN.turn_restored,
    .restore_failed = kEN.restore_failed,
    .file_rolled_back = kEN.file_rolled_back,
    .file_rollback_failed = kEN.file_rollback_failed,
    .rolled_back = kEN.rolled_back,
    .rollback_failed = kEN.rollback_failed,
    .parent = kEN.parent,
    .root_commit = kEN.root_commit,
    .working_tree_uncommitted = kEN.working_tree_uncommitted,
    .reading_repository = kEN.reading_repository,
};

constexpr Workspace kZH{
    .confirm_delete = kEN.confirm_delete,
    .confirm_force_push = kEN.confirm_force_push,
    .confirm_reset_hard = kEN.confirm_reset_hard,
    .confirm_reset = kEN.confirm_reset,
    .confirm = kEN.confirm,
    .op_label = label_zh,
    .op_hint = hint_zh,
    .op_confirm = confirm_zh,
    .stage_failed = kEN.stage_failed,
    .unstage_failed = kEN.unstage_failed,
    .stage_all_failed = kEN.stage_all_failed,
    .unstage_all_failed = kEN.unstage_all_failed,
    .auto_pulled = kEN.auto_pulled,
    .checkpoint_cleaned_up = kEN.checkpoint_cleaned_up,
    .turn_restored = kEN.turn_restored,
    .restore_failed = kEN.restore_failed,
    .file_rolled_back = kEN.file_rolled_back,
    .file_rollback_failed = kEN.file_rollback_failed,
    .rolled_back = kEN.rolled_back,
    .rollback_failed = kEN.rollback_failed,
    .parent = kEN.parent,
    .root_commit = kEN.root_commit,
    .working_tree_uncommitted = kEN.working_tree_uncommitted,
    .reading_repository = kEN.reading_repository,
};

const Workspace EN = kEN;
const Workspace JA = kJA;
const Workspace ZH = kZH;

} // namespace kelmo::i18n::workspace
