#include "kelmo/i18n/timeline.h"

#include <fmt/format.h>

namespace kelmo::i18n::timeline {

constexpr Timeline kEN{
    .no_snapshots_yet =
        [](std::string_view text) { return fmt::format("{}: no snapshots yet", text); },
    .recorded_automatically_by_claude_hook =
        "Recorded automatically by the Claude hook when files change (up to 5 rounds)",
    .run_kelmo_install_claude_to = "Run `kelmo install-claude` to enable it everywhere",
    .no_description = "(no description)",
    .rounds = [](std::string_view text) { return fmt::format("{} · rounds:", text); },
    .current = "Current",
    .current_working_tree = "Current working tree",
    .live_working_tree_vs_round =
        [](size_t count) {
          return fmt::format(
              "Live working tree vs. round {} — no changes means it matches that round", count);
        },
    .round = [](size_t count) { return fmt::format("Round {}", count); },
    .first_round_baseline_nothing_earlier = "First round (baseline, nothing earlier to compare)",
    .changes_since_round =
        [](size_t count) { return fmt::format("Changes since round {}", count); },
    .roll_back_to_this_round = "Roll back to this round",
    .back_to_agent_timeline = "Back to agent timeline",
    .back_to_session = "Back to the session",
    .legacy_snapshots_recorded_by_kelmo =
        "Legacy snapshots · recorded by `kelmo snapshot`, no longer added",
    .legacy_snapshots = "Legacy snapshots",
    .loading = "Loading…",
    .nothing_recorded_yet =
        [](std::string_view text) { return fmt::format("{}: nothing recorded yet", text); },
    .every_time_ai_finishes_turn = "Every time an AI finishes a turn in this worktree, kelmo "
                                   "records the prompt, the reply and which files changed",
    .each_turns_changes_are_saved = "Each turn's changes are saved for 30 days (your branches and "
                                    "index are untouched) so you can roll back",
    .connect_claude_code_and_every =
        "Connect Claude Code and every turn the AI finishes shows up here",
    .what_changed_and_what_was = "What changed and what was said are kept — if something breaks, "
                                 "roll back to any turn in one click",
    .no_prompt_text = "(no prompt text)",
    .no_files_changed = "· no files changed",
    .ai_turns = "AI turns",
    .turn_files =
        [](size_t count, std::string_view first) {
          return count == 1 ? fmt::format("1 file · {}", first)
                            : fmt::format("{} files · {} and more", count, first);
        },
    .show_quiet_turns =
        [](size_t count) {
          return count == 1 ? std::string("Show 1 turn without file changes")
                            : fmt::format("Show {} turns without file changes", count);
        },
    .hide_turns_without_file_changes = "Hide turns without file changes",
    .claude_hasnt_changed_any_files = "Claude hasn't changed any files here yet",
    .background_task_finished =
        [](std::string_view task) {
          return task.empty() ? std::string("Background task finished")
                              : fmt::format("Background task finished: {}", task);
        },
    .click_again_to_restore = "Click again to restore",
    .show_all = "Show all",
    .show_less = "Show less",
    .restore_to_this_turn = "Restore to this turn",
    .restore_turn_explained =
        [](size_t count) {
          return fmt::format("Puts the {} file(s) this turn touched back to how they were when it "
                             "ended. Other files, the index and branches are untouched",
                             count);
        },
    .this_turn_didnt_change_any = "This turn didn't change any files",
    .files_changed =
        [](uint32_t count) {
          return count == 1 ? std::string("1 file changed")
                            : fmt::format("{} files changed", count);
        },
    .labeled_files =
        [](std::string_view label, uint32_t count) {
          return count == 1 ? fmt::format("{}  ·  1 file", label)
                            : fmt::format("{}  ·  {} files", label, count);
        },
};

constexpr Timeline kJA{
    .no_snapshots_yet = kEN.no_snapshots_yet,
    .recorded_automatically_by_claude_hook = kEN.recorded_automatically_by_claude_hook,
    .run_kelmo_install_claude_to = kEN.run_kelmo_install_claude_to,
    .no_description = kEN.no_description,
    .rounds = kEN.rounds,
    .current = kEN.current,
    .current_working_tree = kEN.current_working_tree,
    .live_working_tree_vs_round = kEN.live_working_tree_vs_round,
    .round = kEN.round,
    .first_round_baseline_nothing_earlier = kEN.first_round_baseline_nothing_earlier,
    .changes_since_round = kEN.changes_since_round,
    .roll_back_to_this_round = kEN.roll_back_to_this_round,
    .back_to_agent_timeline = kEN.back_to_agent_timeline,
    .back_to_session = kEN.back_to_session,
    .legacy_snapshots_recorded_by_kelmo = kEN.legacy_snapshots_recorded_by_kelmo,
    .legacy_snapshots = kEN.legacy_snapshots,
    .loading = kEN.loading,
    .nothing_recorded_yet = kEN.nothing_recorded_yet,
    .every_time_ai_finishes_turn = kEN.every_time_ai_finishes_turn,
    .each_turns_changes_are_saved = kEN.each_turns_changes_are_saved,
    .connect_claude_code_and_every = kEN.connect_claude_code_and_every,
    .what_changed_and_what_was = kEN.what_changed_and_what_was,
    .no_prompt_text = kEN.no_prompt_text,
    .no_files_changed = kEN.no_files_changed,
    .ai_turns = kEN.ai_turns,
    .turn_files = kEN.turn_files,
    .show_quiet_turns = kEN.show_quiet_turns,
    .hide_turns_without_file_changes = kEN.hide_turns_without_file_changes,
    .claude_hasnt_changed_any_files = kEN.claude_hasnt_changed_any_files,
    .background_task_finished =
        [](std::string_view task) {
          return task.empty() ? std::string("バックグラウンドタスク完了")
                              : fmt::format("バックグラウンドタスク完了:{}", task);
        },
    .click_again_to_restore = kEN.click_again_to_restore,
    .show_all = kEN.show_all,
    .show_less = kEN.show_less,
    .restore_to_this_turn = kEN.restore_to_this_turn,
    .restore_turn_explained = kEN.restore_turn_explained,
    .this_turn_didnt_change_any = kEN.this_turn_didnt_change_any,
    .files_changed = [](uint32_t count) { return fmt::format("{} 個のファイルを変更", count); },
    .labeled_files = [](std::string_view label,
                        uint32_t count) { return fmt::format("{}  ·  {} ファイル", label, count); },
};

constexpr Timeline kZH{
    .no_snapshots_yet = kEN.no_snapshots_yet,
    .recorded_automatically_by_claude_hook = kEN.recorded_automatically_by_claude_hook,
    .run_kelmo_install_claude_to = kEN.run_kelmo_install_claude_to,
    .no_description = kEN.no_description,
    .rounds = kEN.rounds,
    .current = kEN.current,
    .current_working_tree = kEN.current_working_tree,
    .live_working_tree_vs_round = kEN.live_working_tree_vs_round,
    .round = kEN.round,
    .first_round_baseline_nothing_earlier = kEN.first_round_baseline_nothing_earlier,
    .changes_since_round = kEN.changes_since_round,
    .roll_back_to_this_round = kEN.roll_back_to_this_round,
    .back_to_agent_timeline = kEN.back_to_agent_timeline,
    .back_to_session = kEN.back_to_session,
    .legacy_snapshots_recorded_by_kelmo = kEN.legacy_snapshots_recorded_by_kelmo,
    .legacy_snapshots = kEN.legacy_snapshots,
    .loading = kEN.loading,
    .nothing_recorded_yet = kEN.nothing_recorded_yet,
    .every_time_ai_finishes_turn = kEN.every_time_ai_finishes_turn,
    .each_turns_changes_are_saved = kEN.each_turns_changes_are_saved,
    .connect_claude_code_and_every = kEN.connect_claude_code_and_every,
    .what_changed_and_what_was = kEN.what_changed_and_what_was,
    .no_prompt_text = kEN.no_prompt_text,
    .no_files_changed = kEN.no_files_changed,
    .ai_turns = kEN.ai_turns,
    .turn_files = kEN.turn_files,
    .show_quiet_turns = kEN.show_quiet_turns,
    .hide_turns_without_file_changes = kEN.hide_turns_without_file_changes,
    .claude_hasnt_changed_any_files = kEN.claude_hasnt_changed_any_files,
    .background_task_finished =
        [](std::string_view task) {
          return task.empty() ? std::string("后台任务结束") : fmt::format("后台任务结束:{}", task);
        },
    .click_again_to_restore = kEN.click_again_to_restore,
    .show_all = kEN.show_all,
    .show_less = kEN.show_less,
    .restore_to_this_turn = kEN.restore_to_this_turn,
    .restore_turn_explained = kEN.restore_turn_explained,
    .this_turn_didnt_change_any = kEN.this_turn_didnt_change_any,
    .files_changed = [](uint32_t count) { return fmt::format("{} 个文件有改动", count); },
    .labeled_files = [](std::string_view label,
                        uint32_t count) { return fmt::format("{}  ·  {} 个文件", label, count); },
};

const Timeline EN = kEN;
const Timeline JA = kJA;
const Timeline ZH = kZH;

} // namespace kelmo::i18n::timeline
