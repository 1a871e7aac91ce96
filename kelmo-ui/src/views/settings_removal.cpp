// The settings panel's last block: removing kelmo, with its confirmation box, and the task that
// runs the removal and quits.
#include <string>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "kelmo/i18n.h"
#include "kelmo/uninstall.h"
#include "kelmo/views/claude_section.h"
#include "kelmo/views/settings.h"
#include "plume_base/styled.h"
#include "plume_component/button/button.h"
#include "plume_component/switch.h"
#include "plume_component/theme.h"
#include "settings_parts.h"
#include "uifw/app.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/quit.h"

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

// Changes the panel's state, when there is one, and redraws every window.
template <class F> void change_panel(uifw::App& cx, F f) {
  // Without a panel global the callback is not run at all and nothing redraws, so variables that a
  // caller fills in through its captures keep their initial values.
  if (!cx.has_global<SettingsPanel>())
    return;
  cx.update_global<SettingsPanel>([&](SettingsPanel& p, uifw::App&) { f(p); });
  redraw(cx);
}

// Returns the Div itself rather than an AnyElement, so a caller can still chain onto it, as the
// error line below does with its id.
uifw::Div text_line(std::string text, Hsla colour) {
  return uifw::div().text_color(colour).child(uifw::text(std::move(text)));
}

// What the box lists, in order.
std::vector<std::string> removed_entries(bool claude_installed, bool keep_records,
                                         const uninstall::Plan& plan) {
  // The result is never empty, because the settings entry has no condition. With Claude installed,
  // records kept and a bundle in the plan it holds three lines; with keep_records off it holds
  // four.
  const auto& t = i18n::messages().settings;
  std::vector<std::string> entries;
  if (claude_installed)
    entries.emplace_back(t.connection_to_claude_code_only);
  entries.emplace_back(t.kelmos_settings_preferences_and_saved);
  if (!keep_records)
    entries.emplace_back(t.collaboration_records_recent_projects_and);
  if (plan.bundle)
    entries.push_back(t.remove_app_itself(claude_section::tilde(plan.bundle->string())));
  return entries;
}

// Rebuilt on each draw from the caller's copy of the panel state, so flipping the keep switch
// redraws the box with the records line added or dropped.
AnyElement confirmation(const SettingsPanel& panel, uifw::App& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().settings;
  const Hsla danger = theme.colors.danger_background;
  const Hsla muted = theme.colors.muted_foreground;
  // This plan only feeds the text of the box. start_uninstall asks for its own once the cleaning
  // is done, so nothing computed here reaches the removal.
  const uninstall::Plan plan = uninstall::plan();
  const auto* claude = cx.try_global<claude_section::ClaudeState>();
  // A missing global, a status not yet filled in and a status of not installed all count the same:
  // the Claude line is left out.
  const bool installed = claude && claude->status && claude->status->installed;

  uifw::Div list = v_flex().id("settings-uninstall-list").gap(rems(0.25f));
  std::vector<std::string> entries = removed_entries(installed, panel.keep_records, plan);
  // The index is part of each row's id, which keeps the ids distinct. The strings are moved out
  // here, so entries must not be read after this loop.
  for (size_t i = 0; i < entries.size(); ++i)
    std::move(list).child(
        h_flex()
            .id(uifw::ElementId("settings-uninstall-entry", i))
            .items_start()
            .gap(rems(0.5f))
            .child(uifw::div().flex_none().text_color(muted).child(uifw::text("·")))
            .child(uifw::div().flex_1().min_w(px(0)).child(uifw::text(std::move(entries[i])))));

  uifw::Div box = v_flex()
                      .id("settings-uninstall-box")
                      .p(rems(0.75f))
                      .gap(rems(0.5f))
                      .rounded(rems(0.375f))
                      .border_1()
                      .border_color(danger.opacity(0.5f))
                      .bg(danger.opacity(0.04f))
                      .text_size(rems(0.75f))
                      .text_color(theme.colors.popover_foreground)
                      .child(uifw::div()
                                 .font_weight(uifw::FontWeight::semibold())
                                 .child(uifw::text(std::string(t.this_will_remove))))
                      .child(std::move(list));
  // The warning only adds a line; neither button's state depends on it.
  if (plan.translocated)
    std::move(box).child(text_line(std::string(t.this_copy_was_opened_straight), danger));
  std::move(box)
      .child(h_flex()
                 .items_center()
                 .gap(rems(0.5f))
                 .child(plume_component::switch_::Switch(uifw::ElementId("settings-uninstall-keep"))
                            .checked(panel.keep_records)
                            .disabled(panel.removing)
                            .on_change([](bool on, uifw::Window&, uifw::App& app) {
                              // The switch is disabled while removing because the running task
                              // already holds its own copy of this value, and a change now would
                              // show a choice that the task does not follow.
                              change_panel(app, [on](SettingsPanel& p) { p.keep_records = on; });
                            }))
                 .child(text_line(std::string(t.keep_collaboration_records_and_timeline), muted)))
      .child(text_line(std::string(t.kelmo_quits_when_done_sessions), muted));
  // cleaned_up tells the two failures apart: true means the cleaning succeeded and the step after
  // it failed, false means the cleaning itself returned the error.
  if (panel.uninstall_error)
    std::move(box).child(text_line(panel.cleaned_up
                                       ? t.removed_but_not_scheduled(*panel.uninstall_error)
                                       : t.nothing_removed(*panel.uninstall_error),
                                   danger)
                             .id("settings-uninstall-error"));
  std::move(box).child(
      h_flex()
          .justify_end()
          .gap(rems(0.5f))
          .child(
              small_button("settings-uninstall-cancel", std::string(i18n::messages().common.cancel))
                  .disabled(panel.removing)
                  .on_click([](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
                    // Puts the block back to its closed state and drops any error of an earlier
                    // attempt. keep_records is left alone, so the choice is still there when the
                    // box is opened again.
                    change_panel(app, [](SettingsPanel& p) {
                      p.uninstall_error.reset();
                      p.cleaned_up = false;
                      p.confirming = false;
                      p.removing = false;
                    });
                  }))
          .child(small_button("settings-uninstall-ok",
                              std::string(panel.removing ? t.removing : t.remove_and_quit))
                     .variant(ButtonVariant::Kind::Danger)
                     .disabled(panel.removing)
                     .on_click([](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
                       // change_panel returns nothing, so the choice is carried out through this
                       // captured variable. The callback has finished by the time change_panel
                       // returns, which makes keep ready for start_uninstall.
                       bool keep = false;
                       change_panel(app, [&](SettingsPanel& p) {
                         // Set before the task starts: the redraw that follows disables both
                         // buttons and the switch, which keeps a second click from starting a
                         // second removal.
                         p.removing = true;
                         p.uninstall_error.reset();
                         p.cleaned_up = false;
                         keep = p.keep_records;
                       });
                       start_uninstall(keep, app);
                     })));
  return AnyElement(std::move(box));
}

} // namespace

