#include "kelmo/i18n/status.h"

#include "kelmo/i18n/common.h"

#include <fmt/format.h>

namespace kelmo::i18n::status {

constexpr Status kEN{
    .updated = [](std::string_view text) { return fmt::format("Updated {}", text); },
    .abort = "Abort",
    .resolved_continue = "Resolved, continue",
    .resolve_in_editor = "Resolve in editor",
    .continue_ = "Continue",
    .show_files_changes_b = "Show files & changes Ctrl+Alt+B",
    .hide_files_changes_b = "Hide files & changes Ctrl+Alt+B",
    .uncommitted_changes = "Uncommitted changes",
    .no_changes = "No changes",
    .agents_elsewhere =
        [](std::string_view place, size_t agents) {
          return fmt::format("{1} AI open in {0}", place, agents);
        },
    .another_kelmo_window = "another kelmo window",
    .another_terminal = "another terminal",
    .no_question_yet = "(no question yet)",
    .pid = [](uint32_t count) { return fmt::format("PID {}", count); },
    .view_conversation = "View conversation",
    .welcome_to_kelmo = "Welcome to kelmo",
    .open_several_worktrees_of_one =
        "Open several worktrees of one repo and run a Claude Code in each — kelmo keeps them "
        "working side by side without stepping on each other.",
    .see_who_needs_you_at = "See who needs you, at a glance",
    .every_worktree_in_sidebar_shows =
        "Every worktree in the sidebar shows a live status: a spinner means working, a bell means "
        "it's waiting for your approval.",
    .no_more_collisions = "No more collisions",
    .when_two_agents_in_same =
        "When two agents in the same worktree are about to edit the same file, they check in and "
        "agree who goes first. If different worktrees touch the same file, the sidebar flags it.",
    .undo_any_turn = "Undo any turn",
    .ai_turns_in_changes_panel = "“AI turns” in the Changes panel records every turn — what was "
                                 "asked, which files changed. Put files back to how any earlier "
                                 "turn left them, and find past conversations with Ctrl+Y.",
    .every_project_on_one_map = "Every project on one map",
    .inbox_shows_who_needs_you = "The Inbox shows who needs you across all your projects, with a "
                                 "map of how they connect. One AI can ask another for help — it "
                                 "answers in the background, so its own work keeps going.",
    .last_step_connect_claude_code = "Last step: connect Claude Code",
    .connecting_lets_kelmo_see_what =
        "Connecting lets kelmo see what each session is doing and when it's waiting for you — "
        "that's what fills everything above — and notify you when an AI stops for you (you'll be "
        "asked once). It only adds a few entries of its own to Claude Code's settings; disconnect "
        "any time.",
    .skip = "Skip",
    .back = "Back",
    .next = "Next",
    .get_started = "Get started",
    .connect_and_start = "Connect and start",
    .later = "Later",
};

constexpr Status kJA{
    .updated = kEN.updated,
    .abort = kEN.abort,
    .resolved_continue = kEN.resolved_continue,
    .resolve_in_editor = kEN.resolve_in_editor,
    .continue_ = kEN.continue_,
    .show_files_changes_b = kEN.show_files_changes_b,
    .hide_files_changes_b = kEN.hide_files_changes_b,
    .uncommitted_changes = kEN.uncommitted_changes,
    .no_changes = kEN.no_changes,
    .agents_elsewhere =
        [](std::string_view place, size_t agents) {
          return fmt::format("{}で AI が {} 件開いています", zh_name(place), agents);
        },
    .another_kelmo_window = kEN.another_kelmo_window,
    .another_terminal = kEN.another_terminal,
    .no_question_yet = kEN.no_question_yet,
    .pid = kEN.pid,
    .view_conversation = kEN.view_conversation,
    .welcome_to_kelmo = kEN.welcome_to_kelmo,
    .open_several_worktrees_of_one = kEN.open_several_worktrees_of_one,
    .see_who_needs_you_at = kEN.see_who_needs_you_at,
    .every_worktree_in_sidebar_shows = kEN.every_worktree_in_sidebar_shows,
    .no_more_collisions = kEN.no_more_collisions,
    .when_two_agents_in_same = kEN.when_two_agents_in_same,
    .undo_any_turn = kEN.undo_any_turn,
    .ai_turns_in_changes_panel = kEN.ai_turns_in_changes_panel,
    .every_project_on_one_map = kEN.every_project_on_one_map,
    .inbox_shows_who_needs_you = kEN.inbox_shows_who_needs_you,
    .last_step_connect_claude_code = kEN.last_step_connect_claude_code,
    .connecting_lets_kelmo_see_what = kEN.connecting_lets_kelmo_see_what,
    .skip = kEN.skip,
    .back = kEN.back,
    .next = kEN.next,
    .get_started = kEN.get_started,
    .connect_and_start = kEN.connect_and_start,
    .later = kEN.later,
};

constexpr Status kZH{
    .updated = kEN.updated,
    .abort = kEN.abort,
    .resolved_continue = kEN.resolved_continue,
    .resolve_in_editor = kEN.resolve_in_editor,
    .continue_ = kEN.continue_,
    .show_files_changes_b = kEN.show_files_changes_b,
    .hide_files_changes_b = kEN.hide_files_changes_b,
    .uncommitted_changes = kEN.uncommitted_changes,
    .no_changes = kEN.no_changes,
    .agents_elsewhere =
        [](std::string_view place, size_t agents) {
          return fmt::format("{}里开着 {} 个 AI", zh_name(place), agents);
        },
    .another_kelmo_window = kEN.another_kelmo_window,
    .another_terminal = kEN.another_terminal,
    .no_question_yet = kEN.no_question_yet,
    .pid = kEN.pid,
    .view_conversation = kEN.view_conversation,
    .welcome_to_kelmo = kEN.welcome_to_kelmo,
    .open_several_worktrees_of_one = kEN.open_several_worktrees_of_one,
    .see_who_needs_you_at = kEN.see_who_needs_you_at,
    .every_worktree_in_sidebar_shows = kEN.every_worktree_in_sidebar_shows,
    .no_more_collisions = kEN.no_more_collisions,
    .when_two_agents_in_same = kEN.when_two_agents_in_same,
    .undo_any_turn = kEN.undo_any_turn,
    .ai_turns_in_changes_panel = kEN.ai_turns_in_changes_panel,
    .every_project_on_one_map = kEN.every_project_on_one_map,
    .inbox_shows_who_needs_you = kEN.inbox_shows_who_needs_you,
    .last_step_connect_claude_code = kEN.last_step_connect_claude_code,
    .connecting_lets_kelmo_see_what = kEN.connecting_lets_kelmo_see_what,
    .skip = kEN.skip,
    .back = kEN.back,
    .next = kEN.next,
    .get_started = kEN.get_started,
    .connect_and_start = kEN.connect_and_start,
    .later = kEN.later,
};

const Status EN = kEN;
const Status JA = kJA;
const Status ZH = kZH;

} // namespace kelmo::i18n::status
