#include "kelmo/i18n/sidebar.h"

#include "kelmo/i18n/common.h"

#include <fmt/format.h>

namespace kelmo::i18n::sidebar {

constexpr Sidebar kEN{
    .projects = "Projects",
    .open_or_clone_repository = "Open or clone a repository",
    .temporary_group =
        [](size_t count) { return fmt::format("AI temporary workspaces · {}", count); },
    .merged_group = [](size_t count) { return fmt::format("Merged · {}", count); },
    .settings = "Settings (Ctrl+,)",
    .settings_update_is_ready = "Settings (Ctrl+,) · an update is ready",
    .teammates = "Teammates",
    .see_code_teammates_are_still =
        "See the code teammates are still working on, and let them see yours",
    .turn_on = "Turn on",
    .sharing_invite =
        [](std::string_view name, size_t sharing) {
          if (sharing < 2)
            return fmt::format("{} is sharing · turn on to see what they're changing", name);
          if (sharing == 2)
            return fmt::format(
                "{} and 1 other are sharing · turn on to see what everyone is changing", name);
          return fmt::format(
              "{} and {} others are sharing · turn on to see what everyone is changing", name,
              sharing - 1);
        },
    .sharing_explained =
        "Code on this computer that the team doesn't have yet — uncommitted changes, new files, "
        "commits you haven't sent — will be synced to the team repository, visible to anyone with "
        "access to it. Files listed in .gitignore and AI temporary workspaces are left out. Your "
        "AIs can also leave each other messages, which are stored in the team repository too. You "
        "can turn it off anytime: syncing stops and what was synced is removed (except what "
        "teammates have already seen).",
    .start_sharing = "Start sharing",
    .not_now = "Not now",
    .youre_sharing = "You're sharing",
    .turn_off = "Turn off",
    .couldnt_sync_to_team_repository = "Couldn't sync to the team repository · will retry",
    .not_shared_yet_set_your = "Not shared yet: set your git email first (git config user.email)",
    .not_shared_this_repository_has = "Not shared: this repository has no team remote",
    .turned_off_but_synced_code =
        "Turned off, but synced code isn't fully taken back yet · will retry",
    .teammates_show_up_here_once = "Teammates show up here once they turn it on",
    .may_be_out_of_date = "may be out of date",
    .main_branch = "Main branch",
    .teammate_changing =
        [](std::string_view name, std::string_view branch) {
          return fmt::format("{} is changing · {}", name, branch);
        },
    .identity_changed =
        [](std::string_view name) {
          return fmt::format("{}'s identity changed — maybe a new computer, maybe someone "
                             "pretending. Nothing from them is shown until you confirm it's really "
                             "them (ask them in person or in chat).",
                             name);
        },
    .fingerprint_change =
        [](std::string_view old_fingerprint, std::string_view new_fingerprint) {
          return fmt::format("Fingerprint {} → {}", old_fingerprint, new_fingerprint);
        },
    .its_really_them = "It's really them",
    .identity_impersonated =
        [](std::string_view fingerprint) {
          return fmt::format(
              "Someone published a kelmo identity with your email that isn't this computer's key "
              "(fingerprint {}). If you haven't reinstalled or switched computers, tell your "
              "teammates not to trust anything sent in your name before now.",
              fingerprint);
        },
    .got_it = "Got it",
    .waiting_for_reply =
        [](std::string_view name) {
          return fmt::format("Your AI is waiting for {}'s reply…", name);
        },
    .reply_received =
        [](std::string_view name, std::string_view reply, std::string_view when) {
          return fmt::format("{0} replied ({2}, handed to your AI): {1}", name, reply, when);
        },
    .rename = "Rename",
    .restore_folder_name = "Restore folder name",
    .leave_empty_to_use_folder = "Leave empty to use the folder name",
};

constexpr Sidebar kJA{
    .projects = kEN.projects,
    .open_or_clone_repository = kEN.open_or_clone_repository,
    .temporary_group = kEN.temporary_group,
    .merged_group = kEN.merged_group,
    .settings = kEN.settings,
    .settings_update_is_ready = kEN.settings_update_is_ready,
    .teammates = kEN.teammates,
    .see_code_teammates_are_still = kEN.see_code_teammates_are_still,
    .turn_on = kEN.turn_on,
    .sharing_invite =
        [](std::string_view name, size_t sharing) {
          if (sharing < 2)
            return fmt::format("{} さんが共有中 · オンにすると作業中の内容が見えます", name);
          return fmt::format(
              "{} さんほか {} 人が共有中 · オンにするとみんなの作業中の内容が見えます", name,
              sharing - 1);
        },
    .sharing_explained = kEN.sharing_explained,
    .start_sharing = kEN.start_sharing,
    .not_now = kEN.not_now,
    .youre_sharing = kEN.youre_sharing,
    .turn_off = kEN.turn_off,
    .couldnt_sync_to_team_repository = kEN.couldnt_sync_to_team_repository,
    .not_shared_yet_set_your = kEN.not_shared_yet_set_your,
    .not_shared_this_repository_has = kEN.not_shared_this_repository_has,
    .turned_off_but_synced_code = kEN.turned_off_but_synced_code,
    .teammates_show_up_here_once = kEN.teammates_show_up_here_once,
    .may_be_out_of_date = kEN.may_be_out_of_date,
    .main_branch = kEN.main_branch,
    .teammate_changing = kEN.teammate_changing,
    .identity_changed = kEN.identity_changed,
    .fingerprint_change = kEN.fingerprint_change,
    .its_really_them = kEN.its_really_them,
    .identity_impersonated = kEN.identity_impersonated,
    .got_it = kEN.got_it,
    .waiting_for_reply = kEN.waiting_for_reply,
    .reply_received =
        [](std::string_view name, std::string_view reply, std::string_view when) {
          return fmt::format("{} さんの返事({}・AI に渡し済み):{}", name, when, reply);
        },
    .rename = kEN.rename,
    .restore_folder_name = kEN.restore_folder_name,
    .leave_empty_to_use_folder = kEN.leave_empty_to_use_folder,
};

constexpr Sidebar kZH{
    .projects = kEN.projects,
    .open_or_clone_repository = kEN.open_or_clone_repository,
    .temporary_group = kEN.temporary_group,
    .merged_group = kEN.merged_group,
    .settings = kEN.settings,
    .settings_update_is_ready = kEN.settings_update_is_ready,
    .teammates = kEN.teammates,
    .see_code_teammates_are_still = kEN.see_code_teammates_are_still,
    .turn_on = kEN.turn_on,
    .sharing_invite =
        [](std::string_view name, size_t sharing) {
          if (sharing < 2)
            return fmt::format("{}已开启 · 开启后就能看到对方正在改的", zh_name(name));
          return fmt::format("{}等 {} 人已开启 · 开启后就能看到大家正在改的", zh_name(name),
                             sharing);
        },
    .sharing_explained = kEN.sharing_explained,
    .start_sharing = kEN.start_sharing,
    .not_now = kEN.not_now,
    .youre_sharing = kEN.youre_sharing,
    .turn_off = kEN.turn_off,
    .couldnt_sync_to_team_repository = kEN.couldnt_sync_to_team_repository,
    .not_shared_yet_set_your = kEN.not_shared_yet_set_your,
    .not_shared_this_repository_has = kEN.not_shared_this_repository_has,
    .turned_off_but_synced_code = kEN.turned_off_but_synced_code,
    .teammates_show_up_here_once = kEN.teammates_show_up_here_once,
    .may_be_out_of_date = kEN.may_be_out_of_date,
    .main_branch = kEN.main_branch,
    .teammate_changing =
        [](std::string_view name, std::string_view branch) {
          return fmt::format("{}正在改的 · {}", zh_name(name), branch);
        },
    .identity_changed = kEN.identity_changed,
    .fingerprint_change = kEN.fingerprint_change,
    .its_really_them = kEN.its_really_them,
    .identity_impersonated = kEN.identity_impersonated,
    .got_it = kEN.got_it,
    .waiting_for_reply =
        [](std::string_view name) { return fmt::format("AI 在等 {}回复…", zh_name(name)); },
    .reply_received =
        [](std::string_view name, std::string_view reply, std::string_view when) {
          return fmt::format("{}回复了({} · 已交给 AI):{}", zh_name(name), when, reply);
        },
    .rename = kEN.rename,
    .restore_folder_name = kEN.restore_folder_name,
    .leave_empty_to_use_folder = kEN.leave_empty_to_use_folder,
};

const Sidebar EN = kEN;
const Sidebar JA = kJA;
const Sidebar ZH = kZH;

} // namespace kelmo::i18n::sidebar
