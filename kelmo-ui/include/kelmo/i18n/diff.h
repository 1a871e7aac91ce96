// Texts of the diff views and the branch picker.
#pragma once

#include "kelmo/i18n/entry.h"

namespace kelmo::i18n::diff {

// The entries in table order: TEXT(name) or FN(name, (parameters)).
#define KELMO_I18N_DIFF(TEXT, FN)                                                                  \
  FN(unchanged_lines, (size_t count))                                                              \
  TEXT(click_to_choose)                                                                            \
  TEXT(custom_comparison)                                                                          \
  TEXT(from)                                                                                       \
  TEXT(to)                                                                                         \
  FN(set_side, (std::string_view text))                                                            \
  TEXT(step_1_of_2_choose)                                                                         \
  TEXT(step_2_of_2_choose)                                                                         \
  TEXT(choose_worktree_next_youll_pick)                                                            \
  TEXT(choose)                                                                                     \
  TEXT(back)                                                                                       \
  FN(worktree_current_branch, (std::string_view text, std::string_view text2))                     \
  TEXT(choose_branch)                                                                              \
  TEXT(matching_branches)                                                                          \
  TEXT(current)                                                                                    \
  TEXT(computing)                                                                                  \
  FN(files, (size_t count, size_t count2))                                                         \
  FN(files_truncated, (size_t count))                                                              \
  FN(files_changed, (size_t count))                                                                \
  TEXT(tree)                                                                                       \
  TEXT(list)                                                                                       \
  TEXT(copied)                                                                                     \
  FN(copied_selection_characters, (size_t count))                                                  \
  TEXT(computing_diff)                                                                             \
  TEXT(no_text_differences_in_this)                                                                \
  TEXT(pick_file_on_left_to)                                                                       \
  TEXT(copy_selection_c)                                                                           \
  TEXT(changes_only)                                                                               \
  TEXT(full_file)

// Turns one macro list into two things that stay in step: the fields of a record and a constexpr
// array describing those fields. A text field is read straight from a table, while a function
// field is called with its values and returns a finished std::string. EN, JA and ZH are objects of
// this one type, so code holding a const Diff& reads each language the same way, and kEntries
// looks into whichever table it is handed.
struct Diff {
  // Fields come out in list order, and a brace initialiser, positional or designated, has to
  // follow that order. A field left out of one becomes an empty view or a null function pointer,
  // and calling the null pointer is undefined.
  KELMO_I18N_DIFF(KELMO_I18N_TEXT_FIELD, KELMO_I18N_FN_FIELD)
};

using Area = Diff;
// Area must be declared above, because the entry macros expand to Entry<Area>. Counts take the
// round number, so round 2 calls files(2, 2) and records the arguments as "2, 2".
inline constexpr std::array kEntries{KELMO_I18N_DIFF(KELMO_I18N_TEXT_ENTRY, KELMO_I18N_FN_ENTRY)};

// Without extern, a const at namespace scope would have internal linkage and need its initialiser
// here.
extern const Diff EN;
// kGlossary writes branch as ブランチ in Japanese and leaves worktree in Latin letters.
extern const Diff JA;
// In Chinese kGlossary has 分支 for branch; worktree again stays Latin.
extern const Diff ZH;

} // namespace kelmo::i18n::diff
