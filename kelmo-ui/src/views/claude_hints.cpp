// The connection hint: while Claude Code is not connected, or its connection has problems, a bar
// or a card invites the user to connect it (or repair it) or to open the integration settings.
#include <utility>

#include "kelmo/i18n.h"
#include "kelmo/views/cards.h"
#include "kelmo/views/claude_section.h"
#include "kelmo/views/common.h"
#include "kelmo/views/settings.h"
#include "kelmo/views/tokens.h"
#include "plume_base/styled.h"
#include "plume_component/button/button.h"
#include "plume_component/theme.h"
#include "uifw/app.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/window.h"

namespace kelmo::views::claude_section {

using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::button::button::Button;
using plume_component::button::button::ButtonVariant;
using plume_component::theme::Theme;
using uifw::AnyElement;
using uifw::px;
using uifw::rems;

namespace {

// Returns the icon still open to further styling, which the card uses to add a top margin.
// flex_none keeps it from shrinking beside a long message.
uifw::Svg hint_icon(const Hint& hint) {
  return common::box_icon(hint.icon, 1.0f).text_color(hint.tint).flex_none();
}

// Takes the width that the icon and buttons leave. The zero minimum lets the text get narrower
// than its content and wrap.
uifw::Div hint_message(std::string message, uifw::App& cx) {
  return uifw::div()
      .flex_1()
      .min_w(px(0))
      .text_size(rems(0.875f))
      .text_color(Theme::global(cx).colors.foreground)
      .child(uifw::text(std::move(message)));
}

} // namespace

// Decides for both the bar and the card whether there is a hint and what it says, so the two
// cannot disagree; nullopt means that nothing is drawn.
std::optional<Hint> hint_kind(const uifw::App& cx) {
  const ClaudeState* state = cx.try_global<ClaudeState>();
  // An unread status gives no hint, as nothing is known about the connection yet. A dismissal
  // hides the repair hint as well as the one for connecting.
  if (!state || state->hint_dismissed || !state->status)
    return std::nullopt;
  const auto& t = i18n::messages().claude;
  // Tested before the problems, so a status with installed false gives the connect text even if it
  // lists problems.
  if (!state->status->installed)
    return Hint{"plug", Theme::global(cx).colors.muted_foreground,
                std::string(t.hint_not_connected)};
  if (!state->status->problems.empty())
    return Hint{"circle-alert", tokens::warn(), std::string(t.hint_needs_repair)};
  return std::nullopt;
}

AnyElement hint_close(uifw::App& cx) {
  const Theme& theme = Theme::global(cx);
  return AnyElement(uifw::div()
                        .id("claude-hint-close")
                        .flex_none()
                        .p(rems(0.125f))
                        .rounded(rems(0.25f))
                        .cursor_pointer()
                        .text_color(theme.colors.muted_foreground)
                        .hover([fg = theme.colors.foreground](auto s) { return s.text_color(fg); })
                        .on_click([](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
                          // The flag sits in the global state, so closing the hint in one window
                          // closes it in the others too.
                          app.update_global<ClaudeState>(
                              [](ClaudeState& s, uifw::App&) { s.hint_dismissed = true; });
                          // Without a redraw hint_kind would not be asked again and the closed
                          // hint would stay on screen.
                          app.defer([](uifw::App& a) { cards::refresh_windows(a); });
                        })
                        .child(common::box_icon("x", 1.0f)));
}

// The handler sets no flag, so opening the settings does not by itself dismiss the hint.
AnyElement hint_settings_btn() {
  return AnyElement(Button(uifw::ElementId("claude-hint-open"))
                        .label(std::string(i18n::messages().claude.open_settings))
                        .variant(ButtonVariant::Kind::Ghost)
                        .size(plume_component::sizing::Size::Small)
                        .on_click([](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
                          settings::open_at(settings::kIntegrations, app);
                        }));
}

// The bar form, with everything in one row. A caller that gets nullopt can leave the element out,
// with no empty bar or border.
std::optional<AnyElement> render_hint(uifw::App& cx) {
  std::optional<Hint> hint = hint_kind(cx);
  if (!hint)
    return std::nullopt;
  return AnyElement(h_flex()
                        .id("claude-hint")
                        .w_full()
                        .items_center()
                        .py(rems(0.5f))
                        .px(rems(1.0f))
                        .gap(rems(0.75f))
                        .border_b_1()
                        .border_color(Theme::global(cx).colors.border)
                        .child(hint_icon(*hint))
                        .child(hint_message(std::move(hint->message), cx))
                        .child(connect_button("claude-hint-connect", cx))
                        .child(hint_settings_btn())
                        .child(hint_close(cx)));
}

// The card form of the same hint, with the buttons on a row below the message. Both forms use the
// same element ids, so drawing them side by side under one parent would repeat those ids.
std::optional<AnyElement> render_hint_card(uifw::App& cx) {
  std::optional<Hint> hint = hint_kind(cx);
  if (!hint)
    return std::nullopt;
  // The button row's left padding of 1.5 is the icon's 1.0 plus the gap of 0.5, which lines the
  // buttons up with the message; change the three together.
  return AnyElement(v_flex()
                        .id("claude-hint")
                        .w_full()
                        .p(rems(0.75f))
                        .gap(rems(0.5f))
                        .border_1()
                        .border_color(Theme::global(cx).colors.border)
                        .rounded(rems(0.5f))
                        .child(h_flex()
                                   .w_full()
                                   .items_start()
                                   .gap(rems(0.5f))
                                   .child(hint_icon(*hint).mt(rems(0.125f)))
                                   .child(hint_message(std::move(hint->message), cx))
                                   .child(hint_close(cx)))
                        .child(h_flex()
                                   .items_center()
                                   .gap(rems(0.5f))
                                   .pl(rems(1.5f))
                                   .child(connect_button("claude-hint-connect", cx))
                                   .child(hint_settings_btn())));
}

} // namespace kelmo::views::claude_section
