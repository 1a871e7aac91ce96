// Texts of the status bar and the welcome tour.
#pragma once

#include "kelmo/i18n/entry.h"

namespace kelmo::i18n::status {

// The entries in table order: TEXT(name) or FN(name, (parameters)).
#define KELMO_I18N_STATUS(TEXT, FN)                                                                \
  FN(updated, (std::string_view text))                                                             \
  TEXT(abort)                                                                                      \
  TEXT(resolved_continue)                                                                          \
  TEXT(resolve_in_editor)                                                                          \
  TEXT(continue_)                                                                                  \
  TEXT(show_files_changes_b)                                                                       \
  TEXT(hide_files_changes_b)                                                                       \
  TEXT(uncommitted_changes)                                                                        \
  TEXT(no_changes)                                                                                 \
  FN(agents_elsewhere, (std::string_view place, size_t agents))                                    \
  TEXT(another_kelmo_window)                                                                       \
  TEXT(another_terminal)                                                                           \
  TEXT(no_question_yet)                                                                            \
  FN(pid, (uint32_t count))                                                                        \
  TEXT(view_conversation)                                                                          \
  TEXT(welcome_to_kelmo)                                                                           \
  TEXT(open_several_worktrees_of_one)                                                              \
  TEXT(see_who_needs_you_at)                                                                       \
  TEXT(every_worktree_in_sidebar_shows)                                                            \
  TEXT(no_more_collisions)                                                                         \
  TEXT(when_two_agents_in_same)                                                                    \
  TEXT(undo_any_turn)                                                                              \
  TEXT(ai_turns_in_changes_panel)                                                                  \
  TEXT(every_project_on_one_map)                                                                   \
  TEXT(inbox_shows_who_needs_you)                                                                  \
  TEXT(last_step_connect_claude_code)                                                              \
  TEXT(connecting_lets_kelmo_see_what)                                                             \
  TEXT(skip)                                                                                       \
  TEXT(back)                                                                                       \
  TEXT(next)                                                                                       \
  TEXT(get_started)                                                                                \
  TEXT(connect_and_start)                                                                          \
  TEXT(later)

// Provides the texts of the status bar and the welcome tour as one struct, filled once per
// language, and as a table with entries for the same rows. The two areas share a list, so tour
// steps and status bar labels live in the same constants and switch language together.
struct Status {
  // The row continue_ carries an underscore because continue is a C++ keyword and cannot name a
  // field. The parameter of pid is 32 bits wide, unlike the size_t counts elsewhere: a larger
  // unsigned value is reduced modulo 2^32, so 4294967296 would arrive as 0.
  KELMO_I18N_STATUS(KELMO_I18N_TEXT_FIELD, KELMO_I18N_FN_FIELD)
};

using Area = Status;
// Rows with and without parameters go into the same array, so both entry macros must produce one
// common type. With one element per row there are 33 elements: updated is at index 0, continue_ at
// index 4 and later at index 32.
inline constexpr std::array kEntries{KELMO_I18N_STATUS(KELMO_I18N_TEXT_ENTRY, KELMO_I18N_FN_ENTRY)};

// A changed parameter type in the list changes the struct type itself, so every source file that
// uses these constants has to be rebuilt along with their definitions. Mixing objects built
// against different row lists would break the one-definition rule and could read the wrong field.
extern const Status EN;
extern const Status JA;
extern const Status ZH;

} // namespace kelmo::i18n::status
