// "settings": the settings panel over a page of the window, tall enough to show every block at
// once: a manual update check that failed, notifications without a notification server, the
// language switcher, the close confirmation, the tour, the integrations (connected), the team
// plan, usage statistics, and the removal confirmation open with the keep switch on and a failure
// line. "settings-hints": the connection hint as the window's bar and as the start page's card,
// Claude Code not connected. The states are the pages' own.
#include "chrome.h"
#include "kelmo/claude_integration.h"
#include "kelmo/i18n.h"
#include "kelmo/views/cards.h"
#include "kelmo/views/claude_section.h"
#include "kelmo/views/settings.h"
#include "kelmo_gallery/page.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"

#include <string>
#include <utility>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
namespace ci = kelmo::claude_integration;
namespace cs = kelmo::views::claude_section;
namespace settings = kelmo::views::settings;
using plume_component::theme::Theme;

// A Claude Code status read from a home of the page's own: installed, or not.
ci::Status claude_status(bool installed) {
  ci::Status s;
  s.dir = "/home/dev/.claude/kelmo";
  s.settings_path = "/home/dev/.claude/settings.json";
  s.program = "/home/dev/.kelmo/bin/kelmo";
  s.installed = installed;
  return s;
}

struct SettingsPage {
  AnyElement render(Window&, Context<SettingsPage>& cx) {
    const Theme& theme = Theme::global(cx);
    Div page = surface(theme, "settings-page")
                   .relative()
                   .child(heading(theme, "Settings", "every block of the panel"));
    if (std::optional<AnyElement> panel = settings::render(cx))
      std::move(page).child(std::move(*panel));
    return AnyElement(std::move(page));
  }
};

struct HintsPage {
  AnyElement render(Window&, Context<HintsPage>& cx) {
    const Theme& theme = Theme::global(cx);
    Div page = surface(theme, "hints-page")
                   .child(heading(theme, "Connection hints", "Claude Code not connected"))
                   .child(caption(theme, "The bar"));
    if (std::optional<AnyElement> bar = cs::render_hint(cx))
      std::move(page).child(div().w_full().bg(theme.colors.background).child(std::move(*bar)));
    std::move(page).child(caption(theme, "The start page's card"));
    if (std::optional<AnyElement> card = cs::render_hint_card(cx))
      std::move(page).child(div().id("hints-card").w(px(560)).child(std::move(*card)));
    return AnyElement(std::move(page));
  }
};

} // namespace

Page app_settings() {
  return Page{
      .name = "settings",
      .description = "the settings panel: every block, a failed update check, the removal "
                     "confirmation with a failure line",
      .size = {px(900), px(1600)},
      .build = [](Window&, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        // Set as the panel's own operations leave them (opening asks every window to draw
        // again, which the page's window, being built, cannot).
        cx.update_global<kelmo::views::cards::UpdateState>(
            [](kelmo::views::cards::UpdateState& s, App&) {
              s.bundle = "/opt/kelmo";
              s.manual = kelmo::views::cards::ManualCheck{
                  kelmo::views::cards::ManualCheck::Kind::CheckFailed,
                  "Download failed: curl: (6) Could not resolve host: releases.example"};
            });
        cx.update_global<cs::ClaudeState>(
            [](cs::ClaudeState& s, App&) { s.status = claude_status(true); });
        cx.update_global<cs::CodexState>(
            [](cs::CodexState& s, App&) { s.status = kelmo::codex_integration::Status{}; });
        settings::SettingsPanel panel;
        panel.open = true;
        panel.telemetry_on = true;
        panel.confirming = true;
        panel.keep_records = true;
        panel.uninstall_error = "refusing to remove data under HOME /";
        cx.set_global(std::move(panel));
        return cx.new_entity<SettingsPage>(SettingsPage{});
      },
      .script = {},
      .probes = {},
  };
}

Page app_settings_hints() {
  return Page{
      .name = "settings-hints",
      .description = "the Claude Code connection hint as the window's bar and the start page's "
                     "card",
      .size = {px(1100), px(420)},
      .build = [](Window&, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        cx.update_global<cs::ClaudeState>(
            [](cs::ClaudeState& s, App&) { s.status = claude_status(false); });
        return cx.new_entity<HintsPage>(HintsPage{});
      },
      .script = {},
      // No probe: the bar draws no colour of its own, and its centre is the message's text in
      // any language whose message runs past the middle.
      .probes = {},
  };
}

} // namespace kelmo_gallery::page
