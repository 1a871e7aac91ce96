/*
 * Supplies the wording for git operations and for the results of staging, restoring and rolling
 * back, in English, Japanese and Chinese. Labels, input hints and confirmation questions sit in
 * arrays indexed by the numeric value of a GitOp, and small functions per language read them. The
 * Workspace table of each language stores those functions next to its plain texts and message
 * lambdas, so a caller holding one table gets matching wording throughout. Adding, removing or
 * reordering a GitOp means changing the same position in all of the arrays.
 */
#include "kelmo/i18n/workspace.h"

#include <fmt/format.h>

namespace kelmo::i18n::workspace {

namespace {

using kelmo_core::GitOp;

// The position is the value of the GitOp, and nothing but the order ties a text to its operation.
// Too many entries fail to compile, but too few leave empty texts at the end without an error. A
// missing comma is just as quiet: two neighbouring literals merge into one entry and the later
// ones move up by one, so that an operation shows the label of its neighbour.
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
// The empty strings are placeholders that keep the positions in step with kLabelsEn and can't be
// removed. Counting from 0, position 8 is "Rebase" there and its hint here names the new base,
// while positions 16 to 18 are the three resets and share one hint. An operation without a hint
// yields an empty view.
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
// Same order as kLabelsEn. These labels are also put into the default Japanese question by
// confirm_ja, so a label has to read well inside 「」 as well as on its own.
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
// Same order as kLabelsEn. Many entries keep the git command name untranslated, and confirm_zh
// places the label directly after 确认执行 with no quotes around it.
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
// The filled positions are the same as in kHintsEn. A text set in one language but left empty in
// another would give the same operation a hint in just some languages.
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
// Filled at the same positions as kHintsEn. The hint at position 13, for amending, tells the user
// that an empty message keeps the old one, so it depends on how the input is handled and must
// change along with that.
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

// Filled at the same positions as kConfirmationsEn, so an operation gets its own question in every
// language or the default one in every language. Questions that name the target use {0} and not
// {}, because one argument may be needed twice: the question for deleting a local and remote
// branch prints it once alone and once after "origin/". With two plain {} fmt would look for a
// second argument and throw.
constexpr std::array<std::string_view, kelmo_core::kGitOpCount> kConfirmationsJa{
    "",
    "強制プッシュ "
    "(--force-with-lease):"
    "リモートをローカルのブランチで上書きします。ほかの人がリモートを更新していた場合は拒否されます"
    "。プッシュしますか?",
    "",
    "",
    "",
    "",
    "",
    "",
    "現在のブランチを「{0}」にリベースしますか?コミット履歴が書き換わります。",
    "ブランチ「{0}」を現在のブランチにマージしますか?("
    "マージコミットができることがあります。コンフリクトは手で解決する必要があります。)",
    "コミット「{0}」を現在のブランチにチェリーピックしますか?新しいコミットとしてコピーされます。",
    "",
    "",
    "",
    "⚠ 未コミットの変更をすべて破棄しますか?追跡中のファイルは HEAD "
    "の状態に戻り、追跡されていない新しいファイルは削除されます(元に戻せません)。",
    "⚠「{0}」の未コミットの変更を破棄しますか?追跡中のファイルは HEAD "
    "の状態に戻り、追跡されていないファイルは削除されます(元に戻せません)。",
    "「{0}」に reset --soft します:HEAD "
    "を移動し、ステージ済みの変更と作業ツリーの変更は残します。続行しますか?",
    "「{0}」に reset --mixed します:HEAD "
    "を移動してステージを解除し、作業ツリーの変更は残します。続行しますか?",
    "⚠「{0}」に reset --hard します:HEAD "
    "を移動し、ステージ済みの変更と作業ツリーの変更をすべて破棄します。元に戻せません!"
    "続行しますか?",
    "",
    "",
    "ローカルブランチ「{0}」を削除しますか?",
    "",
    "この worktree を削除しますか?中の未コミットの変更はすべて破棄されます。",
    "",
    "",
    "",
    "このスタッシュを破棄しますか?その変更は完全に削除されます。",
    "コミット「{0}」を取り消しますか (revert)?その変更を打ち消す新しいコミットが作られます。",
    "",
    "",
    "リモートブランチ「origin/{0}」を削除しますか?",
    "ローカルブランチ「{0}」とそのリモート「origin/{0}」を削除しますか?",
    "タグ「{0}」を削除しますか?",
    "リモートタグ「{0}」を削除しますか?",
    "タグ「{0}」をローカルとリモートの両方で削除しますか?",
    "進行中のマージを中止しますか?マージ前の状態に戻り、コンフリクトの解決内容は失われます。",
    "",
    "進行中のリベースを中止しますか?リベース前の状態に戻り、コンフリクトの解決内容は失われます。",
    "",
    "進行中のチェリーピックを中止しますか?開始前の状態に戻り、コンフリクトの解決内容は失われます。",
    "",
};

// The adjacent pieces that wrap long questions in the other two languages aren't used here, so
// each literal is one entry. Warnings about what can't be undone are part of the question itself;
// a change in what an operation deletes or keeps has to be carried into all three languages.
constexpr std::array<std::string_view, kelmo_core::kGitOpCount> kConfirmationsZh{
    "",
    "强制推送 (--force-with-lease):用本地分支覆盖远程。如果别人已经更新过远程,会被拒绝。确认 push?",
    "",
    "",
    "",
    "",
    "",
    "",
    "把当前分支 rebase 到「{0}」上?这会改写提交历史。",
    "把分支「{0}」merge 到当前分支?(可能会产生一个 merge 提交,冲突需要手动解决。)",
    "把提交「{0}」cherry-pick 到当前分支?它会被复制成一个新提交。",
    "",
    "",
    "",
    "⚠ 丢弃所有未提交的改动?已跟踪的文件恢复到 HEAD,未跟踪的新文件会被删除(无法撤销)。",
    "⚠ 丢弃「{0}」未提交的改动?已跟踪的文件恢复到 HEAD,未跟踪的文件会被删除(无法撤销)。",
    "reset --soft 到「{0}」:移动 HEAD,保留已暂存和工作区的改动。继续?",
    "reset --mixed 到「{0}」:移动 HEAD 并取消暂存,保留工作区的改动。继续?",
    "⚠ reset --hard 到「{0}」:移动 HEAD,并丢弃所有已暂存和工作区的改动。无法撤销!继续?",
    "",
    "",
    "删除本地分支「{0}」?",
    "",
    "删除这个 worktree?里面未提交的改动都会被丢弃。",
    "",
    "",
    "",
    "丢弃这个 stash?其中的改动会被永久删除。",
    "revert 提交「{0}」?这会创建一个新提交来撤销它的改动。",
    "",
    "",
    "删除远程分支「origin/{0}」?",
    "删除本地分支「{0}」及其远程分支「origin/{0}」?",
    "删除 tag「{0}」?",
    "删除远程 tag「{0}」?",
    "在本地和远程都删除 tag「{0}」?",
    "中止进行中的 merge?会回到 merge 之前的状态,已解决的冲突会丢失。",
    "",
    "中止进行中的 rebase?会回到 rebase 之前的状态,已解决的冲突会丢失。",
    "",
    "中止进行中的 cherry-pick?会回到它之前的状态,已解决的冲突会丢失。",
    "",
};

// GitOp is a scoped or plain enum whose value serves directly as the array position. The arrays
// are read without a bounds check, so op must be a real operation below kGitOpCount.
size_t index(GitOp op) {
  return static_cast<size_t>(op);
}

// The question of `op` about `target` from `questions`, or the language's default question about
// its label.
std::string confirmation(const std::array<std::string_view, kelmo_core::kGitOpCount>& questions,
                         GitOp op, std::string_view target, std::string_view default_question,
                         std::string_view label) {
  // An empty entry is the signal for the default question, which speaks about the label and
  // ignores target. For position 0 in English that gives Run "Push"? whatever the target is. An
  // operation whose target matters to the user therefore needs a question of its own.
  const std::string_view question = questions[index(op)];
  if (question.empty())
    return fmt::format(fmt::runtime(default_question), label);
  // The question comes from a table at run time, so fmt can't check it at compile time, and a bad
  // placeholder throws fmt::format_error when the question is built. Questions without {0}, such
  // as the one for a force push, leave target unused, which fmt accepts. The target goes in as an
  // argument, so braces in a branch name are printed literally. For deleting tag v1.2.0 the result
  // is Delete tag "v1.2.0"?
  return fmt::format(fmt::runtime(question), target);
}

} // namespace

// The returned view points at a string literal, so it stays valid for the whole run and needs no
// copy. The same holds for the other label and hint functions.
std::string_view label_en(GitOp op) {
  return kLabelsEn[index(op)];
}
std::string_view label_ja(GitOp op) {
  return kLabelsJa[index(op)];
}
std::string_view label_zh(GitOp op) {
  return kLabelsZh[index(op)];
}
// Returns an empty view for an operation without a hint; callers have to expect that.
std::string_view hint_en(GitOp op) {
  return kHintsEn[index(op)];
}
std::string_view hint_ja(GitOp op) {
  return kHintsJa[index(op)];
}
std::string_view hint_zh(GitOp op) {
  return kHintsZh[index(op)];
}
// Passes the label along in every case, though it is used just when the table has no question for
// op. The default text has a single {} for that label, while the table's questions use {0} for the
// target, so the two kinds of text can't be swapped.
std::string confirm_en(GitOp op, std::string_view target) {
  return confirmation(kConfirmationsEn, op, target, "Run \"{}\"?", label_en(op));
}
// The questions, the default and the label must all come from the same language; mixing them
// compiles and would show a question in two languages.
std::string confirm_ja(GitOp op, std::string_view target) {
  return confirmation(kConfirmationsJa, op, target, "「{}」を実行しますか?", label_ja(op));
}
// For position 0 the default question reads 确认执行 push, followed by the question mark.
std::string confirm_zh(GitOp op, std::string_view target) {
  return confirmation(kConfirmationsZh, op, target, "确认执行 {}?", label_zh(op));
}

// The fields must stay in the order in which Workspace declares them, as designated initializers
// require. op_label, op_hint and op_confirm hold functions and not texts, which is why those
// functions are defined above the tables. The confirm_ entries are short texts of the kind that
// fits a button, while the full question comes from op_confirm. The 30 days in
// checkpoint_cleaned_up are plain words, repeated in kJA and kZH.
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
          // The whole sentence differs between one and many ("it was" against "they were"), so the
          // two forms are separate texts. Zero takes the plural one.
          return count == 1
                     ? std::string("Restored 1 file to how it was at the end of this turn")
                     : fmt::format("Restored {} files to how they were at the end of this turn",
                                   count);
        },
    .restore_failed =
        [](std::string_view error) { return fmt::format("Restore failed: {}", error); },
    .file_rolled_back =
        [](std::string_view path, size_t round) {
          // The numbered placeholders tie path to {0} and round to {1}, so a translation may swap
          // their order without touching the arguments: "a.rs" and 2 give Rolled "a.rs" back to
          // round 2.
          return fmt::format("Rolled \"{0}\" back to round {1}", path, round);
        },
    .file_rollback_failed =
        [](std::string_view error) {
          // error is inserted as it comes and isn't translated here, so the line can mix languages
          // unless the caller has translated the error first.
          return fmt::format("Couldn't roll back the file: {}", error);
        },
    .rolled_back =
        [](size_t round, size_t count) {
          // The round comes first and the file count second. Both are size_t, so swapped arguments
          // would compile and merely print the wrong numbers.
          return fmt::format("Rolled back to round {} ({} files)", round, count);
        },
    .rollback_failed =
        [](std::string_view error) { return fmt::format("Rollback failed: {}", error); },
    .parent = "Parent",
    .root_commit = "(root commit)",
    .working_tree_uncommitted = "Working tree (uncommitted)",
    .reading_repository = "Reading repository…",
};

