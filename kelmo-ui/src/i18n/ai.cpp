#include "kelmo/i18n/ai.h"

#include <fmt/format.h>

namespace kelmo::i18n::ai {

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
          return count == 1 ? std::string("1 file is also being changed elsewhere")
                            : fmt::format("{} files are also being changed elsewhere", count);
        },
    .files_not_committed =
        [](size_t count) {
          return count == 1 ? std::string("1 file not committed")
                            : fmt::format("{} files not committed", count);
        },
    .new_commits_on_remote =
        [](uint32_t count) {
          return count == 1 ? std::string("1 new commit on the remote")
                            : fmt::format("{} new commits on the remote", count);
        },
    .commits_not_pushed =
        [](uint32_t count) {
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

constexpr Ai kJA{
    .couldnt_start_terminal = kEN.couldnt_start_terminal,
    .close_this_claude_session = kEN.close_this_claude_session,
    .session_will_end_transcript_is = kEN.session_will_end_transcript_is,
    .dont_ask_again = kEN.dont_ask_again,
    .close = kEN.close,
    .terminal = kEN.terminal,
    .open_another_claude_in_this = kEN.open_another_claude_in_this,
    .open_another_ai_session_in = kEN.open_another_ai_session_in,
    .choose_open_esc_cancel = kEN.choose_open_esc_cancel,
    .new_claude_code_session = kEN.new_claude_code_session,
    .new_codex_session = kEN.new_codex_session,
    .history = kEN.history,
    .restart = kEN.restart,
    .terminal_exited_code = kEN.terminal_exited_code,
    .terminal_exited = kEN.terminal_exited,
    .reopen = kEN.reopen,
    .untitled = kEN.untitled,
    .prompts = kEN.prompts,
    .prompts_2 = kEN.prompts_2,
    .today = kEN.today,
    .yesterday = kEN.yesterday,
    .previous_7_days = kEN.previous_7_days,
    .older = kEN.older,
    .loading = kEN.loading,
    .matches = kEN.matches,
    .locating = kEN.locating,
    .continue_this_session = kEN.continue_this_session,
    .history_y = kEN.history_y,
    .open = kEN.open,
    .main_worktree = kEN.main_worktree,
    .no_branch = kEN.no_branch,
    .checking_this_worktree = kEN.checking_this_worktree,
    .this_branch_has_been_merged = kEN.this_branch_has_been_merged,
    .files_are_also_being_changed = kEN.files_are_also_being_changed,
    .files_not_committed = kEN.files_not_committed,
    .new_commits_on_remote = kEN.new_commits_on_remote,
    .commits_not_pushed = kEN.commits_not_pushed,
    .no_mr_yet = kEN.no_mr_yet,
    .mr_badge = kEN.mr_badge,
    .merged_via_mr = kEN.merged_via_mr,
    .open_mr = kEN.open_mr,
    .commits_behind =
        [](uint32_t count, std::string_view branch) {
          return fmt::format("{} より {} コミット遅れています", branch, count);
        },
    .up_to_date_nothing_to = kEN.up_to_date_nothing_to,
    .delete_worktree = kEN.delete_worktree,
    .start_new_branch = kEN.start_new_branch,
    .view_changes = kEN.view_changes,
    .see_which = kEN.see_which,
    .pull = kEN.pull,
    .push = kEN.push,
    .rebased_differs_from_remote_copy = kEN.rebased_differs_from_remote_copy,
    .push_overwrite_remote = kEN.push_overwrite_remote,
    .create_mr = kEN.create_mr,
    .rebase_onto = kEN.rebase_onto,
    .commit_your_changes_first = kEN.commit_your_changes_first,
    .open_terminal = kEN.open_terminal,
    .open_file = kEN.open_file,
    .new_session = kEN.new_session,
    .history_2 = kEN.history_2,
    .show_hide_files = kEN.show_hide_files,
    .changes = kEN.changes,
    .view_only = kEN.view_only,
    .switch_to_it_view_only = kEN.switch_to_it_view_only,
    .continue_view_only = kEN.continue_view_only,
    .view_only_2 = kEN.view_only_2,
    .open_elsewhere = kEN.open_elsewhere,
    .no_conversations_in_this_repo = kEN.no_conversations_in_this_repo,
    .press_t_to_start_one = kEN.press_t_to_start_one,
    .no_results_for = kEN.no_results_for,
    .read_only = kEN.read_only,
    .back_to_current_session = kEN.back_to_current_session,
    .this_session_has_no_conversation = kEN.this_session_has_no_conversation,
    .couldnt_read_it = kEN.couldnt_read_it,
};

constexpr Ai kZH{
    .couldnt_start_terminal = kEN.couldnt_start_terminal,
    .close_this_claude_session = kEN.close_this_claude_session,
    .session_will_end_transcript_is = kEN.session_will_end_transcript_is,
    .dont_ask_again = kEN.dont_ask_again,
    .close = kEN.close,
    .terminal = kEN.terminal,
    .open_another_claude_in_this = kEN.open_another_claude_in_this,
    .open_another_ai_session_in = kEN.open_another_ai_session_in,
    .choose_open_esc_cancel = kEN.choose_open_esc_cancel,
    .new_claude_code_session = kEN.new_claude_code_session,
    .new_codex_session = kEN.new_codex_session,
    .history = kEN.history,
    .restart = kEN.restart,
    .terminal_exited_code = kEN.terminal_exited_code,
    .terminal_exited = kEN.terminal_exited,
    .reopen = kEN.reopen,
    .untitled = kEN.untitled,
    .prompts = kEN.prompts,
    .prompts_2 = kEN.prompts_2,
    .today = kEN.today,
    .yesterday = kEN.yesterday,
    .previous_7_days = kEN.previous_7_days,
    .older = kEN.older,
    .loading = kEN.loading,
    .matches = kEN.matches,
    .locating = kEN.locating,
    .continue_this_session = kEN.continue_this_session,
    .history_y = kEN.history_y,
    .open = kEN.open,
    .main_worktree = kEN.main_worktree,
    .no_branch = kEN.no_branch,
    .checking_this_worktree = kEN.checking_this_worktree,
    .this_branch_has_been_merged = kEN.this_branch_has_been_merged,
    .files_are_also_being_changed = kEN.files_are_also_being_changed,
    .files_not_committed = kEN.files_not_committed,
    .new_commits_on_remote = kEN.new_commits_on_remote,
    .commits_not_pushed = kEN.commits_not_pushed,
    .no_mr_yet = kEN.no_mr_yet,
    .mr_badge = [](std::string_view reference,
                   std::string_view state) { return fmt::format("MR {} {}", reference, state); },
    .merged_via_mr = kEN.merged_via_mr,
    .open_mr = kEN.open_mr,
    .commits_behind =
        [](uint32_t count, std::string_view branch) {
          return fmt::format("比 {} 落后 {} 个提交", branch, count);
        },
    .up_to_date_nothing_to = kEN.up_to_date_nothing_to,
    .delete_worktree = kEN.delete_worktree,
    .start_new_branch = kEN.start_new_branch,
    .view_changes = kEN.view_changes,
    .see_which = kEN.see_which,
    .pull = kEN.pull,
    .push = kEN.push,
    .rebased_differs_from_remote_copy = kEN.rebased_differs_from_remote_copy,
    .push_overwrite_remote = kEN.push_overwrite_remote,
    .create_mr = kEN.create_mr,
    .rebase_onto = kEN.rebase_onto,
    .commit_your_changes_first = kEN.commit_your_changes_first,
    .open_terminal = kEN.open_terminal,
    .open_file = kEN.open_file,
    .new_session = kEN.new_session,
    .history_2 = kEN.history_2,
    .show_hide_files = kEN.show_hide_files,
    .changes = kEN.changes,
    .view_only = kEN.view_only,
    .switch_to_it_view_only = kEN.switch_to_it_view_only,
    .continue_view_only = kEN.continue_view_only,
    .view_only_2 = kEN.view_only_2,
    .open_elsewhere = kEN.open_elsewhere,
    .no_conversations_in_this_repo = kEN.no_conversations_in_this_repo,
    .press_t_to_start_one = kEN.press_t_to_start_one,
    .no_results_for = kEN.no_results_for,
    .read_only = kEN.read_only,
    .back_to_current_session = kEN.back_to_current_session,
    .this_session_has_no_conversation = kEN.this_session_has_no_conversation,
    .couldnt_read_it = kEN.couldnt_read_it,
};

const Ai EN = kEN;
const Ai JA = kJA;
const Ai ZH = kZH;

} // namespace kelmo::i18n::ai
