// Texts of the file tree, the file editor and file history.
#pragma once

#include "kelmo/i18n/entry.h"

namespace kelmo::i18n::file {

// The entries in table order: TEXT(name) or FN(name, (parameters)).
#define KELMO_I18N_FILE(TEXT, FN)                                                                  \
  TEXT(pick_file_in_tree_on)                                                                       \
  FN(lines, (size_t count))                                                                        \
  TEXT(view_changes)                                                                               \
  TEXT(files)                                                                                      \
  TEXT(changes)                                                                                    \
  TEXT(files_e)                                                                                    \
  TEXT(uncommitted_changes_g)                                                                      \
  TEXT(open_in_browser)                                                                            \
  TEXT(open_with_default_app)                                                                      \
  TEXT(reveal_in_finder)                                                                           \
  TEXT(open_in_terminal)                                                                           \
  TEXT(copy_path)                                                                                  \
  TEXT(copy_relative_path)                                                                         \
  TEXT(save)                                                                                       \
  TEXT(unsaved)                                                                                    \
  TEXT(this_file_was_changed_elsewhere)                                                            \
  TEXT(reload_discard_my_edits)                                                                    \
  TEXT(overwrite_anyway)                                                                           \
  FN(couldnt_save, (std::string_view text))                                                        \
  FN(wasnt_saved_it_was_changed, (std::string_view text))                                          \
  TEXT(not_utf_8_text_view)                                                                        \
  TEXT(view_source)                                                                                \
  TEXT(preview)                                                                                    \
  FN(image_too_large_to_preview, (uint64_t size))                                                  \
  FN(couldnt_show_image, (std::string_view text))                                                  \
  TEXT(history)                                                                                    \
  TEXT(loading_history)                                                                            \
  TEXT(no_commits_touch_this_file)                                                                 \
  TEXT(click_commit_to_see_what)

// Gives each file message a typed slot, so a misspelt name or a wrong argument type stops the
// build instead of showing up at run time. Fixed wording sits in string views and wording with a
// value in it comes from plain function pointers, which carry no state: the result depends on the
// arguments and the table chosen. The same list also fills kEntries, through which a table can be
// walked without naming its fields.
struct File {
  // The view fields own nothing, so the characters they point at must outlive the table, as string
  // literals do. The function fields return an owning std::string, which stays valid after the
  // argument views are gone.
  KELMO_I18N_FILE(KELMO_I18N_TEXT_FIELD, KELMO_I18N_FN_FIELD)
};

using Area = File;
// A text argument is picked by position and not by round, so couldnt_save gets "Anka" in all three
// sample calls, while image_too_large_to_preview gets sizes 0, 1 and 2.
inline constexpr std::array kEntries{KELMO_I18N_FILE(KELMO_I18N_TEXT_ENTRY, KELMO_I18N_FN_ENTRY)};

// Each table needs exactly one definition in the program; a second one breaks the link.
extern const File EN;
// A new list entry adds a field here too, so this table needs a value for it as well.
extern const File JA;
// Being const, the table can be read from several threads at once without a lock.
extern const File ZH;

} // namespace kelmo::i18n::file
