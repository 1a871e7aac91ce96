#include "kelmo/i18n/common.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

namespace kelmo::i18n::common {

constexpr Common kEN{
    .cancel = "Cancel",
    .just_now = "just now",
    .minutes_ago = [](int64_t minutes) { return fmt::format("{}m ago", minutes); },
    .hours_ago = [](int64_t hours) { return fmt::format("{}h ago", hours); },
    .days_ago = [](int64_t days) { return fmt::format("{}d ago", days); },
    .workbench = "Workbench",
    .history = "History",
    .compare = "Compare",
    .ai_changes = "AI changes",
    .ai = "AI",
    .current_worktree = "Current Worktree",
    .workbench_moved_notice =
        "The Workbench now lives in the sidebar and each worktree's start page. Uncommitted "
        "changes and AI edits are under Changes on the right (Ctrl+Shift+G).",
    .inbox = "Inbox",
    .history_menu = "History",
    .changes_view = [](std::string_view view) { return fmt::format("Changes › {}", view); },
    .back_to = [](std::string_view place) { return fmt::format("← Back to {}", place); },
    .simpler_navigation = "Simpler navigation",
    .navigation_notice = "Graph, Diff and Timeline now live under Changes; Network is now Inbox. "
                         "Ctrl+1–Ctrl+4 follow the sidebar order.",
    .ai_thinking = "AI · thinking",
    .ai_running_tool = "AI · running a tool",
    .ai_waiting_for_you = "AI · waiting for you",
    .ai_last_turn_failed = "AI · last turn failed",
    .ai_open_idle = "AI · open, idle",
    .terminal_open_claude_not_running = "Terminal open (Claude not running)",
    .not_merged = "Not merged",
    .merged = "Merged",
    .closed = "Closed",
    .click_to_open_in_browser = "Click to open in the browser",
    .uncommitted_summary =
        [](size_t files, size_t added, std::string_view lines) {
          std::string out = files == 1 ? std::string("1 uncommitted file")
                                       : fmt::format("{} uncommitted files", files);
          if (added)
            out += fmt::format(" ({} new)", added);
          if (!lines.empty())
            out += fmt::format(" · {} lines", lines);
          return out;
        },
    .file_count =
        [](size_t count) {
          return count == 1 ? std::string("1 file") : fmt::format("{} files", count);
        },
    .conflict_summary =
        [](std::string_view op, size_t count) {
          return count == 1 ? fmt::format("{} conflict: 1 file — resolve it in your editor", op)
                            : fmt::format("{} conflict: {} files — resolve them in your editor", op,
                                          count);
        },
    .conflicts_resolved =
        [](std::string_view op) {
          return fmt::format("{} in progress: conflicts resolved, ready to continue", op);
        },
};

constexpr Common kJA{
    .cancel = kEN.cancel,
    .just_now = kEN.just_now,
    .minutes_ago = [](int64_t minutes) { return fmt::format("{} 分前", minutes); },
    .hours_ago = [](int64_t hours) { return fmt::format("{} 時間前", hours); },
    .days_ago = [](int64_t days) { return fmt::format("{} 日前", days); },
    .workbench = kEN.workbench,
    .history = kEN.history,
    .compare = kEN.compare,
    .ai_changes = kEN.ai_changes,
    .ai = kEN.ai,
    .current_worktree = kEN.current_worktree,
    .workbench_moved_notice = kEN.workbench_moved_notice,
    .inbox = kEN.inbox,
    .history_menu = kEN.history_menu,
    .changes_view = kEN.changes_view,
    .back_to = kEN.back_to,
    .simpler_navigation = kEN.simpler_navigation,
    .navigation_notice = kEN.navigation_notice,
    .ai_thinking = kEN.ai_thinking,
    .ai_running_tool = kEN.ai_running_tool,
    .ai_waiting_for_you = kEN.ai_waiting_for_you,
    .ai_last_turn_failed = kEN.ai_last_turn_failed,
    .ai_open_idle = kEN.ai_open_idle,
    .terminal_open_claude_not_running = kEN.terminal_open_claude_not_running,
    .not_merged = kEN.not_merged,
    .merged = kEN.merged,
    .closed = kEN.closed,
    .click_to_open_in_browser = kEN.click_to_open_in_browser,
    .uncommitted_summary = kEN.uncommitted_summary,
    .file_count = kEN.file_count,
    .conflict_summary = kEN.conflict_summary,
    .conflicts_resolved = kEN.conflicts_resolved,
};

constexpr Common kZH{
    .cancel = kEN.cancel,
    .just_now = kEN.just_now,
    .minutes_ago = [](int64_t minutes) { return fmt::format("{} 分钟前", minutes); },
    .hours_ago = [](int64_t hours) { return fmt::format("{} 小时前", hours); },
    .days_ago = [](int64_t days) { return fmt::format("{} 天前", days); },
    .workbench = kEN.workbench,
    .history = kEN.history,
    .compare = kEN.compare,
    .ai_changes = kEN.ai_changes,
    .ai = kEN.ai,
    .current_worktree = kEN.current_worktree,
    .workbench_moved_notice = kEN.workbench_moved_notice,
    .inbox = kEN.inbox,
    .history_menu = kEN.history_menu,
    .changes_view = kEN.changes_view,
    .back_to = kEN.back_to,
    .simpler_navigation = kEN.simpler_navigation,
    .navigation_notice = kEN.navigation_notice,
    .ai_thinking = kEN.ai_thinking,
    .ai_running_tool = kEN.ai_running_tool,
    .ai_waiting_for_you = kEN.ai_waiting_for_you,
    .ai_last_turn_failed = kEN.ai_last_turn_failed,
    .ai_open_idle = kEN.ai_open_idle,
    .terminal_open_claude_not_running = kEN.terminal_open_claude_not_running,
    .not_merged = kEN.not_merged,
    .merged = kEN.merged,
    .closed = kEN.closed,
    .click_to_open_in_browser = kEN.click_to_open_in_browser,
    .uncommitted_summary = kEN.uncommitted_summary,
    .file_count = kEN.file_count,
    .conflict_summary = kEN.conflict_summary,
    .conflicts_resolved = kEN.conflicts_resolved,
};

std::string Common::relative_time(int64_t then) const {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const int64_t age = std::max<int64_t>(0, since_epoch.count()) - then;
  if (age < 60)
    return std::string(just_now);
  if (age < 3600)
    return minutes_ago(age / 60);
  if (age < 86400)
    return hours_ago(age / 3600);
  return days_ago(age / 86400);
}

const Common EN = kEN;
const Common JA = kJA;
const Common ZH = kZH;

} // namespace kelmo::i18n::common

namespace kelmo::i18n {

std::string zh_name(std::string_view name) {
  std::string out(name);
  if (!name.empty()) {
    const char last = name.back();
    if ((last >= '0' && last <= '9') || (last >= 'a' && last <= 'z') ||
        (last >= 'A' && last <= 'Z'))
      out += ' ';
  }
  return out;
}

} // namespace kelmo::i18n
