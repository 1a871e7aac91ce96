#include "kelmo/i18n/settings.h"

#include <fmt/format.h>

namespace kelmo::i18n::settings {

constexpr Settings kEN{
    .settings = "Settings",
    .general = "General",
    .language = "Language",
    .interface_language_takes_effect_immediately = "Interface language. Takes effect immediately.",
    .updates = "Updates",
    .current_version =
        [](std::string_view version) { return fmt::format("Current version {}", version); },
    .latest_version =
        [](std::string_view version) { return fmt::format("{} is the latest version", version); },
    .update_available =
        [](std::string_view version, std::string_view current) {
          return fmt::format("kelmo {} is available (current {}). Updating restarts kelmo and "
                             "closes embedded terminals.",
                             version, current);
        },
    .checking_for_updates = "Checking for updates…",
    .check_for_updates = "Check for updates",
    .update_check_failed =
        [](std::string_view error) { return fmt::format("Couldn't check for updates: {}", error); },
    .updating = "Updating…",
    .notifications = "Notifications",
    .when_ai_stops_and_waits = "When an AI stops and waits for you (permission, a question), you "
                               "get a notification — but not while you're already looking at it.",
    .allow_notifications = "Allow notifications",
    .on = "On",
    .send_test = "Send a test",
    .notifications_are_turned_off_they =
        "Notifications are turned off. They can only be turned back on in System Settings.",
    .open_system_settings = "Open System Settings",
    .this_build_isnt_running_from =
        "This build isn't running from an .app (development build), so it "
        "can't send system notifications.",
    .kelmo_notifications_are_on = "kelmo notifications are on",
    .this_is_how_youll_hear = "This is how you'll hear when an AI is waiting for you.",
    .welcome_tour = "Welcome tour",
    .walk_through_kelmos_main_features = "Walk through kelmo's main features again.",
    .replay = "Replay",
    .privacy = "Privacy",
    .confirm_before_closing_ai_session = "Confirm before closing an AI session",
    .ask_before_w_closes_terminal = "Ask before Ctrl+W closes a terminal tab where an AI is "
                                    "running — closing ends the session.",
    .anonymous_usage_statistics = "Anonymous usage statistics",
    .usage_statistics_explained =
        "Only counts how many people use kelmo and which version — nothing that identifies you. No "
        "code, files, repository info or conversations are collected.",
    .turned_off_by_launch_environment = "Turned off by the launch environment.",
    .team_plan = "Team plan",
    .in_development = "In development",
    .team_plan_explained =
        "Everything here stays free for you. The Team plan adds what needs a server: team diffs "
        "and annotations, real-time sync with teammates (no waiting on git), deciding together "
        "when two people collide, and team messages in seconds. Our relay only forwards sync "
        "messages — it doesn't store your data.",
    .no_price_yet_want_it =
        "No price yet. Want it for your team, or need self-hosting? Tell us what you need.",
    .contact_us = "Contact us",
    .remove_kelmo = "Remove kelmo",
    .remove_kelmo_from_this_mac = "Remove kelmo from this Mac",
    .disconnects_claude_code_deletes_all = "Disconnects Claude Code, deletes all of kelmo's "
                                           "settings and data, and moves the app to the Trash.",
    .remove_kelmo_2 = "Remove kelmo…",
    .this_will_remove = "This will remove:",
    .connection_to_claude_code_only = "The connection to Claude Code (only what kelmo added; other "
                                      "tools' settings are left alone)",
    .kelmos_settings_preferences_and_saved = "kelmo's settings, preferences and saved window state",
    .collaboration_records_recent_projects_and =
        "Collaboration records, recent projects, and the agent status and timeline checkpoints "
        "kelmo keeps inside each repository",
    .remove_app_itself =
        [](std::string_view path) {
          return fmt::format("The app itself — {} is moved to the Trash", path);
        },
    .this_copy_was_opened_straight =
        "This copy was opened straight from Downloads, so macOS runs it from a temporary location. "
        "After kelmo quits, drag kelmo.app from Downloads to the Trash yourself.",
    .keep_collaboration_records_and_timeline =
        "Keep collaboration records and timeline checkpoints (for reinstalling)",
    .kelmo_quits_when_done_sessions =
        "kelmo quits when done. Sessions in embedded terminals end with it; Claude Code's own "
        "conversation history is not touched.",
    .remove_and_quit = "Remove and quit",
    .removing = "Removing…",
    .nothing_removed =
        [](std::string_view error) { return fmt::format("Nothing was removed: {}", error); },
};

constexpr Settings kJA{
    .settings = kEN.settings,
    .general = kEN.general,
    .language = kEN.language,
    .interface_language_takes_effect_immediately = kEN.interface_language_takes_effect_immediately,
    .updates = kEN.updates,
    .current_version = kEN.current_version,
    .latest_version = kEN.latest_version,
    .update_available = kEN.update_available,
    .checking_for_updates = kEN.checking_for_updates,
    .check_for_updates = kEN.check_for_updates,
    .update_check_failed = kEN.update_check_failed,
    .updating = kEN.updating,
    .notifications = kEN.notifications,
    .when_ai_stops_and_waits = kEN.when_ai_stops_and_waits,
    .allow_notifications = kEN.allow_notifications,
    .on = kEN.on,
    .send_test = kEN.send_test,
    .notifications_are_turned_off_they = kEN.notifications_are_turned_off_they,
    .open_system_settings = kEN.open_system_settings,
    .this_build_isnt_running_from = kEN.this_build_isnt_running_from,
    .kelmo_notifications_are_on = kEN.kelmo_notifications_are_on,
    .this_is_how_youll_hear = kEN.this_is_how_youll_hear,
    .welcome_tour = kEN.welcome_tour,
    .walk_through_kelmos_main_features = kEN.walk_through_kelmos_main_features,
    .replay = kEN.replay,
    .privacy = kEN.privacy,
    .confirm_before_closing_ai_session = kEN.confirm_before_closing_ai_session,
    .ask_before_w_closes_terminal = kEN.ask_before_w_closes_terminal,
    .anonymous_usage_statistics = kEN.anonymous_usage_statistics,
    .usage_statistics_explained = kEN.usage_statistics_explained,
    .turned_off_by_launch_environment = kEN.turned_off_by_launch_environment,
    .team_plan = kEN.team_plan,
    .in_development = kEN.in_development,
    .team_plan_explained = kEN.team_plan_explained,
    .no_price_yet_want_it = kEN.no_price_yet_want_it,
    .contact_us = kEN.contact_us,
    .remove_kelmo = kEN.remove_kelmo,
    .remove_kelmo_from_this_mac = kEN.remove_kelmo_from_this_mac,
    .disconnects_claude_code_deletes_all = kEN.disconnects_claude_code_deletes_all,
    .remove_kelmo_2 = kEN.remove_kelmo_2,
    .this_will_remove = kEN.this_will_remove,
    .connection_to_claude_code_only = kEN.connection_to_claude_code_only,
    .kelmos_settings_preferences_and_saved = kEN.kelmos_settings_preferences_and_saved,
    .collaboration_records_recent_projects_and = kEN.collaboration_records_recent_projects_and,
    .remove_app_itself = kEN.remove_app_itself,
    .this_copy_was_opened_straight = kEN.this_copy_was_opened_straight,
    .keep_collaboration_records_and_timeline = kEN.keep_collaboration_records_and_timeline,
    .kelmo_quits_when_done_sessions = kEN.kelmo_quits_when_done_sessions,
    .remove_and_quit = kEN.remove_and_quit,
    .removing = kEN.removing,
    .nothing_removed = kEN.nothing_removed,
};

constexpr Settings kZH{
    .settings = kEN.settings,
    .general = kEN.general,
    .language = kEN.language,
    .interface_language_takes_effect_immediately = kEN.interface_language_takes_effect_immediately,
    .updates = kEN.updates,
    .current_version = kEN.current_version,
    .latest_version = kEN.latest_version,
    .update_available = kEN.update_available,
    .checking_for_updates = kEN.checking_for_updates,
    .check_for_updates = kEN.check_for_updates,
    .update_check_failed = kEN.update_check_failed,
    .updating = kEN.updating,
    .notifications = kEN.notifications,
    .when_ai_stops_and_waits = kEN.when_ai_stops_and_waits,
    .allow_notifications = kEN.allow_notifications,
    .on = kEN.on,
    .send_test = kEN.send_test,
    .notifications_are_turned_off_they = kEN.notifications_are_turned_off_they,
    .open_system_settings = kEN.open_system_settings,
    .this_build_isnt_running_from = kEN.this_build_isnt_running_from,
    .kelmo_notifications_are_on = kEN.kelmo_notifications_are_on,
    .this_is_how_youll_hear = kEN.this_is_how_youll_hear,
    .welcome_tour = kEN.welcome_tour,
    .walk_through_kelmos_main_features = kEN.walk_through_kelmos_main_features,
    .replay = kEN.replay,
    .privacy = kEN.privacy,
    .confirm_before_closing_ai_session = kEN.confirm_before_closing_ai_session,
    .ask_before_w_closes_terminal = kEN.ask_before_w_closes_terminal,
    .anonymous_usage_statistics = kEN.anonymous_usage_statistics,
    .usage_statistics_explained = kEN.usage_statistics_explained,
    .turned_off_by_launch_environment = kEN.turned_off_by_launch_environment,
    .team_plan = kEN.team_plan,
    .in_development = kEN.in_development,
    .team_plan_explained = kEN.team_plan_explained,
    .no_price_yet_want_it = kEN.no_price_yet_want_it,
    .contact_us = kEN.contact_us,
    .remove_kelmo = kEN.remove_kelmo,
    .remove_kelmo_from_this_mac = kEN.remove_kelmo_from_this_mac,
    .disconnects_claude_code_deletes_all = kEN.disconnects_claude_code_deletes_all,
    .remove_kelmo_2 = kEN.remove_kelmo_2,
    .this_will_remove = kEN.this_will_remove,
    .connection_to_claude_code_only = kEN.connection_to_claude_code_only,
    .kelmos_settings_preferences_and_saved = kEN.kelmos_settings_preferences_and_saved,
    .collaboration_records_recent_projects_and = kEN.collaboration_records_recent_projects_and,
    .remove_app_itself = kEN.remove_app_itself,
    .this_copy_was_opened_straight = kEN.this_copy_was_opened_straight,
    .keep_collaboration_records_and_timeline = kEN.keep_collaboration_records_and_timeline,
    .kelmo_quits_when_done_sessions = kEN.kelmo_quits_when_done_sessions,
    .remove_and_quit = kEN.remove_and_quit,
    .removing = kEN.removing,
    .nothing_removed = kEN.nothing_removed,
};

const Settings EN = kEN;
const Settings JA = kJA;
const Settings ZH = kZH;

} // namespace kelmo::i18n::settings
