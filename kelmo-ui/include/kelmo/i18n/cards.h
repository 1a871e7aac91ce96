// Texts of the update card, the updater's errors, the move-to-Applications card and the
// privacy card.
#pragma once

#include "kelmo/i18n/entry.h"

namespace kelmo::i18n::cards {

// The entries in table order: TEXT(name) or FN(name, (parameters)).
#define KELMO_I18N_CARDS(TEXT, FN)                                                                 \
  FN(kelmo_is_available, (std::string_view text))                                                  \
  FN(current_updating_restarts_kelmo_and, (std::string_view text))                                 \
  TEXT(update_and_restart)                                                                         \
  TEXT(downloading_and_replacing_kelmo_will)                                                       \
  FN(update_failed, (std::string_view text))                                                       \
  TEXT(retry)                                                                                      \
  FN(cant_read_from_info_plist, (std::string_view text))                                           \
  TEXT(couldnt_run_curl)                                                                           \
  FN(download_failed, (std::string_view text))                                                     \
  TEXT(update_manifest_is_malformed)                                                               \
  TEXT(couldnt_compute_checksum)                                                                   \
  FN(this_version_has_no_package, (std::string_view text))                                         \
  TEXT(unexpected_app_bundle_path)                                                                 \
  FN(isnt_writable_reinstall_kelmo_into, (std::string_view text))                                  \
  TEXT(macos_is_running_kelmo_from)                                                                \
  TEXT(couldnt_copy_kelmo_app)                                                                     \
  TEXT(package_checksum_mismatch_update_aborted)                                                   \
  TEXT(couldnt_unpack_package)                                                                     \
  TEXT(package_contains_no_app)                                                                    \
  TEXT(package_doesnt_match_version_manifest)                                                      \
  TEXT(couldnt_move_old_version_aside)                                                             \
  TEXT(couldnt_put_new_version_in)                                                                 \
  TEXT(couldnt_schedule_restart)                                                                   \
  TEXT(move_to_applications)                                                                       \
  TEXT(kelmo_was_opened_straight_from)                                                             \
  TEXT(move_and_restart)                                                                           \
  TEXT(copying_kelmo_will_restart_when)                                                            \
  FN(move_failed, (std::string_view text))                                                         \
  TEXT(anonymous_usage_statistics)                                                                 \
  TEXT(only_counts_how_many_people)                                                                \
  TEXT(got_it)                                                                                     \
  TEXT(you_can_turn_this_off)

// The members follow the cards in turn: the update card with the updater's errors, then the move
// to Applications from `move_to_applications` on, then the four privacy texts from
// `anonymous_usage_statistics` to the end. The formatting entries here all take a single string
// view called `text`, so the signature does not tell a version from a path or a reason; the
// entry's name and its wording in the tables have to be checked before passing a value.
struct Cards {
  // Members are declared in list order, and an initializer has to follow that order whether or not
  // it names the members. Moving a row therefore means moving the matching line in the three
  // language tables. Two neighbouring texts such as `couldnt_unpack_package` and
  // `package_contains_no_app` could otherwise trade places without a type error to show it.
  KELMO_I18N_CARDS(KELMO_I18N_TEXT_FIELD, KELMO_I18N_FN_FIELD)
};

using Area = Cards;
// This describes the rows of the list and not the wording of a language, so one array serves the
// three tables. Its order is that of the members: `kelmo_is_available` comes first and
// `you_can_turn_this_off` last. Adding a row lengthens it with no number to update.
inline constexpr std::array kEntries{KELMO_I18N_CARDS(KELMO_I18N_TEXT_ENTRY, KELMO_I18N_FN_ENTRY)};

// The `cards` member of a `Messages` object is a reference to a table of this type, not a copy, so
// the table has to live as long as the program; a namespace-scope object does.
extern const Cards EN;
// It is constant like `EN`: changing the language selects another table and never rewrites this
// one.
extern const Cards JA;
// New rows have to be filled in here as well as in `EN` and `JA`, since the struct is shared by
// the three.
extern const Cards ZH;

} // namespace kelmo::i18n::cards
