// Texts of the application menu bar and the quit confirmation.
#pragma once

#include "kelmo/i18n/entry.h"

namespace kelmo::i18n::menu {

// The entries in table order: TEXT(name) or FN(name, (parameters)).
#define KELMO_I18N_MENU(TEXT, FN)                                                                  \
  TEXT(about_kelmo)                                                                                \
  TEXT(settings)                                                                                   \
  TEXT(services)                                                                                   \
  TEXT(hide_kelmo)                                                                                 \
  TEXT(hide_others)                                                                                \
  TEXT(show_all)                                                                                   \
  TEXT(quit_kelmo)                                                                                 \
  TEXT(file)                                                                                       \
  TEXT(open_repository)                                                                            \
  TEXT(clone_repository)                                                                           \
  TEXT(close)                                                                                      \
  TEXT(view)                                                                                       \
  TEXT(show_hide_sidebar)                                                                          \
  TEXT(show_hide_files)                                                                            \
  TEXT(back)                                                                                       \
  TEXT(forward)                                                                                    \
  TEXT(window)                                                                                     \
  TEXT(minimize)                                                                                   \
  TEXT(zoom)                                                                                       \
  TEXT(close_window)                                                                               \
  FN(quit_sessions_running, (size_t count))                                                        \
  TEXT(quit_sessions_message)                                                                      \
  TEXT(quit)

// Supplies the menu bar and quit dialog with wording from one record per language. Nearly all of
// it is fixed text that can be read without a call; the one exception is the quit question, which
// has to be built from a count. The list that declares the fields also produces kEntries, so a
// check over a table covers a new menu item as soon as it is listed.
struct Menu {
  // quit_sessions_running is the only function pointer; the other fields are views that are copied
  // without allocating.
  KELMO_I18N_MENU(KELMO_I18N_TEXT_FIELD, KELMO_I18N_FN_FIELD)
};

using Area = Menu;
// Only the quit_sessions_running entry has a samples pointer. It yields three samples, for counts
// 0, 1 and 2, and their texts lists stay empty because no argument is a string.
inline constexpr std::array kEntries{KELMO_I18N_MENU(KELMO_I18N_TEXT_ENTRY, KELMO_I18N_FN_ENTRY)};

// The list order is also the order in which a brace initialiser fills this table.
extern const Menu EN;
// The type is shared, so this table cannot lack a field that EN has, though a value may be left
// empty.
extern const Menu JA;
// Taking a reference to this table is enough to use it; it lives for the whole program.
extern const Menu ZH;

} // namespace kelmo::i18n::menu
