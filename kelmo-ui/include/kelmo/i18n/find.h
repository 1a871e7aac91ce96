// Texts of global find and quick open.
#pragma once

#include "kelmo/i18n/entry.h"

namespace kelmo::i18n::find {

// The entries in table order: TEXT(name) or FN(name, (parameters)).
#define KELMO_I18N_FIND(TEXT, FN)                                                                  \
  TEXT(searching)                                                                                  \
  FN(match_summary, (size_t hits, bool hits_cut, size_t files, bool files_cut))                    \
  FN(in, (std::string_view text))                                                                  \
  FN(showing_first_narrow_search_to, (size_t count))                                               \
  TEXT(no_matches)                                                                                 \
  TEXT(type_to_search_all_files)                                                                   \
  FN(search_failed, (std::string_view text))                                                       \
  TEXT(match_case)                                                                                 \
  TEXT(match_whole_word)                                                                           \
  TEXT(changed)                                                                                    \
  TEXT(only_search_files_with_uncommitted)                                                         \
  TEXT(files_rs_tests)                                                                             \
  TEXT(which_files_to_search_separate)                                                             \
  TEXT(select)                                                                                     \
  TEXT(open)                                                                                       \
  TEXT(g_next)                                                                                     \
  TEXT(esc_close)                                                                                  \
  TEXT(no_matching_files)                                                                          \
  TEXT(loading)                                                                                    \
  TEXT(fetching)                                                                                   \
  TEXT(fetch)

// Binds the search messages to one record type and describes every field of it in kEntries. A
// caller reads a text or calls a function through a table, and a walker does the same through an
// entry's pointers, passing the table as the argument. Nothing here keeps a current language: the
// choice is simply which of the three objects is used.
struct Find {
  // In match_summary each count is followed by its own flag. The two size_t and two bool values
  // convert to each other silently, so a call with them in the wrong order still compiles.
  KELMO_I18N_FIND(KELMO_I18N_TEXT_FIELD, KELMO_I18N_FN_FIELD)
};

using Area = Find;
// Flags follow the parity of the round: match_summary is sampled as (0, false, 0, false), (1,
// true, 1, true) and (2, false, 2, false).
inline constexpr std::array kEntries{KELMO_I18N_FIND(KELMO_I18N_TEXT_ENTRY, KELMO_I18N_FN_ENTRY)};

// Entry::same can compare this table with another one, field by field.
extern const Find EN;
// Functions are compared by address there, not by the wording they return.
extern const Find JA;
// Texts are compared by their characters, so equal wording counts as the same value.
extern const Find ZH;

} // namespace kelmo::i18n::find
