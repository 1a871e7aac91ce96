// Texts of the sidebar: projects, worktree groups, the team section and project renaming.
#pragma once

#include "kelmo/i18n/entry.h"

namespace kelmo::i18n::sidebar {

// The entries in table order: TEXT(name) or FN(name, (parameters)).
#define KELMO_I18N_SIDEBAR(TEXT, FN)                                                               \
  TEXT(projects)                                                                                   \
  TEXT(open_or_clone_repository)                                                                   \
  FN(temporary_group, (size_t count))                                                              \
  FN(merged_group, (size_t count))                                                                 \
  TEXT(settings)                                                                                   \
  TEXT(settings_update_is_ready)                                                                   \
  TEXT(teammates)                                                                                  \
  TEXT(see_code_teammates_are_still)                                                               \
  TEXT(turn_on)                                                                                    \
  FN(sharing_invite, (std::string_view name, size_t sharing))                                      \
  TEXT(sharing_explained)                                                                          \
  TEXT(start_sharing)                                                                              \
  TEXT(not_now)                                                                                    \
  TEXT(youre_sharing)                                                                              \
  TEXT(turn_off)                                                                                   \
  TEXT(couldnt_sync_to_team_repository)                                                            \
  TEXT(not_shared_yet_set_your)                                                                    \
  TEXT(not_shared_this_repository_has)                                                             \
  TEXT(turned_off_but_synced_code)                                                                 \
  TEXT(teammates_show_up_here_once)                                                                \
  TEXT(may_be_out_of_date)                                                                         \
  TEXT(main_branch)                                                                                \
  FN(teammate_changing, (std::string_view name, std::string_view branch))                          \
  FN(identity_changed, (std::string_view name))                                                    \
  FN(fingerprint_change, (std::string_view old_fingerprint, std::string_view new_fingerprint))     \
  TEXT(its_really_them)                                                                            \
  FN(identity_impersonated, (std::string_view fingerprint))                                        \
  TEXT(got_it)                                                                                     \
  FN(waiting_for_reply, (std::string_view name))                                                   \
  FN(reply_received, (std::string_view name, std::string_view reply, std::string_view when))       \
  TEXT(rename)                                                                                     \
  TEXT(restore_folder_name)                                                                        \
  TEXT(leave_empty_to_use_folder)

// Builds the sidebar's text struct and its matching entry table from a single list of rows, then
// declares one constant of the struct per language. A reader picks a constant and uses its fields;
// the table serves code that needs to go through the rows instead of naming them. Both depend on
// the row macros of entry.h, which decide what a row turns into.
struct Sidebar {
  // Several rows take neighbouring views whose order only the parameter names reveal.
  // fingerprint_change expects the old fingerprint before the new one, and reply_received expects
  // name, reply, then when; a mix-up compiles and shows wrong text. sharing_invite mixes a view
  // with a size_t, so swapping its arguments is normally rejected.
  KELMO_I18N_SIDEBAR(KELMO_I18N_TEXT_FIELD, KELMO_I18N_FN_FIELD)
};

using Area = Sidebar;
// With one element per row the length comes out as 33, from projects at index 0 to
// leave_empty_to_use_folder at index 32. An empty list would not compile, since std::array could
// deduce no element type from it.
inline constexpr std::array kEntries{
    KELMO_I18N_SIDEBAR(KELMO_I18N_TEXT_ENTRY, KELMO_I18N_FN_ENTRY)};

// The objects are const, so switching language means reading from another constant, not rewriting
// the fields of this one. References to them stay valid until static objects are destroyed at
// program exit.
extern const Sidebar EN;
extern const Sidebar JA;
extern const Sidebar ZH;

} // namespace kelmo::i18n::sidebar
