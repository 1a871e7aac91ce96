/*
 * Collects a dialog's slots and settings through chained rvalue setters, then renders in one of
 * two ways. With a trigger, render yields just the trigger, whose open handler copies the settings
 * onto a fresh dialog. Without one, it sizes a panel to the window's usable area, offsets it by
 * its place in the stack, and hands it to a plain or alert base host. The host's close requests go
 * back through the window's dialog functions. Rendering consumes the dialog, so it must be built
 * again for the next frame.
 */
#include "plume_component/dialog/dialog.h"

#include "plume_base/animation.h"
#include "plume_base/positioner.h"
#include "plume_base/styled.h"
#include "plume_component/dialog/title.h"
#include "plume_component/icon.h"
#include "plume_component/root.h"
#include "plume_component/scroll.h"
#include "plume_component/styled.h"
#include "plume_component/theme.h"
#include "plume_component/theme/color.h"
#include "plume_component/window_ext.h"
#include "uifw/elements/animation.h"
#include "uifw/elements/div.h"
#include "uifw/window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace plume_component::dialog::dialog {

namespace {

using plume_component::styled::padding_px;
using uifw::Pixels;

// Kept between the panel and the usable area's edges.
constexpr float kEdgeMargin = 16.0f;
// How much lower each stacked dialog sits than the one below it.
constexpr float kStackStep = 16.0f;

// The shadow, slide and fade use this same duration and curve, so they stay in step.
uifw::Animation appear() {
  return uifw::Animation{
      ANIMATION_DURATION, uifw::AnimationRepeat::Once,
      plume_base::animation::cubic_bezier(1.0f / 3.0f, 0.72f, 2.0f / 3.0f, 1.0f)};
}

} // namespace

// Without on_ok the guard answers true, so the host receives a callable either way. The stored
// handler is returned by value and stays in the props.
plume_base::dialog::CloseGuard DialogButtonProps::ok_handler() const {
  if (on_ok)
    return *on_ok;
  return [](const uifw::ClickEvent&, uifw::Window&, uifw::App&) { return true; };
}

plume_base::dialog::CloseGuard DialogButtonProps::cancel_handler() const {
  if (on_cancel)
    return *on_cancel;
  return [](const uifw::ClickEvent&, uifw::Window&, uifw::App&) { return true; };
}

// Unlike the two guards, this handler returns nothing, so the fallback is simply empty.
plume_base::dialog::CloseHandler DialogButtonProps::close_handler() const {
  if (on_close)
    return *on_close;
  return [](const uifw::ClickEvent&, uifw::Window&, uifw::App&) {};
}

// Starts with the plain host, alternative 0; alert() swaps in alternative 1, and render tells the
// two forms apart by that index.
Dialog::Dialog(uifw::App& cx)
    : base_(std::in_place, std::in_place_index<0>, cx),
      selection_scope_(plume_base::text_selection::TextSelectionScopeId::unique()) {}

// Merges field by field: one call setting ok_text and a later one setting cancel_text leave both
// in place. A field left unset in props cannot clear an earlier value.
Dialog&& Dialog::button_props(DialogButtonProps props) && {
  auto merge = [](auto& into, auto& from) {
    if (from)
      into = std::move(from);
  };
  merge(button_props_.ok_text, props.ok_text);
  merge(button_props_.cancel_text, props.cancel_text);
  merge(button_props_.on_ok, props.on_ok);
  merge(button_props_.on_cancel, props.on_cancel);
  merge(button_props_.on_close, props.on_close);
  merge(button_props_.ok_variant, props.ok_variant);
  merge(button_props_.cancel_variant, props.cancel_variant);
  merge(button_props_.show_cancel, props.show_cancel);
  return std::move(*this);
}

