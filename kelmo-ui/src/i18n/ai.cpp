/*
 * Supplies the wording for working with AI sessions in a worktree, in English, Japanese and
 * Chinese: terminals, session history, the state of the branch and the actions offered on it. Each
 * language is one constexpr table filling the same struct. Fixed text is stored directly, while
 * text with a number or name in it is a lambda that builds a new std::string on each call. The
 * English table has to come first because the Japanese one reuses one of its lambdas. At the end
 * the tables are copied into EN, JA and ZH, the names other code can refer to.
 */
#include "kelmo/i18n/ai.h"

#include <fmt/format.h>

namespace kelmo::i18n::ai {

// Designated initializers must follow the order in which Ai declares its members, so a new entry
// goes at the matching place in all three tables. An entry left out can still compile and then
// holds a default value, which for a function pointer is null. The lambdas capture nothing, so
// they convert to plain function pointers and the table can stay constexpr. The transcript notice
// sends the user to "History" by name and has to change together with the history label.
constexpr Ai kEN{
    .couldnt_start_terminal =
        [](std::string_view text) { return fmt::format("Couldn't start the terminal: {}", text); },
    .close_this_claude_session = "Close this Claude session?",
    .session_will_end_transcript_is =
        "The session will end. The transcript is kept — you can pick it up from History later.",
    .dont_ask_again = "Don't ask again",
    .close = "Close",
    .terminal = "Terminal",
    .open_another_claude_in_this = "Open another Claude in this worktree",
    .open_another_ai_session_in = "Open another AI session in this worktree",
    .choose_open_esc_cancel = "↑↓ choose · ↩ open · esc cancel",
    .new_claude_code_session = "New Claude Code session",
    .new_codex_session = "New Codex session",
    .history = "History",
    .restart = "Restart",
    .terminal_exited_code =
        [](int32_t code) { return fmt::format("Terminal exited (code {})", code); },
    .terminal_exited = "Terminal exited",
    .reopen = "Reopen",
    .untitled = "(untitled)",
    .prompts =
        [](size_t count) {
          // Zero takes the plural, as English does: 0 gives "0 prompts", 1 gives "1 prompt", 12
          // gives "12 prompts". The next entry takes two counts, so 3 and 12 give "3/12 prompts".
          return count == 1 ? std::string("1 prompt") : fmt::format("{} prompts", count);
        },
    .prompts_2 = [](size_t count,
                    size_t count2) { return fmt::format("{}/{} prompts", count, count2); },
    .today = "Today",
    .yesterday = "Yesterday",
    .previous_7_days = "Previous 7 days",
    .older = "Older",
    .loading = "Loading…",
    .matches =
        [](size_t count) {
          // For zero this returns "0 matches"; no_results_for holds the wording for an empty
          // search, and the choice between them is left to the caller.
          return count == 1 ? std::string("1 match") : fmt::format("{} matches", count);
        },
    .locating = "Locating…",
    .continue_this_session = "Continue this session",
    .history_y = "History Ctrl+Y",
    .open = "Open",
    .main_worktree = [](std::string_view text) { return fmt::format("{} · main worktree", text); },
    .no_branch = "No branch",
    .checking_this_worktree = "Checking this worktree…",
    .this_branch_has_been_merged = "This branch has been merged",
    .files_are_also_being_changed =
        [](size_t count) {
          // The whole sentence is written twice because the verb changes along with the noun: 1
          // gives "1 file is also…", 2 gives "2 files are also…". A rewording has to touch both
          // arms.
          return count == 1 ? std::string("1 file is also being changed elsewhere")
                            : fmt::format("{} files are also being changed elsewhere", count);
        },
    .files_not_committed =
        [](size_t count) {
          // Without a verb, the arms differ only in "file" and "files". A count of 0 still
          // produces a line, "0 files not committed", so a caller with nothing to report has to
          // skip the call.
          return count == 1 ? std::string("1 file not committed")
                            : fmt::format("{} files not committed", count);
        },
    .new_commits_on_remote =
        [](uint32_t count) {
          // Covers commits the remote has and the local branch lacks; commits_not_pushed is the
          // opposite direction. Both can apply at once when the two sides have diverged.
          return count == 1 ? std::string("1 new commit on the remote")
                            : fmt::format("{} new commits on the remote", count);
        },
    .commits_not_pushed =
        [](uint32_t count) {
          // Commit counts are uint32_t while file counts are size_t. A lambda converts only to a
          // function pointer with its own exact signature, so these parameter types must stay as
          // Ai declares them.
          return count == 1 ? std::string("1 commit not pushed")
                            : fmt::format("{} commits not pushed", count);
        },
    .no_mr_yet = "No MR yet",
    .mr_badge = [](std::string_view reference,
                   std::string_view state) { return fmt::format("MR {} · {}", reference, state); },
    .merged_via_mr = [](std::string_view text) { return fmt::format("Merged via MR {}", text); },
    .open_mr = "Open MR",
    .commits_behind =
        [](uint32_t count, std::string_view branch) {
          // The singular arm calls fmt too, since the branch name has to be inserted either way: 1
          // and "main" give "1 commit behind main", 3 and "main" give "3 commits behind main".
          return count == 1 ? fmt::format("1 commit behind {}", branch)
                            : fmt::format("{} commits behind {}", count, branch);
        },
    .up_to_date_nothing_to = "Up to date — nothing to do here",
    .delete_worktree = "Delete worktree",
    .start_new_branch = "Start a new branch",
    .view_changes = "View changes",
    .see_which = "See which",
    .pull = "Pull",
    .push = "Push",
    .rebased_differs_from_remote_copy = "Rebased: differs from the remote copy of this branch",
    .push_overwrite_remote = "Push (overwrite remote)",
    .create_mr = "Create MR",
    .rebase_onto = [](std::string_view text) { return fmt::format("Rebase onto {}", text); },
    .commit_your_changes_first = "Commit your changes first",
    .open_terminal = "Open terminal",
    .open_file = "Open a file",
    .new_session = "New session",
    .history_2 = "History",
    .show_hide_files = "Show / hide files",
    .changes = "Changes",
    .view_only = "↩ View only",
    .switch_to_it_view_only = "↩ Switch to it · Ctrl+↩ View only",
    .continue_view_only = "↩ Continue · Ctrl+↩ View only",
    .view_only_2 = "View only",
    .open_elsewhere = "Open elsewhere",
    .no_conversations_in_this_repo = "No conversations in this repo yet",
    .press_t_to_start_one = "Press Ctrl+T to start one",
    .no_results_for =
        [](std::string_view text) { return fmt::format("No results for \"{0}\"", text); },
    .read_only = "Read-only",
    .back_to_current_session = "Back to current session",
    .this_session_has_no_conversation = "This session has no conversation to show",
    .couldnt_read_it =
        [](std::string_view text) { return fmt::format("Couldn't read it: {}", text); },
};

// Japanese nouns don't change with number, so the counting entries here have no separate case for
// 1. mr_badge takes over the English function pointer at compile time, which works because kEN is
// constexpr and defined above; an edit to the English badge therefore changes the Japanese one as
// well.
constexpr Ai kJA{
    .couldnt_start_terminal =
        [](std::string_view text) {
          // The reason is passed as an argument and not as the format string, so braces inside an
          // error message are printed as they stand.
          return fmt::format("ターミナルを起動できませんでした:{}", text);
        },
    .close_this_claude_session = "この Claude セッションを閉じますか?",
    .session_will_end_transcript_is =
        "セッションは終了します。会話記録は残るので、あとで「履歴」から続きを始められます。",
    .dont_ask_again = "今後は確認しない",
    .close = "閉じる",
    .terminal = "ターミナル",
    .open_another_claude_in_this = "この worktree でもう 1 つ Claude を開く",
    .open_another_ai_session_in = "この worktree でもう 1 つ AI セッションを開く",
    .choose_open_esc_cancel = "↑↓ 選択 · ↩ 開く · esc キャンセル",
    .new_claude_code_session = "新しい Claude Code セッション",
    .new_codex_session = "新しい Codex セッション",
    .history = "履歴",
    .restart = "再起動",
    .terminal_exited_code =
        [](int32_t code) { return fmt::format("ターミナルが終了しました(コード {})", code); },
    .terminal_exited = "ターミナルが終了しました",
    .reopen = "開き直す",
    .untitled = "(無題)",
    .prompts = [](size_t count) { return fmt::format("{} 件のプロンプト", count); },
    .prompts_2 = [](size_t count,
                    size_t count2) { return fmt::format("{}/{} 件のプロンプト", count, count2); },
    .today = "今日",
    .yesterday = "昨日",
    .previous_7_days = "過去 7 日間",
    .older = "それ以前",
    .loading = "読み込み中…",
    .matches = [](size_t count) { return fmt::format("{} 件一致", count); },
    .locating = "位置を探しています…",
    .continue_this_session = "このセッションを続ける",
    .history_y = "履歴 Ctrl+Y",
    .open = "開く",
    .main_worktree =
        [](std::string_view text) { return fmt::format("{} · メインの worktree", text); },
    .no_branch = "ブランチなし",
    .checking_this_worktree = "この worktree を確認中…",
    .this_branch_has_been_merged = "このブランチはマージ済みです",
    .files_are_also_being_changed =
        [](size_t count) {
          return fmt::format("{} 件のファイルがほかの場所でも変更されています", count);
        },
    .files_not_committed =
        [](size_t count) { return fmt::format("{} 件のファイルが未コミット", count); },
    .new_commits_on_remote =
        [](uint32_t count) { return fmt::format("リモートに新しいコミットが {} 件", count); },
    .commits_not_pushed =
        [](uint32_t count) { return fmt::format("未プッシュのコミット {} 件", count); },
    .no_mr_yet = "MR はまだありません",
    .mr_badge = kEN.mr_badge,
    .merged_via_mr = [](std::string_view text) { return fmt::format("MR {} でマージ済み", text); },
    .open_mr = "MR を開く",
    .commits_behind =
        [](uint32_t count, std::string_view branch) {
          // The arguments are swapped against the signature because Japanese names the branch
          // before the distance: 3 and "main" give "main より 3 コミット遅れています". Since fmt fills each {}
          // in argument order, putting them back in signature order would compile and print the
          // number where the branch belongs.
          return fmt::format("{} より {} コミット遅れています", branch, count);
        },
    .up_to_date_nothing_to = "最新です —— ここですることはありません",
    .delete_worktree = "worktree を削除",
    .start_new_branch = "新しいブランチを始める",
    .view_changes = "変更を見る",
    .see_which = "どれか見る",
    .pull = "プル",
    .push = "プッシュ",
    .rebased_differs_from_remote_copy = "リベース済み:このブランチのリモートのコピーと異なります",
    .push_overwrite_remote = "プッシュ(リモートを上書き)",
    .create_mr = "MR を作成",
    .rebase_onto = [](std::string_view text) { return fmt::format("{} にリベース", text); },
    .commit_your_changes_first = "先に変更をコミットしてください",
    .open_terminal = "ターミナルを開く",
    .open_file = "ファイルを開く",
    .new_session = "新しいセッション",
    .history_2 = "履歴",
    .show_hide_files = "ファイルを表示 / 非表示",
    .changes = "変更",
    .view_only = "↩ 表示のみ",
    .switch_to_it_view_only = "↩ そこへ切り替え · Ctrl+↩ 表示のみ",
    .continue_view_only = "↩ 続ける · Ctrl+↩ 表示のみ",
    .view_only_2 = "表示のみ",
    .open_elsewhere = "ほかの場所で開いています",
    .no_conversations_in_this_repo = "このリポジトリにはまだ会話がありません",
    .press_t_to_start_one = "Ctrl+T で始めましょう",
    .no_results_for =
        [](std::string_view text) { return fmt::format("「{0}」の結果はありません", text); },
    .read_only = "読み取り専用",
    .back_to_current_session = "現在のセッションに戻る",
    .this_session_has_no_conversation = "このセッションには表示できる会話がありません",
    .couldnt_read_it =
        [](std::string_view text) { return fmt::format("読み取れませんでした:{}", text); },
};

// mr_badge has its own lambda here, with a space where the other two languages put a middle dot:
// "!12" and "open" give "MR !12 open". The state is inserted as passed, so a translated state has
// to come from the caller. The pull and push labels keep the Git command words.
constexpr Ai kZH{
    .couldnt_start_terminal =
        [](std::string_view text) { return fmt::format("无法启动终端:{}", text); },
    .close_this_claude_session = "关闭这个 Claude 会话?",
    .session_will_end_transcript_is = "会话会结束。对话记录会保留,之后可以在「历史」里接着做。",
    .dont_ask_again = "不再询问",
    .close = "关闭",
    .terminal = "终端",
    .open_another_claude_in_this = "在这个 worktree 里再开一个 Claude",
    .open_another_ai_session_in = "在这个 worktree 里再开一个 AI 会话",
    .choose_open_esc_cancel = "↑↓ 选择 · ↩ 打开 · esc 取消",
    .new_claude_code_session = "新的 Claude Code 会话",
    .new_codex_session = "新的 Codex 会话",
    .history = "历史",
    .restart = "重启",
    .terminal_exited_code = [](int32_t code) { return fmt::format("终端已退出(代码 {})", code); },
    .terminal_exited = "终端已退出",
    .reopen = "重新打开",
    .untitled = "(无标题)",
    .prompts = [](size_t count) { return fmt::format("{} 条提问", count); },
    .prompts_2 = [](size_t count,
                    size_t count2) { return fmt::format("{}/{} 条提问", count, count2); },
    .today = "今天",
    .yesterday = "昨天",
    .previous_7_days = "过去 7 天",
    .older = "更早",
    .loading = "正在加载…",
    .matches = [](size_t count) { return fmt::format("{} 处匹配", count); },
    .locating = "正在定位…",
    .continue_this_session = "继续这个会话",
    .history_y = "历史 Ctrl+Y",
    .open = "打开",
    .main_worktree = [](std::string_view text) { return fmt::format("{} · 主 worktree", text); },
    .no_branch = "没有分支",
    .checking_this_worktree = "正在检查这个 worktree…",
    .this_branch_has_been_merged = "这个分支已经合并了",
    .files_are_also_being_changed =
        [](size_t count) { return fmt::format("{} 个文件在别处也在被改", count); },
    .files_not_committed = [](size_t count) { return fmt::format("{} 个文件未提交", count); },
    .new_commits_on_remote =
        [](uint32_t count) { return fmt::format("远程有 {} 个新提交", count); },
    .commits_not_pushed = [](uint32_t count) { return fmt::format("{} 个提交未 push", count); },
    .no_mr_yet = "还没有 MR",
    .mr_badge = [](std::string_view reference,
                   std::string_view state) { return fmt::format("MR {} {}", reference, state); },
    .merged_via_mr = [](std::string_view text) { return fmt::format("已通过 MR {} 合并", text); },
    .open_mr = "打开 MR",
    .commits_behind =
        [](uint32_t count, std::string_view branch) {
          // Branch first, then count: 3 and "main" give "比 main 落后 3 个提交". The parameters still
          // come as count, then branch, so the same call works with whichever table is selected.
          return fmt::format("比 {} 落后 {} 个提交", branch, count);
        },
    .up_to_date_nothing_to = "已是最新 —— 这里没什么要做的",
    .delete_worktree = "删除 worktree",
    .start_new_branch = "开一个新分支",
    .view_changes = "查看改动",
    .see_which = "看看是哪些",
    .pull = "pull",
    .push = "push",
    .rebased_differs_from_remote_copy = "已 rebase:和这个分支的远程副本不一致",
    .push_overwrite_remote = "push(覆盖远程)",
    .create_mr = "创建 MR",
    .rebase_onto = [](std::string_view text) { return fmt::format("rebase 到 {}", text); },
    .commit_your_changes_first = "请先提交你的改动",
    .open_terminal = "打开终端",
    .open_file = "打开文件",
    .new_session = "新会话",
    .history_2 = "历史",
    .show_hide_files = "显示 / 隐藏文件",
    .changes = "改动",
    .view_only = "↩ 只查看",
    .switch_to_it_view_only = "↩ 切换过去 · Ctrl+↩ 只查看",
    .continue_view_only = "↩ 继续 · Ctrl+↩ 只查看",
    .view_only_2 = "只查看",
    .open_elsewhere = "在别处打开着",
    .no_conversations_in_this_repo = "这个仓库里还没有对话",
    .press_t_to_start_one = "按 Ctrl+T 开始一个",
    .no_results_for = [](std::string_view text) { return fmt::format("没有找到「{0}」", text); },
    .read_only = "只读",
    .back_to_current_session = "返回当前会话",
    .this_session_has_no_conversation = "这个会话没有可显示的对话",
    .couldnt_read_it = [](std::string_view text) { return fmt::format("读取失败:{}", text); },
};

// Copying a constexpr table is constant initialization, so these objects hold their values before
// any dynamic initializer runs. A namespace-scope const has internal linkage unless an earlier
// declaration says extern, so using them from other files depends on the header declaring them
// that way.
const Ai EN = kEN;
const Ai JA = kJA;
// A further language needs a complete table and a copy like this one; nothing here falls back to
// English for an entry that was left out.
const Ai ZH = kZH;

} // namespace kelmo::i18n::ai
