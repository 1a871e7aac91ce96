// Texts of the AI terminal tabs, the agent picker, conversation replay and history.
#pragma once

#include "kelmo/i18n/entry.h"

namespace kelmo::i18n::ai {

// The entries in table order: TEXT(name) or FN(name, (parameters)).
#define KELMO_I18N_AI(TEXT, FN)                                                                    \
  FN(couldnt_start_terminal, (std::string_view text))                                              \
  TEXT(close_this_claude_session)                                                                  \
  TEXT(session_will_end_transcript_is)                                                             \
  TEXT(dont_ask_again)                                                                             \
  TEXT(close)                                                                                      \
  TEXT(terminal)                                                                                   \
  TEXT(open_another_claude_in_this)                                                                \
  TEXT(open_another_ai_session_in)                                                                 \
  TEXT(choose_open_esc_cancel)                                                                     \
  TEXT(new_claude_code_session)                                                                    \
  TEXT(new_codex_session)                                                                          \
  TEXT(history)                                                                                    \
  TEXT(restart)                                                                                    \
  FN(terminal_exited_code, (int32_t code))                                                         \
  TEXT(terminal_exited)                                                                            \
  TEXT(reopen)                                                                                     \
  TEXT(untitled)                                                                                   \
  FN(prompts, (size_t count))                                                                      \
  FN(prompts_2, (size_t count, size_t count2))                                                     \
  TEXT(today)                                                                                      \
  TEXT(yesterday)                                                                                  \
  TEXT(previous_7_days)                                                                            \
  TEXT(older)                                                                                      \
  TEXT(loading)                                                                                    \
  FN(matches, (size_t count))                                                                      \
  TEXT(locating)                                                                                   \
  TEXT(continue_this_session)                                                                      \
  TEXT(history_y)                                                                                  \
  TEXT(open)                                                                                       \
  FN(main_worktree, (std::string_view text))                                                       \
  TEXT(no_branch)                                                                                  \
  TEXT(checking_this_worktree)                                                                     \
  TEXT(this_branch_has_been_merged)                                                                \
  FN(files_are_also_being_changed, (size_t count))                                                 \
  FN(files_not_committed, (size_t count))                                                          \
  FN(new_commits_on_remote, (uint32_t count))                                                      \
  FN(commits_not_pushed, (uint32_t count))                                                         \
  TEXT(no_mr_yet)                                                                                  \
  FN(mr_badge, (std::string_view reference, std::string_view state))                               \
  FN(merged_via_mr, (std::string_view text))                                                       \
  TEXT(open_mr)                                                                                    \
  FN(commits_behind, (uint32_t count, std::string_view branch))                                    \
  TEXT(up_to_date_nothing_to)                                                                      \
  TEXT(delete_worktree)                                                                            \
  TEXT(start_new_branch)                                                                           \
  TEXT(view_changes)                                                                               \
  TEXT(see_which)                                                                                  \
  TEXT(pull)                                                                                       \
  TEXT(push)                                                                                       \
  TEXT(rebased_differs_from_remote_copy)                                                           \
  TEXT(push_overwrite_remote)                                                                      \
  TEXT(create_mr)                                                                                  \
  FN(rebase_onto, (std::string_view text))                                                         \
  TEXT(commit_your_changes_first)                                                                  \
  TEXT(open_terminal)                                                                              \
  TEXT(open_file)                                                                                  \
  TEXT(new_session)                                                                                \
  TEXT(history_2)                                                                                  \
  TEXT(show_hide_files)                                                                            \
  TEXT(changes)                                                                                    \
  TEXT(view_only)                                                                                  \
  TEXT(switch_to_it_view_only)                                                                     \
  TEXT(continue_view_only)                                                                         \
  TEXT(view_only_2)                                                                                \
  TEXT(open_elsewhere)                                                                             \
  TEXT(no_conversations_in_this_repo)                                                              \
  TEXT(press_t_to_start_one)                                                                       \
  FN(no_results_for, (std::string_view text))                                                      \
  TEXT(read_only)                                                                                  \
  TEXT(back_to_current_session)                                                                    \
  TEXT(this_session_has_no_conversation)                                                           \
  FN(couldnt_read_it, (std::string_view text))

// The struct has one member per row of the list above, so one object of it holds one language's
// texts for this area. Which language it is cannot be read from the object; it depends on which of
// the tables below was picked. Code reaches it through the `ai` member of `Messages`, as in
// `messages().ai.close`, and gets the current language that way. Member names come straight from
// the rows, so a name can stand only once in the list: that is why `history` and `history_2`, or
// `view_only` and `view_only_2`, are separate entries.
struct Ai {
  // The rows have no separators between them, so the field macros have to supply the end of each
  // declaration. A parameter list travels in its own parentheses, which makes `(size_t count,
  // size_t count2)` a single macro argument in spite of its comma. The types in a row are the
  // caller's contract. `prompts_2` takes two counts and `mr_badge` two string views, so swapped
  // arguments still compile. The commit counts are `uint32_t` while the file counts are `size_t`:
  // a 64-bit 4294967297 handed to `commits_behind` would arrive as 1. The exit code is signed, so
  // -1 stays -1.
  KELMO_I18N_AI(KELMO_I18N_TEXT_FIELD, KELMO_I18N_FN_FIELD)
};

using Area = Ai;
// The same list is expanded a second time, now as initializers, so the array cannot drift from the
// struct: a new row reaches both, and `couldnt_start_terminal` comes first in both. Element type
// and length are deduced from the list. That works only while text rows and formatting rows
// produce the same type, although their fields differ, and while the list is not empty. Here the
// entry macros must bring the commas; a trailing one is allowed inside the braces. `inline` gives
// the program one array however many sources include this header, and `constexpr` makes it ready
// before any code runs.
inline constexpr std::array kEntries{KELMO_I18N_AI(KELMO_I18N_TEXT_ENTRY, KELMO_I18N_FN_ENTRY)};

// `extern` is needed because a `const` object at namespace scope is otherwise private to its
// source file; the file that defines the table must see this declaration, or the link fails.
// Inside this namespace a plain `EN` means this `Ai` table and hides `kelmo::i18n::EN`, which is
// the whole `Messages` of the language, so code here that wants the latter has to qualify it.
extern const Ai EN;
// It has the same type as `EN`, so a formatting entry has the same parameters in both languages.
// Only the place where an argument lands in the sentence may differ, which is why these entries
// are functions and not joined pieces of text.
extern const Ai JA;
// A further language would need a table like this one in each area, besides a new value in `Lang`
// and a further `Messages` object, since `Messages` holds a reference to one table per area.
extern const Ai ZH;

} // namespace kelmo::i18n::ai