Dialog&& Dialog::content(ContentBuilder builder) && {
  content_ = std::move(builder);
  return std::move(*this);
}
Dialog&& Dialog::title(uifw::AnyElement e) && {
  title_ = std::move(e);
  return std::move(*this);
}
Dialog&& Dialog::header(uifw::AnyElement e) && {
  header_ = std::move(e);
  return std::move(*this);
}
Dialog&& Dialog::footer(uifw::AnyElement e) && {
  footer_ = std::move(e);
  return std::move(*this);
}
Dialog&& Dialog::trigger(uifw::AnyElement e) && {
  trigger_ = std::move(e);
  return std::move(*this);
}
// Replaces the host made by the constructor, so anything set on that host itself would be lost;
// settings kept in Dialog's own fields survive because render applies them later.
Dialog&& Dialog::alert(uifw::App& cx) && {
  base_.emplace(std::in_place_index<1>, cx);
  return std::move(*this);
}
Dialog&& Dialog::focus_handle(uifw::FocusHandle handle) && {
  focus_handle_ = std::move(handle);
  return std::move(*this);
}

void Dialog::defer_close_dialog(uifw::Window& window, uifw::App& cx) {
  root::WindowState::update(
      window, cx,
      [](root::WindowState& state, uifw::Window& w, uifw::Context<root::WindowState>& scx) {
        state.defer_close_dialog(w, scx);
      });
}

// Requires trigger_ to hold an element, which render checks before calling. Moving the whole
// dialog into shared ownership keeps its settings alive for the open handler after this render
// ends.
uifw::AnyElement Dialog::render_trigger(uifw::Window&, uifw::App&) && {
  // The opened dialog is built afresh each frame from what this one carries now.
  auto carried = std::make_shared<Dialog>(std::move(*this));
  uifw::AnyElement trigger = std::move(*carried->trigger_);
  // A moved-from optional still counts as engaged, so it is cleared explicitly.
  carried->trigger_.reset();
  return plume_base::dialog::DialogTrigger(std::move(trigger))
      .on_open([carried](uifw::Window& w, uifw::App& cx) {
        window_ext::WindowExt::open_dialog(
            w, cx, [carried](Dialog fresh, uifw::Window&, uifw::App&) {
              // The builder may run many times, so it reads through a const reference and copies;
              // moving anything out would leave the next build without it.
              const Dialog& from = *carried;
              fresh.style().refine(from.style_);
              DialogButtonProps props = from.button_props_;
              Dialog opened = std::move(fresh).button_props(std::move(props));
              opened.max_width = from.max_width;
              opened.margin_top = from.margin_top;
              opened.width = from.width;
              opened.show_close = from.show_close;
              opened.overlay = from.overlay;
              opened.overlay_closable = from.overlay_closable;
              opened.overlay_visible = from.overlay_visible;
              opened.keyboard = from.keyboard;
              opened.content_ = from.content_;
              return opened;
            });
      });
}

