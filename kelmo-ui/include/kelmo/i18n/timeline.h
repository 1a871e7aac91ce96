// Texts of snapshot rounds and the turn timeline, also printed by the snapshot subcommand.
#pragma once

#include "kelmo/i18n/entry.h"

namespace kelmo::i18n::timeline {

// The entries in table order: TEXT(name) or FN(name, (parameters)).
#define KELMO_I18N_TIMELINE(TEXT, FN)                                                              \
  FN(no_snapshots_yet, (std::string_view text))                                                    \
  TEXT(recorded_automatically_by_claude_hook)                                                      \
  TEXT(run_kelmo_install_claude_to)                                                                \
  TEXT(no_description)                                                                             \
  FN(rounds, (std::string_view text))                                                              \
  TEXT(current)                                                                                    \
  TEXT(current_working_tree)                                                                       \
  FN(live_working_tree_vs_round, (size_t count))                                                   \
  FN(round, (size_t count))                                                                        \
  TEXT(first_round_baseline_nothing_earlier)                                                       \
  FN(changes_since_round, (size_t count))                                                          \
  TEXT(roll_back_to_this_round)                                                                    \
  TEXT(back_to_agent_timeline)                                                                     \
  TEXT(back_to_session)                                                                            \
  TEXT(legacy_snapshots_recorded_by_kelmo)                                                         \
  TEXT(legacy_snapshots)                                                                           \
  TEXT(loading)                                                                                    \
  FN(nothing_recorded_yet, (std::string_view text))                                                \
  TEXT(every_time_ai_finishes_turn)                                                                \
  TEXT(each_turns_changes_are_saved)                                                               \
  TEXT(connect_claude_code_and_every)                                                              \
  TEXT(what_changed_and_what_was)                                                                  \
  TEXT(no_prompt_text)                                                                             \
  TEXT(no_files_changed)                                                                           \
  TEXT(ai_turns)                                                                                   \
  FN(turn_files, (size_t count, std::string_view first))                                           \
  FN(show_quiet_turns, (size_t count))                                                             \
  TEXT(hide_turns_without_file_changes)                                                            \
  TEXT(claude_hasnt_changed_any_files)                                                             \
  FN(background_task_finished, (std::string_view task))                                            \
  TEXT(click_again_to_restore)                                                                     \
  TEXT(show_all)                                                                                   \
  TEXT(show_less)                                                                                  \
  TEXT(restore_to_this_turn)                                                                       \
  FN(restore_turn_explained, (size_t count))                                                       \
  TEXT(this_turn_didnt_change_any)                                                                 \
  FN(files_changed, (uint32_t count))                                                              \
  FN(labeled_files, (std::string_view label, uint32_t count))

// Both this struct and kEntries are expanded from the one list above, so an entry added, renamed
// or removed there changes both together. One type serves the three languages: a text added to the
// list becomes a member of EN, JA and ZH alike, and each of them then needs its own wording.
struct Timeline {
  // The list puts nothing between its entries, so the field macros have to end each member
  // declaration themselves. A parameter list is passed in its own parentheses because a bare comma
  // would split it: turn_files has two parameters, yet FN still receives exactly two arguments,
  // the name and (size_t count, std::string_view first). Members are declared in list order.
  KELMO_I18N_TIMELINE(KELMO_I18N_TEXT_FIELD, KELMO_I18N_FN_FIELD)
};

using Area = Timeline;
// The element type and the length are deduced from the initializers, so no count has to be kept in
// step with the list, but every TEXT and FN entry must expand to the same type and the list can't
// become empty. Each entry macro brings its own comma; the one left after labeled_files is allowed
// in a braced list. As an inline constexpr variable, the table is one object shared by all source
// files that include this header.
inline constexpr std::array kEntries{
    KELMO_I18N_TIMELINE(KELMO_I18N_TEXT_ENTRY, KELMO_I18N_FN_ENTRY)};

// A namespace-scope const is private to its source file unless declared extern. The source
// defining this table must therefore see this declaration or repeat extern, or users of the table
// fail to link.
extern const Timeline EN;
extern const Timeline JA;
// The three tables share one type, so code that holds a reference to a Timeline can read any
// language through the same member names.
extern const Timeline ZH;

} // namespace kelmo::i18n::timeline