// Fills the same fields as kEN with the Japanese functions. Pointing op_label, op_hint or
// op_confirm at another language's function would still compile, since their signatures are alike,
// so check the suffix when copying a table.
constexpr Workspace kJA{
    .confirm_delete = "削除",
    .confirm_force_push = "強制プッシュ",
    .confirm_reset_hard = "reset --hard を実行",
    .confirm_reset = "reset を実行",
    .confirm = "実行",
    .op_label = label_ja,
    .op_hint = hint_ja,
    .op_confirm = confirm_ja,
    .stage_failed =
        [](std::string_view error) { return fmt::format("ステージに失敗しました:{}", error); },
    .unstage_failed =
        [](std::string_view error) {
          return fmt::format("ステージの解除に失敗しました:{}", error);
        },
    .stage_all_failed =
        [](std::string_view error) {
          return fmt::format("すべてのステージに失敗しました:{}", error);
        },
    .unstage_all_failed =
        [](std::string_view error) {
          return fmt::format("すべてのステージの解除に失敗しました:{}", error);
        },
    .auto_pulled = "リモートの更新を自動でプルしました",
    .checkpoint_cleaned_up = "このターンのチェックポイントは削除されました(30 "
                             "日より前のもの)。残っているのはテキストだけです",
    .turn_restored =
        [](size_t count) {
          // 件 counts one or many alike, so this needs no separate text for a single file as kEN
          // does.
          return fmt::format("{} 件のファイルをこのターンの終了時の状態に戻しました", count);
        },
    .restore_failed =
        [](std::string_view error) { return fmt::format("復元に失敗しました:{}", error); },
    .file_rolled_back =
        [](std::string_view path, size_t round) {
          // path and round keep the order they have in kEN, although the numbered placeholders
          // would allow another.
          return fmt::format("「{0}」をラウンド {1} の状態に戻しました", path, round);
        },
    .file_rollback_failed =
        [](std::string_view error) { return fmt::format("ファイルを戻せませんでした:{}", error); },
    .rolled_back =
        [](size_t round, size_t count) {
          // As in kEN, the round is the first argument and the number of files the second.
          return fmt::format("ラウンド {} の状態に戻しました({} ファイル)", round, count);
        },
    .rollback_failed =
        [](std::string_view error) { return fmt::format("ロールバックに失敗しました:{}", error); },
    .parent = "親コミット",
    .root_commit = "(ルートコミット)",
    .working_tree_uncommitted = "作業ツリー(未コミット)",
    .reading_repository = "リポジトリを読み込み中…",
};