uifw::AnyElement Dialog::render(uifw::Window& window, uifw::App& cx) && {
  if (trigger_)
    return std::move(*this).render_trigger(window, cx);
  if (!base_) {
    std::fprintf(stderr, "Dialog base host is always present\n");
    std::abort();
  }
  Base base = std::move(*base_);
  // Moving the value out leaves the optional engaged; the reset makes a second render of the same
  // object hit the check above instead of using an emptied host.
  base_.reset();

  const theme::Theme& theme = theme::Theme::global(cx);
  const uifw::Edges<Pixels> insets = plume_base::positioner::usable_insets(window);
  const uifw::Size<Pixels> viewport = window.viewport_size();
  const float W = (viewport.width - insets.left - insets.right).value;
  const float H = (viewport.height - insets.top - insets.bottom).value;
  // The requested width gives way in narrow windows: with a usable width of 400 and a width of
  // 448, the panel gets min(448, 400 - 32) = 368. The inner max stops the result going negative
  // below 32.
  const float w = std::min(width, std::max(W - 2 * kEdgeMargin, 0.0f));
  // The default top offset is a tenth of the usable height: with H = 800, layer 0 sits at 80 and
  // layer 2 at 80 + 2 * 16 = 112. An explicit margin_top replaces the tenth but not the stack
  // step.
  const float t = margin_top.value_or(H / 10.0f) + kStackStep * static_cast<float>(layer_index_);
  const float pt = padding_px(style_.padding.top, window);
  const float pr = padding_px(style_.padding.right, window);
  const float pb = padding_px(style_.padding.bottom, window);
  const float pl = padding_px(style_.padding.left, window);
  const size_t open_dialogs = root::WindowState::read(window, cx).active_dialogs().size();

  // The panel.
  uifw::Div inner = plume_base::styled::v_flex()
                        .flex_grow(1.0f)
                        .flex_shrink(1.0f)
                        .flex_basis(uifw::relative(0.0f))
                        .overflow_hidden()
                        .gap_y(uifw::rems(0.5f));
  if (header_)
    std::move(inner).child(
        uifw::div().pl(uifw::px(pl)).pr(uifw::px(pr)).child(std::move(*header_)));
  if (title_)
    std::move(inner).child(
        title::DialogTitle().pl(uifw::px(pl)).pr(uifw::px(pr)).child(std::move(*title_)));
  // The builder receives a content element already indented to match the other rows, and whatever
  // it returns is what gets added.
  if (content_)
    std::move(inner).child(content_(
        std::move(content::DialogContent().pl(uifw::px(pl)).pr(uifw::px(pr)).gap(uifw::px(pb))),
        window, cx));
  if (!children_.empty()) {
    uifw::Div body =
        plume_base::styled::v_flex().w_full().h_full().pl(uifw::px(pl)).pr(uifw::px(pr));
    for (uifw::AnyElement& child : children_)
      std::move(body).child(std::move(child));
    // The clipping box takes the height left over from a zero basis, so long children scroll
    // inside it while the header and title stay put.
    std::move(inner).child(uifw::div()
                               .flex_grow(1.0f)
                               .flex_shrink(1.0f)
                               .flex_basis(uifw::relative(0.0f))
                               .overflow_hidden()
                               .child(scroll::scrollable(std::move(body))));
  }

  // Order matters here: the caller's style follows the defaults so it can override them, while
  // side padding, width and maximum height follow the style so it cannot. Side padding is zeroed
  // because the rows inside apply pl and pr themselves and would otherwise be indented twice. With
  // H = 800 on layer 1, the maximum height is 800 - 32 - 16 = 752.
  uifw::Div panel =
      plume_base::styled::v_flex()
          .id(uifw::ElementId(static_cast<uint64_t>(layer_index_)))
          .occlude()
          .bg(theme::color::to_fill(theme.tokens.background.fill))
          .border_1()
          .border_color(theme.colors.border)
          .rounded(uifw::px(theme.radius_lg))
          .min_h(uifw::rems(6.0f))
          .pt(uifw::px(pt))
          .pb(uifw::px(pb))
          .gap(uifw::px(std::max(pt, 8.0f)))
          .refine_style(style_)
          .pl(uifw::px(0))
          .pr(uifw::px(0))
          .w(uifw::px(w))
          .max_h(uifw::px(
              std::max(H - 2 * kEdgeMargin - kStackStep * static_cast<float>(layer_index_), 0.0f)));
  if (max_width)
    std::move(panel).max_w(uifw::px(*max_width));
  std::move(panel).child(std::move(inner));
  if (footer_)
    std::move(panel).child(
        uifw::div().pl(uifw::px(pl)).pr(uifw::px(pr)).child(std::move(*footer_)));
  // The button is absolute, so it takes no row in the column. It sits 10 pixels closer to the
  // corner than the padding, but at least 8 from it: a padding of 24 gives 14, one of 12 gives 8.
  if (show_close)
    std::move(panel).child(plume_base::dialog::DialogClose()
                               .absolute()
                               .top(uifw::px(std::max(pt - 10.0f, 8.0f)))
                               .right(uifw::px(std::max(pr - 10.0f, 8.0f)))
                               .trigger([] {
                                 return button::button::Button("close")
                                     .accessibility_label("Close")
                                     .variant(button::button::ButtonVariant::Kind::Ghost)
                                     .icon(icon::IconName::Close);
                               }));

  uifw::AnyElement shadowed(uifw::with_animation(
      std::move(panel), "slide-down-shadow", appear(), [](uifw::Div p, float delta) {
        return std::move(p).shadow(styled::modal_panel_shadows(0.1f * delta));
      }));
  plume_base::text_selection::TextSelectionScopeMarker marked(std::move(shadowed),
                                                              selection_scope_);
  // Centres the panel in the usable area, not the full viewport, hence the left inset.
  const float x = insets.left.value + (W - w) / 2.0f;
  const float top = insets.top.value;
  uifw::AnyElement positioned(uifw::with_animation(
      std::move(marked), "slide-down", appear(),
      [x, top, t](plume_base::text_selection::TextSelectionScopeMarker m, float delta) {
        // Only the vertical position is animated: with top = 30 and t = 80, a delta of 0.5 places
        // the panel at 70 and a delta of 1 at 110.
        return plume_base::positioner::Positioner::at_point(
                   {uifw::px(x), uifw::px(top + t * delta)}, uifw::AnchorCorner::TopLeft)
            .margin(uifw::px(kEdgeMargin))
            .child(std::move(m));
      }));

  // The base host, configured alike for both forms.
  std::optional<uifw::AnyElement> backdrop;
  // With overlay set but overlay_visible off, the backdrop still covers the area, just without a
  // fill.
  if (overlay) {
    uifw::Div fill = uifw::div().absolute().size_full();
    if (overlay_visible)
      std::move(fill).bg(theme.colors.overlay);
    backdrop.emplace(std::move(fill));
  }
  const bool is_alert = base.index() == 1;
  // This reference points into the local base, so all host settings must be made before base is
  // moved into shared_base below.
  plume_base::dialog::Dialog& host =
      is_alert ? static_cast<plume_base::dialog::Dialog&>(std::get<1>(base)) : std::get<0>(base);
  host.id = layer_index_;
  std::move(host).focus_handle(focus_handle_);
  // Layers count from zero: with two dialogs open, layer 1 is topmost since 1 + 1 == 2, and layer
  // 0 is not.
  host.topmost = layer_index_ + 1 == open_dialogs;
  host.keyboard = keyboard;
  // An alert keeps its own click-outside setting, so overlay_closable has no effect on it.
  if (!is_alert)
    host.close_on_click_outside = overlay_closable;
  // Presses on the backdrop above the title bar's band stay with the title bar.
  host.title_bar_height = theme.sheet_margin_top;
  host.overlay = std::move(backdrop);
  host.content = std::move(positioned);
  std::move(host)
      .on_ok(button_props_.ok_handler())
      .on_cancel(button_props_.cancel_handler())
      .on_close(button_props_.close_handler())
      .request_close([](bool confirmed, uifw::Window& w, uifw::App& app) {
        // A confirmed close takes the deferred route through WindowState, while other closes call
        // close_dialog directly.
        if (confirmed)
          defer_close_dialog(w, app);
        else
          window_ext::WindowExt::close_dialog(w, app);
      });

  // The whole dialog fades in; the host is drawn deferred, so it carries the opacity itself.
  auto shared_base = std::make_shared<Base>(std::move(base));
  return uifw::with_animation(uifw::div().id("dialog").w(uifw::px(W)).h(uifw::px(H)).occlude(),
                              "fade-in", appear(), [shared_base](uifw::Div outer, float delta) {
                                // The host is looked up again through shared_base because the
                                // earlier reference now names a moved-from object.
                                plume_base::dialog::Dialog& h =
                                    shared_base->index() == 1
                                        ? static_cast<plume_base::dialog::Dialog&>(
                                              std::get<1>(*shared_base))
                                        : std::get<0>(*shared_base);
                                std::move(h).opacity(delta);
                                // This moves the host out, so the closure can supply it for one
                                // call; each render creates a new shared_base.
                                return std::move(outer).child(std::move(h));
                              });
}

} // namespace plume_component::dialog::dialog
