// Texts of the repository overview and start page: worktree rows, summaries and the overlap
// banner.
#pragma once

#include "kelmo/i18n/entry.h"

namespace kelmo::i18n::overview {

// The entries in table order: TEXT(name) or FN(name, (parameters)).
#define KELMO_I18N_OVERVIEW(TEXT, FN)                                                              \
  FN(worktrees, (size_t count))                                                                    \
  FN(more_temporary_workspaces_created_by, (size_t count))                                         \
  TEXT(hide_ai_temporary_workspaces)                                                               \
  FN(commits_not_pushed, (size_t count))                                                           \
  FN(commits_to_pull, (size_t count))                                                              \
  TEXT(open_ai_terminal)                                                                           \
  TEXT(needs_you)                                                                                  \
  TEXT(others)                                                                                     \
  FN(more_no_changes_or_merged, (size_t count))                                                    \
  TEXT(hide)                                                                                       \
  TEXT(main_worktree)                                                                              \
  TEXT(merged)                                                                                     \
  FN(uncommitted, (size_t count))                                                                  \
  FN(also_editing, (std::string_view first, size_t more, size_t files))                            \
  TEXT(awaiting_your_reply)                                                                        \
  TEXT(merge_conflict)                                                                             \
  TEXT(needs_approval)                                                                             \
  TEXT(error)                                                                                      \
  TEXT(ai_working)                                                                                 \
  FN(files_also_edited_elsewhere, (size_t count))                                                  \
  TEXT(open_in_editor)                                                                             \
  TEXT(create_merge_request)                                                                       \
  TEXT(no_branch)                                                                                  \
  FN(not_on_any_branch_checked, (std::string_view text))                                           \
  FN(need_you, (size_t count))                                                                     \
  FN(awaiting_your_reply_2, (size_t count))                                                        \
  FN(editing_same_files, (size_t count))                                                           \
  FN(uncommitted_2, (size_t count))                                                                \
  FN(files_also_edited_elsewhere_2, (size_t count))                                                \
  TEXT(push)                                                                                       \
  TEXT(pull)                                                                                       \
  TEXT(pull_rebase)                                                                                \
  TEXT(push_sets_upstream_for_new)                                                                 \
  TEXT(force_push_force_with_lease)                                                                \
  TEXT(create_merge_request_current_branch)                                                        \
  TEXT(commit_stage_all)                                                                           \
  TEXT(amend_last_commit)                                                                          \
  TEXT(rebase_current_branch)                                                                      \
  TEXT(switch_branch)                                                                              \
  TEXT(new_branch)                                                                                 \
  TEXT(new_worktree)                                                                               \
  TEXT(discard_uncommitted_changes)                                                                \
  TEXT(remove_worktree)                                                                            \
  TEXT(uncommitted_3)                                                                              \
  TEXT(clean)                                                                                      \
  TEXT(more)                                                                                       \
  TEXT(stage_all)                                                                                  \
  TEXT(unstage_all)                                                                                \
  TEXT(discard_all)                                                                                \
  TEXT(refreshing)                                                                                 \
  TEXT(working_tree_clean)                                                                         \
  TEXT(staged)                                                                                     \
  TEXT(changes)                                                                                    \
  FN(commit_staged, (size_t count))                                                                \
  TEXT(collapse)                                                                                   \
  TEXT(uncommitted_4)                                                                              \
  TEXT(committed)                                                                                  \
  TEXT(compare)                                                                                    \
  FN(more_not_shown, (size_t count))                                                               \
  TEXT(entry)                                                                                      \
  TEXT(neither_has_committed)                                                                      \
  TEXT(one_has_committed_one_hasnt)                                                                \
  TEXT(both_have_committed)                                                                        \
  FN(committed_of, (size_t committed, size_t sides))

// Turns one macro list of overview texts into two products that cannot drift apart: a struct with
// the fields for the rows, and a table with the entries for the same rows. Each language is then
// one constant of that struct, so code that holds an Overview reads a text the same way whichever
// of EN, JA or ZH it was given. The list does nothing until it is expanded with a pair of row
// macros from entry.h, one for plain texts and one for texts with parameters. Adding, renaming or
// removing a row changes the struct and the table together, and the three language definitions
// have to follow.
struct Overview {
  // The list puts no separators between its rows, so each field macro has to end its own
  // declaration. FN takes its parameters in an extra pair of parentheses because the preprocessor
  // splits arguments at bare commas: (size_t committed, size_t sides) reaches the macro as one
  // argument, not two. Field names share one struct scope and must differ, which is why
  // uncommitted and uncommitted_2 can stand side by side but two rows called uncommitted could
  // not.
  KELMO_I18N_OVERVIEW(KELMO_I18N_TEXT_FIELD, KELMO_I18N_FN_FIELD)
};

using Area = Overview;
// The element type and the length are deduced from the initialisers, so the length never needs
// updating by hand. Deduction works only if every row yields the same element type, for text rows
// and function rows alike. The entry macros must also supply the commas, since the list has none.
// Elements follow row order: with one element per row, the 64 rows put worktrees at index 0 and
// committed_of at index 63, and inserting a row shifts the index of everything after it.
inline constexpr std::array kEntries{
    KELMO_I18N_OVERVIEW(KELMO_I18N_TEXT_ENTRY, KELMO_I18N_FN_ENTRY)};

// Without extern, a namespace-scope const object has internal linkage and would need its
// initialiser right here. With it, the three objects are only declared, and one source file has to
// define each of them. That definition should see this header, because the earlier extern
// declaration is what gives it external linkage. If a definition lists its values by position,
// reordering rows above silently pairs texts with other fields whenever the types still match.
extern const Overview EN;
extern const Overview JA;
// Parameter order matters to the callers of each language. In also_editing, more and files are
// neighbouring size_t values, so swapping them compiles. The same holds for committed_of: 1
// committed of 2 sides is passed as (1, 2), and (2, 1) is accepted just as readily.
extern const Overview ZH;

} // namespace kelmo::i18n::overview