// The op_ entries must point to the functions ending in _zh, which read the Chinese arrays. As in
// kJA, the measure word after a count fits any number, so turn_restored has no branch on 1.
constexpr Workspace kZH{
    .confirm_delete = "删除",
    .confirm_force_push = "强制推送",
    .confirm_reset_hard = "执行 reset --hard",
    .confirm_reset = "执行 reset",
    .confirm = "确认",
    .op_label = label_zh,
    .op_hint = hint_zh,
    .op_confirm = confirm_zh,
    .stage_failed = [](std::string_view error) { return fmt::format("暂存失败:{}", error); },
    .unstage_failed = [](std::string_view error) { return fmt::format("取消暂存失败:{}", error); },
    .stage_all_failed =
        [](std::string_view error) { return fmt::format("全部暂存失败:{}", error); },
    .unstage_all_failed =
        [](std::string_view error) { return fmt::format("全部取消暂存失败:{}", error); },
    .auto_pulled = "已自动 pull 远程更新",
    .checkpoint_cleaned_up = "这一轮的检查点已被清理(超过 30 天),只剩下文字",
    .turn_restored =
        [](size_t count) { return fmt::format("已把 {} 个文件恢复到这一轮结束时的样子", count); },
    .restore_failed = [](std::string_view error) { return fmt::format("恢复失败:{}", error); },
    .file_rolled_back =
        [](std::string_view path, size_t round) {
          // 第 {1} 轮 reads as an ordinal, so round must be the number shown to the user and not a
          // zero-based position.
          return fmt::format("已把「{0}」回退到第 {1} 轮", path, round);
        },
    .file_rollback_failed =
        [](std::string_view error) { return fmt::format("文件回退失败:{}", error); },
    .rolled_back =
        [](size_t round, size_t count) {
          return fmt::format("已回退到第 {} 轮({} 个文件)", round, count);
        },
    .rollback_failed = [](std::string_view error) { return fmt::format("回退失败:{}", error); },
    .parent = "父提交",
    .root_commit = "(根提交)",
    .working_tree_uncommitted = "工作区(未提交)",
    .reading_repository = "正在读取仓库…",
};

// These are constant copies of the tables above. Being const at namespace scope, they are visible
// to other source files just if an earlier declaration, such as one in the included header, makes
// them extern.
const Workspace EN = kEN;
const Workspace JA = kJA;
const Workspace ZH = kZH;

} // namespace kelmo::i18n::workspace
