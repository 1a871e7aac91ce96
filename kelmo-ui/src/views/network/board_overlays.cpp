// What floats over the project map: the legend of the two kinds of wire, the zoom bar, and the
// composer that asks the agent of a chosen worktree or starts a new session there.
#include <cmath>
#include <optional>
#include <string>

#include "../root_parts.h"
#include "kelmo/i18n.h"
#include "kelmo/views/common.h"
#include "kelmo/views/network/board.h"
#include "kelmo/views/root.h"
#include "kelmo/views/tokens.h"
#include "plume_base/styled.h"
#include "plume_component/button/button.h"
#include "plume_component/input/input.h"
#include "plume_component/styled.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"

#include <fmt/format.h>

namespace kelmo::views::root {

namespace net = views::network;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::button::button::Button;
using plume_component::button::button::ButtonVariant;
using plume_component::sizing::Size;
using plume_component::theme::Theme;
using uifw::AnyElement;
using uifw::px;
using uifw::rems;
using Cx = uifw::Context<RootView>;

namespace {

// The swatch is a short bar, 14 by 2 pixels, so that it reads as a piece of wire beside its text.
AnyElement legend_entry(uifw::Hsla swatch, std::string text) {
  return AnyElement(h_flex()
                        .items_center()
                        .gap(rems(0.25f))
                        .child(uifw::div().w(px(14)).h(px(2)).rounded_full().bg(swatch))
                        .child(uifw::text(std::move(text))));
}

// Takes the bare icon name and builds the asset path from it: "minus" becomes lucide/minus.svg.
// Variant and size are set here so the buttons of the bar look alike.
Button zoom_button(const char* id, const char* icon, std::string tooltip) {
  return Button(id)
      .icon(plume_component::icon::Icon().path(fmt::format("lucide/{}.svg", icon)))
      .variant(ButtonVariant::Kind::Ghost)
      .size(Size::XSmall)
      .tooltip(std::move(tooltip));
}

} // namespace

// Positioned absolutely, so it lies over the map without taking room in its layout. The first
// entry stands for dependencies, in a faded text colour, the second for agents talking, in the
// agent colour.
AnyElement RootView::render_net_legend(Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const i18n::Messages& t = i18n::messages();
  return AnyElement(h_flex()
                        .id("net-legend")
                        .absolute()
                        .top(rems(1.0f))
                        .left(px(32))
                        .items_center()
                        .py(rems(0.375f))
                        .px(rems(0.75f))
                        .gap(rems(0.75f))
                        .rounded(rems(0.375f))
                        .border_1()
                        .border_color(theme.colors.border)
                        .bg(theme.colors.popover_background)
                        .text_size(rems(0.75f))
                        .text_color(theme.colors.muted_foreground)
                        .child(legend_entry(theme.colors.muted_foreground.opacity(0.6f),
                                            std::string(t.network.depends_on_arrow_project_used)))
                        .child(legend_entry(tokens::ai(), std::string(t.network.ais_talking_now))));
}

// Minus, percentage, plus and fit, in the map's lower right corner. The percentage is rounded from
// `panels.zoom` as it stands at this render, so a change of zoom shows only after a notify. The
// handlers hold a weak handle and so do not keep the view alive.
AnyElement RootView::render_net_zoom_bar(Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const i18n::Messages& t = i18n::messages();
  const uifw::WeakEntity<RootView> weak = cx.weak_entity();
  // A step zooms about the middle of the map, as the keys do.
  const auto step = [weak](float factor) {
    // Builds a click handler for a given factor. The factor multiplies the zoom instead of adding
    // to it, so a step feels the same at every size.
    return parts::on_view(
        weak, [factor](RootView& v, uifw::Window&, Cx& c) { v.net_zoom_step(factor, c); });
  };
  return AnyElement(
      h_flex()
          .id("net-zoom-bar")
          .absolute()
          .right(rems(0.75f))
          .bottom(rems(0.75f))
          .items_center()
          .p(rems(0.125f))
          .gap(rems(0.125f))
          .rounded(rems(0.375f))
          .border_1()
          .border_color(theme.colors.border)
          .bg(theme.colors.popover_background)
          .shadow(
              {uifw::BoxShadow{uifw::Hsla(uifw::rgba(0x0000001A)), {px(0), px(1)}, px(2), px(0)}})
          .child(zoom_button("net-zoom-out", "minus", std::string(t.network.zoom_out_pinch))
                     .on_click(step(net::kZoomOutStep)))
          .child(uifw::div()
                     .id("net-zoom-pct")
                     .w(px(40))
                     .flex()
                     .justify_center()
                     .cursor_pointer()
                     .text_size(rems(0.75f))
                     .text_color(theme.colors.muted_foreground)
                     .hover([fg = theme.colors.foreground](auto s) { return s.text_color(fg); })
                     .child(uifw::text(
                         fmt::format("{}%", static_cast<int>(std::lround(panels.zoom * 100.0f)))))
                     .on_click(parts::on_view(weak,
                                              [](RootView& v, uifw::Window&, Cx& c) {
                                                // Back to 100 percent: the inverse of the present
                                                // zoom is the factor that leads to 1, as a zoom of
                                                // 0.5 gives a factor of 2. It reads the zoom at the
                                                // click, not the one at render time, which may be
                                                // out of date.
                                                v.net_zoom_step(1.0f / v.panels.zoom, c);
                                              })))
          .child(zoom_button("net-zoom-in", "plus", std::string(t.network.zoom_in_pinch))
                     .on_click(step(net::kZoomInStep)))
          .child(zoom_button("net-zoom-fit", "scan", std::string(t.network.fit_0_double_click))
                     .on_click(parts::on_view(weak, [](RootView& v, uifw::Window&, Cx& c) {
                       // Clears the requested zoom and asks for a new frame; no zoom is worked out
                       // here.
                       v.panels.zoom_request.reset();
                       c.notify();
                     }))));
}

// Builds the card from the composer's target and the network state of this frame. The target and
// the input field must both be set when this is called, as both are dereferenced without a test.
// The bottom row is put together first, because its buttons depend on what the target can do, and
// is then moved into the card.
AnyElement RootView::render_net_composer(Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const i18n::Messages& t = i18n::messages();
  const uifw::WeakEntity<RootView> weak = cx.weak_entity();
  const NetworkState& ns = projects.network->read(cx);
  // A copy, because closing the composer resets the field this came from, while the handler of the
  // look button still needs the path.
  const std::filesystem::path target = *agents.composer_target;
  const bool asking = ns.asking.contains(target);
  // Either source is enough: the network state lists the folder as live, or the terminal there has
  // a phase other than none.
  const bool askable =
      ns.live.contains(target) || ai_terminal_status(target, cx).first != sidebar::phase::kNone;
  // Shared by the Escape key and the close button. It captures nothing, so it can be copied into
  // both handlers. Only the target is cleared; the text in the input field is not touched here.
  const auto close = [](RootView& v, Cx& c) {
    v.agents.composer_target.reset();
    c.notify();
  };

  // The first text present wins: the composer's own hint, then the error of the last ask, then a
  // plain description of what can be done. The first two are shown in the danger colour, so
  // `danger` starts as true and only the last branch takes it back.
  std::string hint;
  bool danger = true;
  if (agents.composer_hint) {
    hint = *agents.composer_hint;
  } else if (ns.ask_error) {
    hint = *ns.ask_error;
  } else {
    danger = false;
    // A running ask takes precedence over `askable`, so the hint says that an answer is under way
    // even though the agent could be asked.
    hint = asking    ? std::string(t.network.asking_it_answers_in_background)
           : askable ? std::string(t.network.new_session_ask_ai_here)
                     : std::string(t.network.new_session_no_ai_is);
  }
  // The hint takes the free width and may shrink to nothing, cutting its text short, so a long
  // error does not push the buttons out of the card.
  uifw::Div bottom = h_flex()
                         .items_center()
                         .gap(rems(0.5f))
                         .child(uifw::div()
                                    .id("net-composer-hint")
                                    .flex_1()
                                    .min_w(px(0))
                                    .truncate()
                                    .text_size(rems(0.75f))
                                    .text_color(danger ? theme.colors.danger_background
                                                       : theme.colors.muted_foreground)
                                    .child(uifw::text(std::move(hint))));
  // Offered only if there is somewhere to jump to for this folder. The click passes the folder and
  // not the jump target found here, since that may have changed by then.
  if (net_jump_target(target, cx).kind != net::JumpTarget::Kind::None)
    std::move(bottom).child(
        Button("net-jump")
            .label(std::string(t.network.take_look))
            .icon(plume_component::icon::Icon().path("lucide/eye.svg"))
            .variant(ButtonVariant::Kind::Ghost)
            .size(Size::Small)
            .on_click(parts::on_view(weak, [target](RootView& v, uifw::Window& w, Cx& c) {
              v.net_jump(target, w, c);
            })));
  // Shown only if an agent can be asked there. While an ask is running the button stays in place
  // but is disabled and shows its progress, so the same folder is not asked twice from here.
  if (askable)
    std::move(bottom).child(
        Button("net-ask")
            .label(std::string(t.network.ask_ai_here))
            .icon(plume_component::icon::Icon().path("lucide/message-square-text.svg"))
            .variant(ButtonVariant::Kind::Default)
            .size(Size::Small)
            .loading(asking)
            .disabled(asking)
            .on_click(parts::on_view(
                weak, [](RootView& v, uifw::Window& w, Cx& c) { v.net_submit(true, w, c); })));
  // Starting a session is possible in every state, also while an ask is running. Both buttons go
  // through `net_submit`; the flag is true for asking and false for a new session.
  std::move(bottom).child(
      Button("net-start")
          .label(std::string(t.network.new_session))
          .icon(plume_component::icon::Icon().path("lucide/send.svg"))
          .variant(ButtonVariant::Kind::Primary)
          .size(Size::Small)
          .on_click(parts::on_view(
              weak, [](RootView& v, uifw::Window& w, Cx& c) { v.net_submit(false, w, c); })));

  // Takes the full width offered, up to 560 pixels.
  uifw::Div card =
      v_flex()
          .id("net-composer")
          .w_full()
          .max_w(px(560))
          .p(rems(0.75f))
          .gap(rems(0.5f))
          .rounded(px(10))
          .border_1()
          .border_color(theme.colors.border)
          .bg(theme.colors.popover_background)
          .shadow(plume_component::styled::modal_panel_shadows(0.25f))
          .on_key_down([weak, close](const uifw::KeyDownEvent& e, uifw::Window& w, uifw::App& app) {
            // Other keys are left alone and travel on.
            if (e.keystroke.key != "escape")
              return;
            // Keeps the same Escape from also reaching handlers further out, which could close
            // something else along with the composer.
            w.stop_propagation();
            // The key handler is given the app and not the view, so it reaches the view through
            // the weak handle.
            weak.update(app, [&](RootView& v, Cx& c) { close(v, c); });
          })
          .child(h_flex()
                     .items_center()
                     .gap(rems(0.5f))
                     .text_size(rems(0.875f))
                     .text_color(theme.colors.foreground)
                     .child(common::box_icon("terminal", 0.875f)
                                .text_color(theme.colors.muted_foreground))
                     .child(uifw::div().flex_1().min_w(px(0)).truncate().child(
                         uifw::text(t.network.start_working_in(ns.place(target)))))
                     .child(uifw::div()
                                .id("net-composer-close")
                                .p(rems(0.125f))
                                .rounded(rems(0.25f))
                                .cursor_pointer()
                                .text_color(theme.colors.muted_foreground)
                                .hover([bg = theme.colors.secondary_background,
                                        fg = theme.colors.foreground](auto s) {
                                  // The two colours are captured by value, so the callback does
                                  // not hold on to the theme reference of this render.
                                  return s.bg(bg).text_color(fg);
                                })
                                .on_click(parts::on_view(weak, [close](RootView& v, uifw::Window&,
                                                                       Cx& c) { close(v, c); }))
                                .child(common::box_icon("x", 0.875f))))
          .child(AnyElement(plume_component::input::input::Input(*fields.composer_input)
                                .id("net-composer-input")))
          .child(std::move(bottom));
  // A strip across the full width at the map's bottom that centres the card. Its side padding
  // keeps the card off the edges when the map is narrower than the card's maximum.
  return AnyElement(uifw::div()
                        .absolute()
                        .left(px(0))
                        .right(px(0))
                        .bottom(rems(1.0f))
                        .px(rems(1.0f))
                        .flex()
                        .justify_center()
                        .child(std::move(card)));
}

} // namespace kelmo::views::root
