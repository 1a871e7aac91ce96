// Texts shared across the main window: navigation, agent status tooltips, merge-request
// badges, uncommitted and conflict summaries, and ages ("5m ago").
#pragma once

#include "kelmo/i18n/entry.h"

namespace kelmo::i18n::common {

// The entries in table order: TEXT(name) or FN(name, (parameters)).
#define KELMO_I18N_COMMON(TEXT, FN)                                                                \
  TEXT(cancel)                                                                                     \
  TEXT(just_now)                                                                                   \
  FN(minutes_ago, (int64_t minutes))                                                               \
  FN(hours_ago, (int64_t hours))                                                                   \
  FN(days_ago, (int64_t days))                                                                     \
  TEXT(workbench)                                                                                  \
  TEXT(history)                                                                                    \
  TEXT(compare)                                                                                    \
  TEXT(ai_changes)                                                                                 \
  TEXT(ai)                                                                                         \
  TEXT(current_worktree)                                                                           \
  TEXT(workbench_moved_notice)                                                                     \
  TEXT(inbox)                                                                                      \
  TEXT(history_menu)                                                                               \
  FN(changes_view, (std::string_view view))                                                        \
  FN(back_to, (std::string_view place))                                                            \
  TEXT(simpler_navigation)                                                                         \
  TEXT(navigation_notice)                                                                          \
  TEXT(ai_thinking)                                                                                \
  TEXT(ai_running_tool)                                                                            \
  TEXT(ai_waiting_for_you)                                                                         \
  TEXT(ai_last_turn_failed)                                                                        \
  TEXT(ai_open_idle)                                                                               \
  TEXT(terminal_open_claude_not_running)                                                           \
  TEXT(not_merged)                                                                                 \
  TEXT(merged)                                                                                     \
  TEXT(closed)                                                                                     \
  TEXT(click_to_open_in_browser)                                                                   \
  FN(uncommitted_summary, (size_t files, size_t added, std::string_view lines))                    \
  FN(file_count, (size_t count))                                                                   \
  FN(conflict_summary, (std::string_view op, size_t count))                                        \
  FN(conflicts_resolved, (std::string_view op))

struct Common {
  KELMO_I18N_COMMON(KELMO_I18N_TEXT_FIELD, KELMO_I18N_FN_FIELD)

  // The age of the moment `then` (seconds since the epoch): "just now" under a minute (and for
  // a moment ahead), then whole minutes, hours or days.
  std::string relative_time(int64_t then) const;
};

using Area = Common;
inline constexpr std::array kEntries{KELMO_I18N_COMMON(KELMO_I18N_TEXT_ENTRY, KELMO_I18N_FN_ENTRY)};

extern const Common EN;
extern const Common JA;
extern const Common ZH;

} // namespace kelmo::i18n::common

namespace kelmo::i18n {

// A name made ready to stand directly before Chinese words: followed by a space when it ends
// in an ASCII letter or digit, unchanged otherwise.
std::string zh_name(std::string_view name);

} // namespace kelmo::i18n
