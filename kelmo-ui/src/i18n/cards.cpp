#include "kelmo/i18n/cards.h"

#include <fmt/format.h>

namespace kelmo::i18n::cards {

constexpr Cards kEN{
    .kelmo_is_available =
        [](std::string_view text) { return fmt::format("kelmo {} is available", text); },
    .current_updating_restarts_kelmo_and =
        [](std::string_view text) {
          return fmt::format("Current {} · updating restarts kelmo and closes embedded terminals",
                             text);
        },
    .update_and_restart = "Update and restart",
    .downloading_and_replacing_kelmo_will =
        "Downloading and replacing — kelmo will restart when done…",
    .update_failed = [](std::string_view text) { return fmt::format("Update failed: {}", text); },
    .retry = "Retry",
    .cant_read_from_info_plist =
        [](std::string_view text) { return fmt::format("Can't read {} from Info.plist", text); },
    .couldnt_run_curl = "Couldn't run curl",
    .download_failed =
        [](std::string_view text) { return fmt::format("Download failed: {}", text); },
    .update_manifest_is_malformed = "The update manifest is malformed",
    .couldnt_compute_checksum = "Couldn't compute the checksum",
    .this_version_has_no_package =
        [](std::string_view text) {
          return fmt::format("This version has no package for {}", text);
        },
    .unexpected_app_bundle_path = "Unexpected app bundle path",
    .isnt_writable_reinstall_kelmo_into =
        [](std::string_view text) {
          return fmt::format(
              "{} isn't writable — reinstall kelmo into ~/Applications to enable automatic updates",
              text);
        },
    .macos_is_running_kelmo_from =
        "macOS is running kelmo from a temporary read-only copy (it was opened straight from where "
        "it was downloaded), so it can't update itself. Move kelmo.app into Applications in Finder "
        "(skip if already there), quit kelmo, open it again, then update",
    .couldnt_copy_kelmo_app = "Couldn't copy kelmo.app",
    .package_checksum_mismatch_update_aborted = "Package checksum mismatch — update aborted",
    .couldnt_unpack_package = "Couldn't unpack the package",
    .package_contains_no_app = "The package contains no .app",
    .package_doesnt_match_version_manifest =
        "The package doesn't match the version manifest — update aborted",
    .couldnt_move_old_version_aside = "Couldn't move the old version aside",
    .couldnt_put_new_version_in = "Couldn't put the new version in place — restored the old one",
    .couldnt_schedule_restart = "Couldn't schedule the restart",
    .move_to_applications = "Move to Applications",
    .kelmo_was_opened_straight_from =
        "kelmo was opened straight from where it was downloaded, so macOS runs it from a read-only "
        "copy and it can't update itself. Move it once and kelmo restarts from Applications.",
    .move_and_restart = "Move and restart",
    .copying_kelmo_will_restart_when = "Copying — kelmo will restart when done…",
    .move_failed = [](std::string_view text) { return fmt::format("Move failed: {}", text); },
    .anonymous_usage_statistics = "Anonymous usage statistics",
    .only_counts_how_many_people =
        "Only counts how many people use kelmo and which version — nothing that identifies you. No "
        "code, files, repository info or conversations are collected.",
    .got_it = "Got it",
    .you_can_turn_this_off = "You can turn this off anytime in Settings (Ctrl+,)",
};

constexpr Cards kJA{
    .kelmo_is_available = kEN.kelmo_is_available,
    .current_updating_restarts_kelmo_and = kEN.current_updating_restarts_kelmo_and,
    .update_and_restart = kEN.update_and_restart,
    .downloading_and_replacing_kelmo_will = kEN.downloading_and_replacing_kelmo_will,
    .update_failed = kEN.update_failed,
    .retry = kEN.retry,
    .cant_read_from_info_plist = kEN.cant_read_from_info_plist,
    .couldnt_run_curl = kEN.couldnt_run_curl,
    .download_failed = kEN.download_failed,
    .update_manifest_is_malformed = kEN.update_manifest_is_malformed,
    .couldnt_compute_checksum = kEN.couldnt_compute_checksum,
    .this_version_has_no_package = kEN.this_version_has_no_package,
    .unexpected_app_bundle_path = kEN.unexpected_app_bundle_path,
    .isnt_writable_reinstall_kelmo_into = kEN.isnt_writable_reinstall_kelmo_into,
    .macos_is_running_kelmo_from = kEN.macos_is_running_kelmo_from,
    .couldnt_copy_kelmo_app = kEN.couldnt_copy_kelmo_app,
    .package_checksum_mismatch_update_aborted = kEN.package_checksum_mismatch_update_aborted,
    .couldnt_unpack_package = kEN.couldnt_unpack_package,
    .package_contains_no_app = kEN.package_contains_no_app,
    .package_doesnt_match_version_manifest = kEN.package_doesnt_match_version_manifest,
    .couldnt_move_old_version_aside = kEN.couldnt_move_old_version_aside,
    .couldnt_put_new_version_in = kEN.couldnt_put_new_version_in,
    .couldnt_schedule_restart = kEN.couldnt_schedule_restart,
    .move_to_applications = kEN.move_to_applications,
    .kelmo_was_opened_straight_from = kEN.kelmo_was_opened_straight_from,
    .move_and_restart = kEN.move_and_restart,
    .copying_kelmo_will_restart_when = kEN.copying_kelmo_will_restart_when,
    .move_failed = kEN.move_failed,
    .anonymous_usage_statistics = kEN.anonymous_usage_statistics,
    .only_counts_how_many_people = kEN.only_counts_how_many_people,
    .got_it = kEN.got_it,
    .you_can_turn_this_off = kEN.you_can_turn_this_off,
};

constexpr Cards kZH{
    .kelmo_is_available = kEN.kelmo_is_available,
    .current_updating_restarts_kelmo_and = kEN.current_updating_restarts_kelmo_and,
    .update_and_restart = kEN.update_and_restart,
    .downloading_and_replacing_kelmo_will = kEN.downloading_and_replacing_kelmo_will,
    .update_failed = kEN.update_failed,
    .retry = kEN.retry,
    .cant_read_from_info_plist = kEN.cant_read_from_info_plist,
    .couldnt_run_curl = kEN.couldnt_run_curl,
    .download_failed = kEN.download_failed,
    .update_manifest_is_malformed = kEN.update_manifest_is_malformed,
    .couldnt_compute_checksum = kEN.couldnt_compute_checksum,
    .this_version_has_no_package = kEN.this_version_has_no_package,
    .unexpected_app_bundle_path = kEN.unexpected_app_bundle_path,
    .isnt_writable_reinstall_kelmo_into = kEN.isnt_writable_reinstall_kelmo_into,
    .macos_is_running_kelmo_from = kEN.macos_is_running_kelmo_from,
    .couldnt_copy_kelmo_app = kEN.couldnt_copy_kelmo_app,
    .package_checksum_mismatch_update_aborted = kEN.package_checksum_mismatch_update_aborted,
    .couldnt_unpack_package = kEN.couldnt_unpack_package,
    .package_contains_no_app = kEN.package_contains_no_app,
    .package_doesnt_match_version_manifest = kEN.package_doesnt_match_version_manifest,
    .couldnt_move_old_version_aside = kEN.couldnt_move_old_version_aside,
    .couldnt_put_new_version_in = kEN.couldnt_put_new_version_in,
    .couldnt_schedule_restart = kEN.couldnt_schedule_restart,
    .move_to_applications = kEN.move_to_applications,
    .kelmo_was_opened_straight_from = kEN.kelmo_was_opened_straight_from,
    .move_and_restart = kEN.move_and_restart,
    .copying_kelmo_will_restart_when = kEN.copying_kelmo_will_restart_when,
    .move_failed = kEN.move_failed,
    .anonymous_usage_statistics = kEN.anonymous_usage_statistics,
    .only_counts_how_many_people = kEN.only_counts_how_many_people,
    .got_it = kEN.got_it,
    .you_can_turn_this_off = kEN.you_can_turn_this_off,
};

const Cards EN = kEN;
const Cards JA = kJA;
const Cards ZH = kZH;

} // namespace kelmo::i18n::cards