AnyElement uninstall_section(uifw::App& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().settings;
  const SettingsPanel* found = cx.try_global<SettingsPanel>();
  // A copy, with default values when no panel exists, so the rest of the function needs no null
  // checks.
  const SettingsPanel panel = found ? *found : SettingsPanel{};
  uifw::Div section =
      block(0.75f, cx)
          .child(block_title(std::string(t.remove_kelmo), cx))
          .child(row(
              std::string(t.remove_kelmo_from_this_mac),
              std::string(t.disconnects_claude_code_deletes_all),
              AnyElement(small_button("settings-uninstall", std::string(t.remove_kelmo_2))
                             .variant(ButtonVariant::Kind::Danger)
                             .outline(true)
                             .disabled(panel.confirming)
                             .on_click([](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
                               // Opening the box also clears the result of an earlier attempt, so
                               // it starts without an error line.
                               change_panel(app, [](SettingsPanel& p) {
                                 p.confirming = true;
                                 p.uninstall_error.reset();
                                 p.cleaned_up = false;
                               });
                             })),
              theme.colors.popover_foreground, theme.colors.muted_foreground));
  if (panel.confirming)
    std::move(section).child(confirmation(panel, cx));
  return AnyElement(std::move(section));
}

// Returns at once; the detached task does the work in two steps, cleaning first and then arranging
// what must happen after exit. Success ends in quitting, and either failure ends in the panel
// showing its error.
void start_uninstall(bool keep_records, uifw::App& cx) {
  cx.spawn([keep_records](uifw::AsyncApp acx) -> uifw::Async<void> {
      // The cleaning runs on the background executor and is awaited here, so the interface keeps
      // drawing meanwhile. keep_records is captured by value because the task outlives this call.
      uifw::Task<keel::Result<size_t>> job =
          acx.background_executor().spawn([keep_records] { return uninstall::run(keep_records); });
      const keel::Result<size_t> cleaned = co_await std::move(job);
      // Starts as a success and is replaced only if the cleaning worked. Its error may therefore
      // be read only when cleaned holds.
      keel::Result<void> finished = keel::Result<void>();
      if (cleaned) {
        spdlog::info("uninstall: claude integration and repo data removed (repos={}, keep={})",
                     *cleaned, keep_records);
        // The plan is taken again here, after the cleaning, so it describes the state that the
        // cleaning left behind.
        finished = uninstall::finish_after_exit(keep_records, uninstall::plan());
        if (finished) {
          // removing stays true on this path, so the controls remain disabled until the
          // application has gone.
          uifw::quit(acx);
          co_return;
        }
      }
      // If cleaned holds at this point, finished must have failed, since its success returned
      // above. Otherwise the error belongs to the cleaning.
      const std::string error =
          cleaned ? finished.error().to_string() : cleaned.error().to_string();
      // confirming is not touched, so the box stays open with the error in it. Clearing removing
      // enables the buttons again, and another try runs both steps from the start.
      change_panel(acx, [&](SettingsPanel& p) {
        p.removing = false;
        p.uninstall_error = error;
        p.cleaned_up = static_cast<bool>(cleaned);
      });
    }).detach();
}

} // namespace kelmo::views::settings
