/*
 * Chooses the card shown in the sidebar and builds the frame and description text that cards are
 * made of. sidebar_card yields at most one card, or none. card_frame takes its description by
 * value and moves the title, close handler and rows out of it into the element tree. A click on
 * the close button runs the card's handler first and redraws the windows only after the event is
 * over, so that the choice is made again from the changed state.
 */
#include "kelmo/views/cards.h"

#include <utility>

#include "card_frame.h"
#include "kelmo/views/common.h"
#include "kelmo/views/onboarding.h"
#include "plume_component/styled.h"
#include "plume_component/theme.h"
#include "uifw/app.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/window.h"

namespace kelmo::views::cards {

using plume_component::theme::Theme;
using uifw::px;
using uifw::rems;

// Redraws every window, not just the clicked one: the card is chosen from application state alone,
// so other windows may be showing it too.
void refresh_windows(uifw::App& cx) {
  for (const uifw::WindowHandle window : cx.windows())
    cx.update_window(window, [](uifw::Window& w, uifw::App&) { w.refresh(); });
}

uifw::AnyElement card_frame(CardFrame card, uifw::App& cx) {
  const Theme& theme = Theme::global(cx);
  uifw::Div header = uifw::div()
                         .flex()
                         .flex_row()
                         .items_center()
                         .gap(rems(0.5f))
                         .child(common::box_icon(card.icon, 1.0f)
                                    .text_color(theme.colors.primary_background)
                                    .flex_none())
                         .child(uifw::div()
                                    .flex_1()
                                    .min_w(px(0))
                                    .text_size(rems(0.875f))
                                    .font_weight(uifw::FontWeight::medium())
                                    .truncate()
                                    .child(uifw::text(std::move(card.title))));
  // The builder call changes `header` in place, so its result can be dropped; the header itself is
  // moved into the frame below.
  if (card.dismiss)
    std::move(header).child(
        uifw::div()
            .id(uifw::ElementId(*card.dismiss))
            .flex_none()
            .p(rems(0.125f))
            .rounded(rems(0.25f))
            .cursor_pointer()
            .text_color(theme.colors.muted_foreground)
            .hover([fg = theme.colors.popover_foreground](auto s) { return s.text_color(fg); })
            .on_click([dismiss = std::move(card.on_dismiss)](const uifw::ClickEvent&,
                                                             uifw::Window& w, uifw::App& app) {
              w.stop_propagation();
              // A card may have a close button but no handler, and calling an empty std::function
              // would throw.
              if (dismiss)
                dismiss(app);
              // After this event: the window handling it is being updated now.
              app.defer([](uifw::App& a) { refresh_windows(a); });
            })
            .child(common::box_icon("x", 0.875f)));
  uifw::Div frame =
      uifw::div()
          .id(uifw::ElementId(std::move(card.id)))
          .absolute()
          .left(rems(0.5f))
          .right(rems(0.5f))
          .bottom(rems(0.5f))
          .flex()
          .flex_col()
          .gap(rems(0.5f))
          .p(rems(0.75f))
          .rounded(rems(0.5f))
          .border_1()
          .border_color(theme.colors.border.opacity(0.6f))
          .bg(theme.colors.popover_background.opacity(0.78f))
          .shadow(plume_component::styled::modal_panel_shadows(0.25f))
          .text_color(theme.colors.popover_foreground)
          // Presses on the card stay on it, away from the sidebar underneath.
          .on_mouse_down(uifw::MouseButton::Left, [](const uifw::MouseDownEvent&, uifw::Window& w,
                                                     uifw::App&) { w.stop_propagation(); })
          .child(std::move(header));
  // The rows come after the header was added, which puts them under it in the column.
  for (uifw::AnyElement& row : card.rows)
    std::move(frame).child(std::move(row));
  return uifw::AnyElement(std::move(frame));
}

uifw::AnyElement card_description(std::string text, std::optional<uint32_t> max_lines,
                                  uifw::App& cx) {
  const Theme& theme = Theme::global(cx);
  uifw::Div d = uifw::div()
                    .w_full()
                    .text_size(rems(0.75f))
                    .text_color(theme.colors.popover_foreground.opacity(0.85f))
                    .child(uifw::text(std::move(text)));
  // Without a limit the text wraps to as many lines as it needs.
  if (max_lines)
    std::move(d).line_clamp(*max_lines);
  return uifw::AnyElement(std::move(d));
}

std::optional<uifw::AnyElement> sidebar_card(uifw::App& cx) {
  // The order sets the priority: onboarding hides every card, an update comes next, and the
  // privacy card is asked only when there is no update to show.
  if (onboarding::is_active(cx))
    return std::nullopt;
  if (auto card = update_card::render(cx))
    return card;
  return privacy_card::render(cx);
}

} // namespace kelmo::views::cards
