/*
 * Supplies the text of a Git worktree view in English, Japanese and Chinese. One Overview table
 * per language pairs fixed labels with lambdas that take raw counts or names and return a finished
 * phrase, so plural forms and word order are settled here and not by the caller. A lambda's
 * parameters keep the same order and meaning in the three tables, even where the translated
 * sentence uses them in another order. The tables are compile-time constants, copied at the end of
 * the namespace into EN, JA and ZH. Nothing here chooses a language; whoever holds one of the
 * tables reads the same fields from it.
 */
#include "kelmo/i18n/overview.h"

#include <fmt/format.h>

namespace kelmo::i18n::overview {

// Designated initializers must follow the declaration order of the fields in Overview, so a new
// entry goes at the matching position in each of the three tables. A field left out does not stop
// the build by itself; it just gets its default or an empty value, so a missing translation is
// easy to overlook. The lambdas capture nothing, which lets them sit in a constexpr object while
// the formatting itself runs at call time. The ▸ and ▾ marks and the trailing "…" belong to the
// strings, so translations have to carry them too.
constexpr Overview kEN{
    .worktrees =
        [](size_t count) {
          // Only exactly 1 takes the singular, so 0 reads "0 worktrees" and 3 reads "3 worktrees".
          // Both arms are std::string, which gives the lambda a single return type.
          return count == 1 ? std::string("1 worktree") : fmt::format("{} worktrees", count);
        },
    .more_temporary_workspaces_created_by =
        [](size_t count) {
          // The count and the "Show" prompt come back as one string, separated by "·", so 4 gives
          // "4 more temporary workspaces created by AI · Show". Styling the prompt on its own
          // would mean splitting this entry in all three languages.
          return fmt::format("{} more temporary workspaces created by AI · Show", count);
        },
    .hide_ai_temporary_workspaces = "Hide AI temporary workspaces",
    .commits_not_pushed =
        [](size_t count) {
          // The noun alone changes with the number: 1 gives "1 commit not pushed", while 0 and 5
          // give "0 commits not pushed" and "5 commits not pushed".
          return count == 1 ? std::string("1 commit not pushed")
                            : fmt::format("{} commits not pushed", count);
        },
    .commits_to_pull =
        [](size_t count) {
          // Zero is worded like any plural, "0 commits to pull"; an empty result is never
          // returned, so hiding the text at zero is up to the caller.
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
          // more counts the editors besides first, so first "a" with more 0 stays "a", and with
          // more 2 becomes "a and 2 more". The explicit std::string is needed because a
          // string_view does not convert to std::string implicitly.
          const std::string who =
              more == 0 ? std::string(first) : fmt::format("{} and {} more", first, more);
          // The file count picks between "this file" for 1 and "these 3 files" for 3. It is
          // independent of how many editors were folded into who above.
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
          // This English text is identical to that of files_also_edited_elsewhere_2, but the
          // Japanese and Chinese tables word the two entries differently, so merging the fields
          // would lose a translation.
          return count == 1 ? std::string("1 file also edited elsewhere")
                            : fmt::format("{} files also edited elsewhere", count);
        },
    .open_in_editor = "Open in editor",
    .create_merge_request = "Create merge request",
    .no_branch = "No branch",
    .not_on_any_branch_checked =
        [](std::string_view text) {
          // The text is inserted exactly as passed: "a1b2c3d" ends the sentence with "commit
          // a1b2c3d". Shortening a long hash has to happen before the call.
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
          // Other numbered fields follow the same pattern. uncommitted and uncommitted_2 match in
          // English yet differ in the other languages, while uncommitted_3 and uncommitted_4
          // differ in English only by their capital letter.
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
    .committed_of =
        [](size_t committed, size_t sides) {
          // Zero gets its own sentence, so committed is dropped and only sides is shown: 0 of 3
          // reads "none of 3 has committed".
          if (committed == 0)
            return fmt::format("none of {} has committed", sides);
          // The verb agrees with committed, not with sides: 1 and 3 give "1 of 3 has committed", 2
          // and 3 give "2 of 3 have committed". When both numbers are equal the same form is used,
          // as in "3 of 3 have committed".
          return fmt::format("{} of {} {} committed", committed, sides,
                             committed == 1 ? "has" : "have");
        },
};

// Japanese nouns do not change with number, so the count lambdas need no branch for 1. The
// literals hold non-ASCII characters directly, so the source has to be read and compiled as UTF-8
// or the text comes out garbled. The entry field is "、" with no space, whereas the English one is
// a comma plus a space; the spacing is part of the string and differs by language.
constexpr Overview kJA{
    .worktrees = [](size_t count) { return fmt::format("{} 個の worktree", count); },
    .more_temporary_workspaces_created_by =
        [](size_t count) {
          // The count moves behind the noun here, so 4 yields "ほかに 4 個" near the end. Callers must
          // not assume that the number leads the string.
          return fmt::format("AI が作った一時ワークスペースがほかに {} 個 · 表示", count);
        },
    .hide_ai_temporary_workspaces = "AI の一時ワークスペースを隠す",
    .commits_not_pushed =
        [](size_t count) { return fmt::format("未プッシュのコミット {} 件", count); },
    .commits_to_pull = [](size_t count) { return fmt::format("プルするコミット {} 件", count); },
    .open_ai_terminal = "AI ターミナルを開く",
    .needs_you = "あなたが必要",
    .others = "その他",
    .more_no_changes_or_merged =
        [](size_t count) { return fmt::format("▸ ほか {} 件(変更なし、またはマージ済み)", count); },
    .hide = "▾ 隠す",
    .main_worktree = "メインの worktree",
    .merged = "マージ済み",
    .uncommitted = [](size_t count) { return fmt::format("未コミット {} 件", count); },
    .also_editing =
        [](std::string_view first, size_t more, size_t files) {
          // With no further editors the phrase about the others is left out. The file count is
          // always printed, so 1 gives "この 1 件のファイル" instead of a separate singular form.
          if (more == 0)
            return fmt::format("{} でもこの {} 件のファイルを変更中", first, files);
          // Here more is used as passed, because "ほか" counts those besides first: "a", 2 and 3
          // produce "a ほか 2 個" followed by 3 files.
          return fmt::format("{} ほか {} 個 でもこの {} 件のファイルを変更中", first, more, files);
        },
    .awaiting_your_reply = "あなたの返事待ち",
    .merge_conflict = "マージのコンフリクト",
    .needs_approval = "承認待ち",
    .error = "エラー",
    .ai_working = "AI が作業中",
    .files_also_edited_elsewhere =
        [](size_t count) { return fmt::format("{} 件のファイルがほかでも編集中", count); },
    .open_in_editor = "エディタで開く",
    .create_merge_request = "マージリクエストを作成",
    .no_branch = "ブランチなし",
    .not_on_any_branch_checked =
        [](std::string_view text) {
          // The commit text sits mid-sentence here, so nothing should be appended to the result in
          // the belief that it ends with the hash.
          return fmt::format("どのブランチにもいません —— コミット {} をチェックアウト中", text);
        },
    .need_you = [](size_t count) { return fmt::format("{} 件があなたを必要としています", count); },
    .awaiting_your_reply_2 =
        [](size_t count) { return fmt::format("{} 件があなたの返事待ち", count); },
    .editing_same_files =
        [](size_t count) { return fmt::format("{} 件が同じファイルを編集中", count); },
    .uncommitted_2 = [](size_t count) { return fmt::format("{} 件に未コミットの変更", count); },
    .files_also_edited_elsewhere_2 =
        [](size_t count) {
          // A full sentence, unlike the shorter wording of files_also_edited_elsewhere in this
          // table.
          return fmt::format("{} 件のファイルはほかの場所でも編集されています", count);
        },
    .push = "プッシュ…",
    .pull = "プル",
    .pull_rebase = "プル (--rebase)",
    .push_sets_upstream_for_new = "プッシュ(新しいブランチには upstream を設定)",
    .force_push_force_with_lease = "強制プッシュ (force-with-lease)",
    .create_merge_request_current_branch = "マージリクエストを作成(現在のブランチ → main)",
    .commit_stage_all = "コミット(すべてステージ)",
    .amend_last_commit = "直前のコミットを修正…",
    .rebase_current_branch = "現在のブランチをリベース…",
    .switch_branch = "ブランチを切り替え…",
    .new_branch = "新規ブランチ…",
    .new_worktree = "新規 worktree…",
    .discard_uncommitted_changes = "未コミットの変更を破棄…",
    .remove_worktree = "worktree を削除…",
    .uncommitted_3 = "未コミット",
    .clean = "クリーン",
    .more = "その他",
    .stage_all = "すべてステージ",
    .unstage_all = "すべてステージ解除",
    .discard_all = "すべて破棄",
    .refreshing = "更新中…",
    .working_tree_clean = "作業ツリーはクリーンです",
    .staged = "ステージ済み",
    .changes = "変更",
    .commit_staged = [](size_t count) { return fmt::format("ステージ済みをコミット ({})", count); },
    .collapse = "折りたたむ",
    .uncommitted_4 = "未コミット",
    .committed = "コミット済み",
    .compare = "比較",
    .more_not_shown = [](size_t count) { return fmt::format("… ほか {} 件は非表示", count); },
    .entry = "、",
    .neither_has_committed = "どちらもコミットしていません",
    .one_has_committed_one_hasnt = "一方だけがコミット済み",
    .both_have_committed = "両方ともコミット済み",
    .committed_of =
        [](size_t committed, size_t sides) {
          // The zero case speaks of the whole group, so just sides is formatted: 2 gives "2
          // つともコミットしていません".
          if (committed == 0)
            return fmt::format("{} つともコミットしていません", sides);
          // The arguments are swapped compared with English because the total comes first in
          // Japanese. Placeholders fill from left to right, so 1 committed out of 3 gives "3 つのうち
          // 1 つ"; both are size_t, so the compiler would not notice a wrong order.
          return fmt::format("{} つのうち {} つがコミット済み", sides, committed);
        },
};

// Chinese needs no plural branch either, so each count goes through one format string. Several Git
// terms, such as push, pull, rebase and worktree, stay in English within the labels.
constexpr Overview kZH{
    .worktrees = [](size_t count) { return fmt::format("{} 个 worktree", count); },
    .more_temporary_workspaces_created_by =
        [](size_t count) { return fmt::format("还有 {} 个 AI 创建的临时工作区 · 显示", count); },
    .hide_ai_temporary_workspaces = "隐藏 AI 临时工作区",
    .commits_not_pushed = [](size_t count) { return fmt::format("{} 个提交未 push", count); },
    .commits_to_pull = [](size_t count) { return fmt::format("{} 个提交待 pull", count); },
    .open_ai_terminal = "打开 AI 终端",
    .needs_you = "需要你",
    .others = "其他",
    .more_no_changes_or_merged =
        [](size_t count) { return fmt::format("▸ 还有 {} 个(没有改动或已合并)", count); },
    .hide = "▾ 收起",
    .main_worktree = "主 worktree",
    .merged = "已合并",
    .uncommitted = [](size_t count) { return fmt::format("{} 个未提交", count); },
    .also_editing =
        [](std::string_view first, size_t more, size_t files) {
          // Without this case a lone editor would be introduced as a group of one, since the
          // general wording below states a total.
          if (more == 0)
            return fmt::format("{} 也在改这 {} 个文件", first, files);
          // "等 N 个" counts the whole group including first, hence the + 1: "a" with more 2 reads
          // "a 等 3 个 worktree". English and Japanese state just the additional ones and use more
          // unchanged.
          return fmt::format("{} 等 {} 个 worktree 也在改这 {} 个文件", first, more + 1, files);
        },
    .awaiting_your_reply = "等你回复",
    .merge_conflict = "merge 冲突",
    .needs_approval = "等你批准",
    .error = "出错",
    .ai_working = "AI 在干活",
    .files_also_edited_elsewhere =
        [](size_t count) { return fmt::format("{} 个文件别处也在改", count); },
    .open_in_editor = "在编辑器中打开",
    .create_merge_request = "创建 Merge Request",
    .no_branch = "没有分支",
    .not_on_any_branch_checked =
        [](std::string_view text) {
          // The view is needed only during the call, because fmt copies its characters into the
          // returned string.
          return fmt::format("不在任何分支上 —— 检出的是提交 {}", text);
        },
    .need_you = [](size_t count) { return fmt::format("{} 个需要你", count); },
    .awaiting_your_reply_2 = [](size_t count) { return fmt::format("{} 个等你回复", count); },
    .editing_same_files = [](size_t count) { return fmt::format("{} 个在改同样的文件", count); },
    .uncommitted_2 = [](size_t count) { return fmt::format("{} 个有未提交改动", count); },
    .files_also_edited_elsewhere_2 =
        [](size_t count) { return fmt::format("有 {} 个文件在别处也被改了", count); },
    .push = "push…",
    .pull = "pull",
    .pull_rebase = "pull --rebase",
    .push_sets_upstream_for_new = "push(新分支会设置 upstream)",
    .force_push_force_with_lease = "强制推送 (force-with-lease)",
    .create_merge_request_current_branch = "创建 Merge Request(当前分支 → main)",
    .commit_stage_all = "提交(全部暂存)",
    .amend_last_commit = "amend 上次提交…",
    .rebase_current_branch = "rebase 当前分支…",
    .switch_branch = "切换分支…",
    .new_branch = "新建分支…",
    .new_worktree = "新建 worktree…",
    .discard_uncommitted_changes = "丢弃未提交改动…",
    .remove_worktree = "删除 worktree…",
    .uncommitted_3 = "未提交",
    .clean = "干净",
    .more = "更多",
    .stage_all = "全部暂存",
    .unstage_all = "全部取消暂存",
    .discard_all = "全部丢弃",
    .refreshing = "正在刷新…",
    .working_tree_clean = "工作区是干净的",
    .staged = "已暂存",
    .changes = "改动",
    .commit_staged = [](size_t count) { return fmt::format("提交已暂存 ({})", count); },
    .collapse = "收起",
    .uncommitted_4 = "未提交",
    .committed = "已提交",
    .compare = "对比",
    .more_not_shown = [](size_t count) { return fmt::format("… 还有 {} 个没显示", count); },
    .entry = "、",
    .neither_has_committed = "双方都没提交",
    .one_has_committed_one_hasnt = "一方已提交,一方没有",
    .both_have_committed = "双方都已提交",
    .committed_of =
        [](size_t committed, size_t sides) {
          // "都没" already covers the whole group, so sides is the single argument: 2 gives "2
          // 方都没提交".
          if (committed == 0)
            return fmt::format("{} 方都没提交", sides);
          // Total first, then the part, as in Japanese: 1 committed of 3 sides gives "3 方中有 1
          // 方已提交".
          return fmt::format("{} 方中有 {} 方已提交", sides, committed);
        },
};

// The source tables are constexpr and therefore complete before any dynamic initialization, so
// these copies cannot pick up a half-built table. Each copy must name the table of its own
// language; all three share one type, so a mix-up would still compile.
const Overview EN = kEN;
const Overview JA = kJA;
const Overview ZH = kZH;

} // namespace kelmo::i18n::overview
