// Texts of the settings panel: language, updates, notifications, the tour, privacy, the
// team plan and removing kelmo.
#pragma once

#include "kelmo/i18n/entry.h"

namespace kelmo::i18n::settings {

// The entries in table order: TEXT(name) or FN(name, (parameters)).
#define KELMO_I18N_SETTINGS(TEXT, FN)                                                              \
  TEXT(settings)                                                                                   \
  TEXT(general)                                                                                    \
  TEXT(language)                                                                                   \
  TEXT(interface_language_takes_effect_immediately)                                                \
  TEXT(updates)                                                                                    \
  FN(current_version, (std::string_view version))                                                  \
  FN(latest_version, (std::string_view version))                                                   \
  FN(update_available, (std::string_view version, std::string_view current))                       \
  TEXT(checking_for_updates)                                                                       \
  TEXT(check_for_updates)                                                                          \
  FN(update_check_failed, (std::string_view error))                                                \
  TEXT(updating)                                                                                   \
  TEXT(notifications)                                                                              \
  TEXT(when_ai_stops_and_waits)                                                                    \
  TEXT(allow_notifications)                                                                        \
  TEXT(on)                                                                                         \
  TEXT(send_test)                                                                                  \
  TEXT(notifications_are_turned_off_they)                                                          \
  TEXT(open_system_settings)                                                                       \
  TEXT(no_notification_service)                                                                    \
  TEXT(kelmo_notifications_are_on)                                                                 \
  TEXT(this_is_how_youll_hear)                                                                     \
  TEXT(welcome_tour)                                                                               \
  TEXT(walk_through_kelmos_main_features)                                                          \
  TEXT(replay)                                                                                     \
  TEXT(privacy)                                                                                    \
  TEXT(confirm_before_closing_ai_session)                                                          \
  TEXT(ask_before_w_closes_terminal)                                                               \
  TEXT(anonymous_usage_statistics)                                                                 \
  TEXT(usage_statistics_explained)                                                                 \
  TEXT(turned_off_by_launch_environment)                                                           \
  TEXT(team_plan)                                                                                  \
  TEXT(in_development)                                                                             \
  TEXT(team_plan_explained)                                                                        \
  TEXT(no_price_yet_want_it)                                                                       \
  TEXT(contact_us)                                                                                 \
  TEXT(remove_kelmo)                                                                               \
  TEXT(remove_kelmo_from_this_mac)                                                                 \
  TEXT(disconnects_claude_code_deletes_all)                                                        \
  TEXT(remove_kelmo_2)                                                                             \
  TEXT(this_will_remove)                                                                           \
  TEXT(connection_to_claude_code_only)                                                             \
  TEXT(kelmos_settings_preferences_and_saved)                                                      \
  TEXT(collaboration_records_recent_projects_and)                                                  \
  FN(remove_app_itself, (std::string_view path))                                                   \
  TEXT(this_copy_was_opened_straight)                                                              \
  TEXT(keep_collaboration_records_and_timeline)                                                    \
  TEXT(kelmo_quits_when_done_sessions)                                                             \
  TEXT(remove_and_quit)                                                                            \
  TEXT(removing)                                                                                   \
  FN(nothing_removed, (std::string_view error))                                                    \
  FN(removed_but_not_scheduled, (std::string_view error))

// Declares the settings panel's texts as one struct type with three language constants, plus a
// compile-time table built from the same rows. Both expansions walk the same list, so a field and
// its table entry come from a single row and keep the same relative order. Choosing a language
// comes down to choosing which constant to read, and no state is stored here. The namespace keeps
// the names apart from those of other areas: a row called settings also exists in the sidebar list
// without clashing.
struct Settings {
  // The row names become identifiers, so each must be a valid C++ name and unique within this
  // list; remove_kelmo and remove_kelmo_2 are two separate fields. In update_available the first
  // argument is the offered version and the second the current one. Going from 1.4 to 1.5 is
  // therefore passed as ("1.5", "1.4"), and the reverse order compiles too.
  KELMO_I18N_SETTINGS(KELMO_I18N_TEXT_FIELD, KELMO_I18N_FN_FIELD)
};

using Area = Settings;
// The braces let the list expand straight into the initialiser, and a comma after the last element
// is allowed there, so every row can use the same entry macro without a special case for the final
// one. With one element per row the table holds 52 elements, with settings at index 0 and
// removed_but_not_scheduled at index 51. Code that stores an index instead of a name breaks when a
// row is inserted in the middle.
inline constexpr std::array kEntries{
    KELMO_I18N_SETTINGS(KELMO_I18N_TEXT_ENTRY, KELMO_I18N_FN_ENTRY)};

// Only declarations, so including this header in many files creates no copies of the texts. Unless
// the definitions are constant-initialised, code that runs during the static initialisation of
// another source file cannot count on them being filled in yet, because the order between source
// files is not fixed.
extern const Settings EN;
extern const Settings JA;
// Each language receives the same arguments for a function row, so a wording that needs another
// value, such as a count, means changing the parameter list in the row and then all three
// definitions and the callers.
extern const Settings ZH;

} // namespace kelmo::i18n::settings
