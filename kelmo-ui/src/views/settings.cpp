/*
 * Builds the settings panel, a modal card over the window, and the controls in it. Its state is
 * the SettingsPanel global: open_at puts a fresh one in place, close only clears its open flag,
 * and render draws from it while it is open. The switches store a change first, copy it into the
 * global and then call redraw, which refreshes the windows after the current update. An opening
 * also starts two background jobs that end by themselves: one watches the notification permission,
 * the other lays the panel out in the other languages before a switch asks for them.
 */
#include "kelmo/views/settings.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "../app/live_app.h"
#include "kelmo/i18n_scope.h"
#include "kelmo/notify.h"
#include "kelmo/prefs.h"
#include "kelmo/telemetry.h"
#include "kelmo/updater.h"
#include "kelmo/views/cards.h"
#include "kelmo/views/claude_section.h"
#include "kelmo/views/common.h"
#include "kelmo/views/onboarding.h"
#include "plume_base/styled.h"
#include "plume_component/button/button.h"
#include "plume_component/styled.h"
#include "plume_component/switch.h"
#include "plume_component/theme.h"
#include "plume_component/when_still.h"
#include "root_parts.h"
#include "settings_parts.h"
#include "uifw/app.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/platform.h"
#include "uifw/window.h"

namespace kelmo::views::settings {

using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::button::button::Button;
using plume_component::button::button::ButtonVariant;
using plume_component::theme::Theme;
using uifw::AnyElement;
using uifw::Hsla;
using uifw::px;
using uifw::rems;

namespace {

// The key under which the answer is stored; the switch in general_block writes it and open_at
// reads it back.
constexpr const char* kConfirmClose = "confirm_close_claude";
// The product's site; the team plan's page sits under a folder per language.
constexpr std::string_view kSite = "https://kelmo.dev/";

// The languages the panel's switch offers, each under its own name.
struct Choice {
  Lang lang;
  const char* name;
};
// The order here is the order of the buttons. lay_out_switch_ahead walks the same list, so a
// language added here is laid out ahead as well.
constexpr Choice kChoices[] = {{Lang::En, "English"}, {Lang::Ja, "日本語"}, {Lang::Zh, "中文"}};

// Whether the launch environment switched usage statistics off (present, even empty).
bool telemetry_forced_off() {
  return std::getenv("KELMO_NO_TELEMETRY") != nullptr;
}

AnyElement general_block(uifw::App& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().settings;
  const Hsla fg = theme.colors.popover_foreground;
  const Hsla muted = theme.colors.muted_foreground;
  // Built without block(), whose top border would come right below the header's bottom border.
  uifw::Div general =
      v_flex().p(rems(1.0f)).gap(rems(0.75f)).child(block_title(std::string(t.general), cx));
  // update_row gives nothing when there is no update status, and the column then starts with the
  // notifications.
  if (std::optional<AnyElement> updates = update_row(cx))
    std::move(general).child(std::move(*updates));
  std::move(general).child(notify_row(cx));
  std::move(general).child(row(std::string(t.language),
                               std::string(t.interface_language_takes_effect_immediately),
                               language_switcher(cx), fg, muted));
  const SettingsPanel* panel = cx.try_global<SettingsPanel>();
  // Without a panel global the question counts as on, just as open_at treats a setting that was
  // never stored.
  const bool confirm = !panel || panel->confirm_close;
  std::move(general).child(row(
      std::string(t.confirm_before_closing_ai_session), std::string(t.ask_before_w_closes_terminal),
      AnyElement(plume_component::switch_::Switch(uifw::ElementId("settings-confirm-close"))
                     .checked(confirm)
                     .on_change([](bool on, uifw::Window&, uifw::App& app) {
                       // A refused write (an unusable settings file) leaves the switch as
                       // it is stored.
                       if (prefs::set_i64(kConfirmClose, on ? 1 : 0) &&
                           app.has_global<SettingsPanel>())
                         app.update_global<SettingsPanel>(
                             [&](SettingsPanel& p, uifw::App&) { p.confirm_close = on; });
                       // Runs after a refused write too, so the switch is drawn again from
                       // confirm_close, which then still holds the old value.
                       redraw(app);
                     })),
      fg, muted));
  std::move(general).child(
      row(std::string(t.welcome_tour), std::string(t.walk_through_kelmos_main_features),
          AnyElement(small_button("settings-onboarding", std::string(t.replay))
                         .on_click([](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
                           // The panel closes before the tour is asked for, so the two are not
                           // open together.
                           close(app);
                           // Once the click is handled: the tour from its first page.
                           app.defer([](uifw::App& a) { onboarding::open(0, a); });
                         })),
          fg, muted));
  return AnyElement(std::move(general));
}

AnyElement privacy_block(uifw::App& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().settings;
  const SettingsPanel* panel = cx.try_global<SettingsPanel>();
  const bool forced_off = telemetry_forced_off();
  // The launch environment wins over the stored choice: the switch then shows off and is disabled,
  // whatever telemetry_on holds.
  const bool on = !forced_off && panel && panel->telemetry_on;
  return AnyElement(
      block(0.75f, cx)
          .child(block_title(std::string(t.privacy), cx))
          .child(row(
              std::string(t.anonymous_usage_statistics),
              std::string(forced_off ? t.turned_off_by_launch_environment
                                     : t.usage_statistics_explained),
              AnyElement(plume_component::switch_::Switch(uifw::ElementId("settings-telemetry"))
                             .checked(on)
                             .disabled(forced_off)
                             .on_change([](bool value, uifw::Window&, uifw::App& app) {
                               // The setting is written first, then the panel's copy. `checked`
                               // reads the copy, so without it the switch would be drawn in its
                               // old position until the panel was opened again.
                               telemetry::set_enabled(value);
                               if (app.has_global<SettingsPanel>())
                                 app.update_global<SettingsPanel>(
                                     [&](SettingsPanel& p, uifw::App&) { p.telemetry_on = value; });
                               redraw(app);
                             })),
              theme.colors.popover_foreground, theme.colors.muted_foreground)));
}

// The panel in the other languages its switch offers, laid out ahead in the window the
// application's commands act on while this opening (its scroll handle) lasts.
void lay_out_switch_ahead(uifw::App& cx) {
  const SettingsPanel* panel = cx.try_global<SettingsPanel>();
  std::optional<uifw::WindowHandle> target = app::detail::target_window(cx);
  if (!panel || !target)
    return;
  // The current language is left out because the panel is already drawn in it; with three choices
  // two remain.
  std::vector<Lang> others;
  for (const Choice& choice : kChoices)
    if (choice.lang != i18n::lang())
      others.push_back(choice.lang);
  (void)target->update(cx, [&, scroll = panel->scroll](uifw::Window& w, uifw::App& app) {
    lay_out_ahead_when_still(
        std::move(others),
        [scroll](uifw::App& a) {
          // Each opening has its own scroll handle, so a job left from an earlier opening ends
          // here instead of running on beside the new one.
          const SettingsPanel* now = a.try_global<SettingsPanel>();
          return now && now->open && now->scroll == scroll;
        },
        w, app);
  });
}

// Moves the keyboard focus to the panel in the window the application's commands act on.
void focus_panel(uifw::App& cx) {
  // The backdrop in render tracks this focus handle, and its Escape handler depends on the focus
  // being in the panel.
  const SettingsPanel* panel = cx.try_global<SettingsPanel>();
  std::optional<uifw::WindowHandle> target = app::detail::target_window(cx);
  if (!panel || !target)
    return;
  (void)target->update(cx, [focus = panel->focus](uifw::Window& w, uifw::App&) { w.focus(focus); });
}

} // namespace

void redraw(uifw::App& cx) {
  // Deferred, so a handler can call this in the middle of its work and the windows are refreshed
  // with the state it leaves behind.
  cx.defer([](uifw::App& app) { cards::refresh_windows(app); });
}

Button small_button(std::string id, std::string label) {
  return Button(uifw::ElementId(std::move(id)))
      .label(std::move(label))
      .size(plume_component::sizing::Size::Small);
}

uifw::Div block(float gap_rem, uifw::App& cx) {
  // The side space is a margin, not padding, so the top border ends where the text does instead of
  // running across the whole card.
  return v_flex()
      .mx(rems(1.0f))
      .py(rems(1.0f))
      .gap(rems(gap_rem))
      .border_t_1()
      .border_color(Theme::global(cx).colors.border);
}

AnyElement block_title(std::string text, uifw::App& cx) {
  return AnyElement(uifw::div()
                        .text_size(rems(0.75f))
                        .text_color(Theme::global(cx).colors.muted_foreground)
                        .child(uifw::text(std::move(text))));
}

// Turns the name a caller asks for into a section index for open_at. An unknown or empty name
// falls through to the general section, and so does a request for the privacy section, which has
// no name here.
size_t section_of(std::string_view name) {
  if (name == "claude")
    return kIntegrations;
  if (name == "team")
    return kTeamPlan;
  if (name == "uninstall")
    return kRemove;
  return kGeneral;
}

void open_at(size_t section, uifw::App& cx) {
  // An index past the last section is not an error; the panel opens at its top.
  if (section > kRemove)
    section = kGeneral;
  SettingsPanel panel;
  // Opening at the removal section starts with the confirmation already showing as wanted; any
  // other section starts without it.
  panel.confirming = section == kRemove;
  panel.open = true;
  // Both switch positions are read anew at each opening, so a change made elsewhere in the
  // meantime shows up.
  panel.telemetry_on = telemetry::enabled();
  // Only a stored 0 turns the question off. A missing value differs from 0 as well, so the default
  // is on.
  panel.confirm_close = prefs::get_i64(kConfirmClose) != std::optional<int64_t>(0);
  // Taken before the panel is moved into the global below. The delayed scroll acts through this
  // copy, which stands for the same scroll position as the one render tracks.
  uifw::ScrollHandle scroll = panel.scroll;
  if (section != kGeneral)
    scroll.scroll_to_top_of_item(section);
  // Replaces the global whole, so the focus and scroll handles of an earlier opening do not carry
  // over to this one.
  cx.set_global(std::move(panel));
  claude_section::refresh(true, cx);
  notify::refresh_permission();
  // Started after the global is in place and the permission has been asked for again, so an answer
  // that arrives a little later still redraws the row.
  watch_permission(cx);
  if (section != kGeneral)
    // On this opening's handle: a panel opened again since keeps its own position.
    cx.spawn([section, scroll](uifw::AsyncApp acx) mutable -> uifw::Async<void> {
        // The scroll asked for above came before this panel was ever laid out. This one repeats it
        // after a pause, when the sections have had time to get their places.
        co_await acx.foreground_executor().timer(std::chrono::milliseconds(kScrollRetryMs));
        const SettingsPanel* now = acx.try_global<SettingsPanel>();
        if (!now || !now->open)
          co_return;
        scroll.scroll_to_top_of_item(section);
        cards::refresh_windows(acx);
      }).detach();
  // Waits until the caller's own update is over. The focus moves first, then the windows are
  // refreshed, and the layouts ahead are queued last because they matter least to what is on
  // screen.
  cx.defer([](uifw::App& app) {
    focus_panel(app);
    cards::refresh_windows(app);
    lay_out_switch_ahead(app);
  });
}

// Leaves the global in place with only its flag cleared, so jobs still running can see that the
// panel is closed. A second call returns early and causes no redraw.
void close(uifw::App& cx) {
  const SettingsPanel* panel = cx.try_global<SettingsPanel>();
  if (!panel || !panel->open)
    return;
  cx.update_global<SettingsPanel>([](SettingsPanel& p, uifw::App&) { p.open = false; });
  redraw(cx);
}

bool is_open(const uifw::App& cx) {
  const SettingsPanel* panel = cx.try_global<SettingsPanel>();
  return panel && panel->open;
}

AnyElement row(std::string title, std::string description, AnyElement control, Hsla title_colour,
               Hsla description_colour) {
  // The text column takes the free width and may shrink to nothing, so a long description wraps.
  // The control keeps its own size and is not pushed out of the card.
  return AnyElement(h_flex()
                        .items_start()
                        .gap(rems(1.0f))
                        .child(v_flex()
                                   .flex_1()
                                   .min_w(px(0))
                                   .gap(rems(0.125f))
                                   .child(uifw::div()
                                              .text_size(rems(0.875f))
                                              .text_color(title_colour)
                                              .child(uifw::text(std::move(title))))
                                   .child(uifw::div()
                                              .text_size(rems(0.75f))
                                              .text_color(description_colour)
                                              .child(uifw::text(std::move(description)))))
                        .child(uifw::div().flex_none().pt(rems(0.125f)).child(std::move(control))));
}

std::optional<AnyElement> update_row(uifw::App& cx) {
  using Kind = cards::update_card::Status::Kind;
  // No status means no row at all; general_block leaves the gap out.
  const std::optional<cards::update_card::Status> status = cards::update_card::status(cx);
  if (!status)
    return std::nullopt;
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().settings;
  const std::string_view running = updater::running_version();
  std::string description;
  // Kept apart from the description, so that after a failed check the row still names the running
  // version and the reason stands below it.
  std::optional<std::string> error;
  // On Linux kelmo does not replace itself: an offer has no button.
  AnyElement control = AnyElement(uifw::div());
  if (status->kind == Kind::Available) {
    description = t.update_available(status->text, running);
  } else {
    switch (status->kind) {
    case Kind::Checking:
      description = std::string(t.checking_for_updates);
      break;
    case Kind::UpToDate:
      description = t.latest_version(running);
      break;
    case Kind::Failed:
      // Falls into the default case on purpose: the failure supplies the error text and the
      // default supplies the description.
      error = t.update_check_failed(status->text);
      [[fallthrough]];
    default:
      description = t.current_version(running);
    }
    // Every state except an offer gets this button. It is disabled while a check runs, so it
    // cannot start a second one.
    control = AnyElement(small_button("settings-check-update", std::string(t.check_for_updates))
                             .disabled(status->kind == Kind::Checking)
                             .on_click([](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
                               cards::update_card::check_now(app);
                             }));
  }
  uifw::Div updates =
      v_flex()
          .gap(rems(0.25f))
          .child(row(std::string(t.updates), std::move(description), std::move(control),
                     theme.colors.popover_foreground, theme.colors.muted_foreground));
  // The message can be of any length; it is cut after three lines.
  if (error)
    std::move(updates).child(uifw::div()
                                 .id("settings-update-error")
                                 .text_size(rems(0.75f))
                                 .text_color(theme.colors.danger_background)
                                 .line_clamp(3)
                                 .child(uifw::text(std::move(*error))));
  return AnyElement(std::move(updates));
}

// Folds the notification state into one number that can be compared and drawn. It is 0 without a
// notification service, PERM + 1 for PERM 1 to 3, and 1 for any other value. notify_row offers the
// allow button for 1 and 2, shows notifications as on for 3 and as refused for 4.
uint8_t permission_snapshot() {
  if (!notify::native::CENTER.load())
    return 0;
  switch (notify::PERM.load()) {
  case 1:
    return 2;
  case 2:
    return 3;
  case 3:
    return 4;
  default:
    return 1;
  }
}

// Polls until the snapshot differs from the one taken here, redraws once and ends; after
// kPermissionPolls rounds without a change it gives up. Each opening of the panel and each press
// of the allow button starts its own watcher, so several can run side by side.
void watch_permission(uifw::App& cx) {
  const uint8_t first = permission_snapshot();
  cx.spawn([first](uifw::AsyncApp acx) -> uifw::Async<void> {
      for (uint32_t poll = 0; poll < kPermissionPolls; ++poll) {
        co_await acx.foreground_executor().timer(std::chrono::milliseconds(kPermissionPollMs));
        // Polls 3, 7, 11 and so on ask for the permission again; the rounds between only read the
        // values already at hand.
        if (poll % 4 == 3)
          notify::refresh_permission();
        if (permission_snapshot() != first) {
          cards::refresh_windows(acx);
          co_return;
        }
      }
    }).detach();
}

AnyElement notify_row(uifw::App& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().settings;
  // Read once, so the text and the control agree even if the permission changes while the row is
  // being built.
  const uint8_t snapshot = permission_snapshot();
  std::string description(snapshot == 0 ? t.no_notification_service : t.when_ai_stops_and_waits);
  // Stays an empty element for snapshots 0 and 4, where there is nothing to press.
  AnyElement control = AnyElement(uifw::div());
  if (snapshot == 1 || snapshot == 2) {
    control = AnyElement(small_button("settings-notify-allow", std::string(t.allow_notifications))
                             .variant(ButtonVariant::Kind::Primary)
                             .on_click([](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
                               // The user's answer is not known when this returns, so the watcher
                               // started next is what brings it into the row.
                               notify::native::request(std::nullopt);
                               watch_permission(app);
                             }));
  } else if (snapshot == 3) {
    const Hsla green = uifw::rgb(0x1a7f37);
    control =
        AnyElement(h_flex()
                       .items_center()
                       .gap(rems(0.5f))
                       .child(h_flex()
                                  .id("settings-notify-on")
                                  .items_center()
                                  .gap(rems(0.25f))
                                  .text_size(rems(0.75f))
                                  .text_color(green)
                                  .child(common::box_icon("circle-check", 0.875f).text_color(green))
                                  .child(uifw::text(std::string(t.on))))
                       .child(small_button("settings-notify-test", std::string(t.send_test))
                                  .on_click([](const uifw::ClickEvent&, uifw::Window&, uifw::App&) {
                                    // Looked up again at the click, because the row was drawn from
                                    // an earlier snapshot.
                                    if (!notify::native::CENTER.load())
                                      return;
                                    const auto& texts = i18n::messages().settings;
                                    notify::native::post(texts.kelmo_notifications_are_on,
                                                         texts.this_is_how_youll_hear, "test");
                                  })));
  } else if (snapshot == 4) {
    // Refused: this desktop has no settings page of its own to send the user to.
    description = fmt::format("{} {}", description, t.notifications_are_turned_off_they);
  }
  return AnyElement(
      uifw::div()
          .id("settings-notify")
          .child(row(std::string(t.notifications), std::move(description), std::move(control),
                     theme.colors.popover_foreground, theme.colors.muted_foreground)));
}

AnyElement language_switcher(uifw::App& cx) {
  const Theme& theme = Theme::global(cx);
  const Lang current = i18n::lang();
  uifw::Div switcher = h_flex()
                           .flex_none()
                           .p(rems(0.125f))
                           .gap(rems(0.125f))
                           .rounded(rems(0.375f))
                           .border_1()
                           .border_color(theme.colors.border)
                           .bg(theme.colors.muted_background);
  for (const Choice& choice : kChoices) {
    const bool chosen = choice.lang == current;
    uifw::Div button =
        uifw::div()
            .id(uifw::ElementId(fmt::format("settings-lang-{}", choice.lang.code())))
            .px(rems(0.625f))
            .py(rems(0.125f))
            .rounded(rems(0.25f))
            .text_size(rems(0.75f))
            .cursor_pointer()
            .on_click([lang = choice.lang](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
              // The current language's button does nothing.
              if (lang == i18n::lang())
                return;
              // The language has to change before the redraw is asked for: the texts are looked up
              // anew while the windows are drawn.
              i18n::set_language(lang);
              redraw(app);
            })
            .child(uifw::text(choice.name));
    // Only the buttons that are not chosen react to hovering; the chosen one is raised by its
    // background and shadow.
    if (chosen)
      std::move(button)
          .text_color(theme.colors.foreground)
          .bg(theme.colors.background)
          .shadow({uifw::BoxShadow{Hsla{0, 0, 0, 0.05f}, {px(0), px(1)}, px(2), px(0)}});
    else
      std::move(button)
          .text_color(theme.colors.muted_foreground)
          .hover([fg = theme.colors.foreground, bg = theme.colors.accent_background](auto s) {
            return s.text_color(fg).bg(bg);
          });
    std::move(switcher).child(std::move(button));
  }
  return AnyElement(std::move(switcher));
}

std::string team_plan_address(Lang lang) {
  // Only Japanese and Chinese have a folder: Lang::Ja gives the site followed by ja/#pricing. Any
  // other language goes to #pricing on the site's own start page.
  const std::string_view folder = lang == Lang::Ja ? "ja/" : lang == Lang::Zh ? "zh/" : "";
  return fmt::format("{}{}#pricing", kSite, folder);
}

AnyElement team_section(uifw::App& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().settings;
  return AnyElement(
      block(0.5f, cx)
          .child(h_flex()
                     .items_center()
                     .gap(rems(0.5f))
                     .child(block_title(std::string(t.team_plan), cx))
                     .child(uifw::div()
                                .px(rems(0.375f))
                                .rounded(rems(0.25f))
                                .border_1()
                                .border_color(theme.colors.border)
                                .text_size(rems(0.75f))
                                .text_color(theme.colors.muted_foreground)
                                .child(uifw::text(std::string(t.in_development)))))
          .child(uifw::div()
                     .text_size(rems(0.75f))
                     .text_color(theme.colors.popover_foreground.opacity(0.85f))
                     .child(uifw::text(std::string(t.team_plan_explained))))
          .child(uifw::div()
                     .text_size(rems(0.75f))
                     .text_color(theme.colors.primary_background)
                     .child(uifw::text(std::string(t.no_price_yet_want_it))))
          .child(h_flex().child(
              small_button("settings-team-join", std::string(t.contact_us))
                  .on_click([](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
                    (void)uifw::open_url(app, team_plan_address(i18n::lang()));
                  }))));
}

namespace {

// The panel's parts top to bottom: the header (0), the body's sections (1 to kRemove + 1), the
// footer.
constexpr size_t kParts = kRemove + 3;

AnyElement header(uifw::App& cx) {
  const Theme& theme = Theme::global(cx);
  return AnyElement(
      h_flex()
          .py(rems(0.75f))
          .px(rems(1.0f))
          .items_center()
          .border_b_1()
          .border_color(theme.colors.border)
          .child(uifw::div()
                     .id("settings-title")
                     .flex_1()
                     .text_size(rems(1.0f))
                     .font_weight(uifw::FontWeight::semibold())
                     .child(uifw::text(std::string(i18n::messages().settings.settings))))
          .child(uifw::div()
                     .id("settings-close")
                     .p(rems(0.125f))
                     .rounded(rems(0.25f))
                     .cursor_pointer()
                     .text_color(theme.colors.muted_foreground)
                     .hover([fg = theme.colors.popover_foreground](auto s) {
                       return s.text_color(fg);
                     })
                     .on_click(
                         [](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) { close(app); })
                     .child(common::box_icon("x", 1.0f))));
}

AnyElement section(size_t index, uifw::App& cx) {
  // Used both to draw the panel and to lay it out ahead, so the two cannot differ. The default
  // case is the removal section; the callers keep the index within kRemove.
  switch (index) {
  case kGeneral:
    return general_block(cx);
  case kIntegrations:
    return AnyElement(block(0.75f, cx).child(claude_section::render_section(cx)));
  case kTeamPlan:
    return team_section(cx);
  case kPrivacy:
    return privacy_block(cx);
  default:
    return uninstall_section(cx);
  }
}

AnyElement footer(uifw::App& cx) {
  const Theme& theme = Theme::global(cx);
  return AnyElement(h_flex()
                        .py(rems(0.5f))
                        .px(rems(1.0f))
                        .border_t_1()
                        .border_color(theme.colors.border)
                        .text_size(rems(0.75f))
                        .text_color(theme.colors.muted_foreground)
                        .child(uifw::text(fmt::format("kelmo {}", updater::running_version()))));
}

// Section i is part i + 1, because the header comes first. Part kRemove + 1 is therefore the last
// section, and kRemove + 2, the last index below kParts, is the footer.
AnyElement part(size_t index, uifw::App& cx) {
  if (index == 0)
    return header(cx);
  if (index <= kRemove + 1)
    return section(index - 1, cx);
  return footer(cx);
}

// The card the parts stand in, as wide as it is drawn.
uifw::Div card(uifw::App& cx) {
  const Theme& theme = Theme::global(cx);
  // render and lay_out_ahead share this card, so text laid out ahead wraps at the same width as
  // the text drawn later. Its height stops at 88 % of the space around it, and render's scrolling
  // body gives way to fit.
  return v_flex()
      .id("settings-panel")
      .w(px(560))
      .max_h(uifw::relative(0.88f))
      .overflow_hidden()
      .bg(theme.colors.popover_background)
      .text_color(theme.colors.popover_foreground)
      .border_1()
      .border_color(theme.colors.border)
      .rounded(rems(0.5f))
      .shadow(plume_component::styled::modal_panel_shadows(0.25f));
}

} // namespace

namespace {
// While the window behind the panel is laid out ahead: the panel's own parts are laid out on
// their own before it, so the window's view is laid out without the panel.
thread_local bool t_behind_only = false;
} // namespace

std::optional<AnyElement> render(uifw::App& cx) {
  const SettingsPanel* panel = cx.try_global<SettingsPanel>();
  // Also gives nothing while lay_out_ahead measures the view behind the panel, although the panel
  // is open then.
  if (!panel || !panel->open || t_behind_only)
    return std::nullopt;

  // The zero minimum height lets the body become shorter than its sections; without it the body
  // would keep their full height and have nothing to scroll.
  uifw::Div body = v_flex()
                       .id("settings-scroll")
                       .relative()
                       .min_h(px(0))
                       .flex_shrink()
                       .overflow_y_scroll()
                       .track_scroll(panel->scroll);
  // The place of each child equals its section index, and open_at relies on that when it scrolls
  // to an item. An extra child before or between the sections would send it to the wrong one.
  for (size_t i = kGeneral; i <= kRemove; ++i)
    std::move(body).child(section(i, cx));

  return AnyElement(
      root::parts::modal_backdrop("settings-backdrop")
          .track_focus(panel->focus)
          .on_key_down([](const uifw::KeyDownEvent& e, uifw::Window&, uifw::App& app) {
            if (e.keystroke.key == "escape")
              close(app);
          })
          .on_mouse_down(uifw::MouseButton::Left, [](const uifw::MouseDownEvent&, uifw::Window&,
                                                     uifw::App& app) { close(app); })
          .child(card(cx)
                     // Presses inside the card never reach the backdrop.
                     .on_mouse_down(uifw::MouseButton::Left,
                                    [](const uifw::MouseDownEvent&, uifw::Window& w, uifw::App&) {
                                      // Without this a press on a switch or button would go on to
                                      // the backdrop and close the panel before the click was
                                      // complete.
                                      w.stop_propagation();
                                    })
                     .child(header(cx))
                     .child(std::move(body))
                     .child(footer(cx))));
}

// Lays out one part in `lang` and tells whether another follows, so the caller can spread the work
// by counting the index up from 0.
bool lay_out_ahead(size_t index, Lang lang, uifw::Window& window, uifw::App& cx) {
  // In another language than the window's, a switch to it redraws the window behind the panel
  // too: after the panel's parts, the window's whole view without the panel.
  const size_t parts = lang != i18n::lang() && window.root_view() ? kParts + 1 : kParts;
  // The number of parts is worked out on each call and can drop by one between calls, for example
  // when the window has meanwhile switched to `lang`.
  if (index >= parts)
    return false;
  // Holds until the function returns. It must come after `parts`, which compares `lang` with the
  // language the window itself uses.
  const i18n::ScopedLanguage in(lang);
  const uifw::Size<uifw::Pixels> size = window.viewport_size();
  // Puts the old value back on every way out. If the flag stayed set, render would give nothing
  // and the open panel would vanish from the next frame.
  struct BehindOnly {
    bool was = std::exchange(t_behind_only, true);
    ~BehindOnly() { t_behind_only = was; }
  };
  std::optional<BehindOnly> behind;
  if (index == kParts)
    behind.emplace();
  (void)window.measure_as_root(
      [index](uifw::Window& w, uifw::App& app) {
        // The root view is taken as it stands. Its call to render gives nothing here, so the
        // panel's parts are not laid out a second time.
        if (index == kParts)
          return AnyElement(*w.root_view());
        return AnyElement(card(app).child(part(index, app)));
      },
      {uifw::AvailableSpace::definite(size.width), uifw::AvailableSpace::definite(size.height)},
      cx);
  // With kParts parts the footer is the last and gives false; with one more part the footer gives
  // true and the window's view follows.
  return index + 1 < parts;
}

void lay_out_ahead_when_still(std::vector<Lang> langs, std::function<bool(uifw::App&)> wanted,
                              uifw::Window& window, uifw::App& cx) {
  // Each turn lays out a single part, which keeps the turns short. The number of turns is limited
  // to kAheadPolls, so parts not reached by then are simply laid out when they are first drawn.
  plume_component::when_still::run(
      window, cx, {.every = std::chrono::milliseconds(kAheadStillMs), .at_most = kAheadPolls},
      [langs = std::move(langs), wanted = std::move(wanted), lang = size_t{0},
       next = size_t{0}](uifw::Window& w, uifw::App& app) mutable {
        // Asked before each part, so closing the panel stops the work at the next turn. An empty
        // list of languages ends at the first one.
        if (lang >= langs.size() || !wanted(app))
          return false;
        // After the last part of one language the count starts again at part 0 of the next. Two
        // languages with the window's view included take 2 * (kParts + 1) turns.
        if (!lay_out_ahead(next++, langs[lang], w, app)) {
          ++lang;
          next = 0;
        }
        return lang < langs.size();
      });
}

} // namespace kelmo::views::settings
