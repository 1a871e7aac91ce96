/*
 * Draws a popover beside a range of editor text, for hover information and for diagnostics. Both
 * kinds build a Popover with a callback that renders their markdown and leave measuring and
 * placing to it. Popover::render lays the content out once to learn its size, picks an origin from
 * that size and the range's position, then builds the content again for display. It also registers
 * mouse listeners that clear the editor's hover state when the pointer leaves or presses
 * elsewhere.
 */
#include "plume_component/input/popovers/hover_popover.h"

#include <algorithm>
#include <utility>

#include "plume_component/highlighter/diagnostic_styles.h"
#include "plume_component/input/popovers.h"
#include "plume_component/styled.h"
#include "plume_component/theme.h"
#include "uifw/app.h"
#include "uifw/elements/anchored.h"
#include "uifw/elements/canvas.h"
#include "uifw/elements/deferred.h"
#include "uifw/elements/div.h"
#include "uifw/window.h"

namespace plume_component::input::popovers {

using uifw::Bounds;
using uifw::Pixels;
using uifw::Point;
using uifw::px;
using uifw::rems;

namespace hover_popover {

namespace {
constexpr float kMargin = 8;
constexpr float kMaxWidth = 500;
constexpr float kMaxHeight = 320;
} // namespace

// Prefers a place above the range, with left edges aligned. If the height does not fit above with
// the margin, the popover goes below the last line; if the width does not fit to the right, its
// right edge aligns with the range's end. For a range from (600, 100) to (660, 100), a line of 20,
// a size of 300 by 80 and a window 800 wide, 80 fits in 92 but 300 exceeds 192, giving (360, 20).
// A height of 95 would give a top of 120.
Point<Pixels> popover_origin(uifw::Size<Pixels> size, Point<Pixels> start, Point<Pixels> end,
                             Pixels line, uifw::Size<Pixels> window) {
  const Pixels range_width = end.x - start.x;
  const Pixels range_height = end.y + line - start.y;
  const Pixels top =
      size.height > start.y - px(kMargin) ? start.y + range_height : start.y - size.height;
  const Pixels left = size.width > window.width - start.x - px(kMargin)
                          ? start.x + range_width - size.width
                          : start.x;
  return {left, top};
}

uifw::AnyElement Popover::render(uifw::Window& window, uifw::App& cx) && {
  const EditorField& s = editor_.read(cx);
  std::optional<plume_base::input::scroll::OffsetPosition> a =
      s.line_and_position_for_offset(start_);
  std::optional<plume_base::input::scroll::OffsetPosition> b = s.line_and_position_for_offset(end_);
  // Until the field has been laid out and both ends of the range have a position, there is nothing
  // to place against.
  if (!s.last_layout || !s.last_bounds || !a || !b)
    return uifw::AnyElement(uifw::div());
  const uifw::Size<Pixels> win = window.viewport_size();
  // The 16 leaves a margin of 8 on both sides. A window 400 wide gives 384, a wide one stops at
  // 500, and a tiny one still gets 200. The height has no such lower bound.
  const float max_w = std::max(200.0f, std::min(kMaxWidth, win.width.value - 16));
  const float max_h = std::min(kMaxHeight, win.height.value - 16);
  // Called once for measuring and once for display, so content_ must yield the same content each
  // time. Sharing the box keeps the limits and styles equal, without which the measured size would
  // not match what is shown.
  auto content_box = [&] {
    uifw::Div box = styled::popover_style(uifw::div().id("hover-popover-content"), cx)
                        .flex_none()
                        .occlude()
                        .p(rems(0.25f))
                        .text_size(rems(0.75f))
                        .shadow(medium_shadow())
                        .max_w(px(max_w))
                        .max_h(px(max_h))
                        .overflow_y_scroll();
    // Applied after the defaults, so a caller's style wins over them.
    box.style().refine(style_);
    return std::move(box).child(content_(window, cx));
  };
  uifw::AnyElement measured(content_box());
  const uifw::Size<Pixels> size = measured.layout_as_root(
      {uifw::AvailableSpace::max_content(), uifw::AvailableSpace::max_content()}, window, cx);
  // The offsets' positions are relative to the field; adding its origin turns them into window
  // coordinates, as the window size and mouse events need.
  const Point<Pixels> origin_of_field = s.last_bounds->origin;
  const Point<Pixels> start{origin_of_field.x + a->position.x, origin_of_field.y + a->position.y};
  const Point<Pixels> end{origin_of_field.x + b->position.x, origin_of_field.y + b->position.y};
  const Pixels line = s.last_layout->line_height;
  const Point<Pixels> origin = popover_origin(size, start, end, line, win);
  // The pointer may travel from the hovered text into the popover without dropping it.
  const Bounds<Pixels> hit = Bounds<Pixels>::from_corners(
      {std::min(origin.x, start.x), std::min(origin.y, start.y)},
      {std::max(origin.x + size.width, end.x), std::max(origin.y + size.height, end.y + line)});
  // The popover alone, without the hovered text. A press on that text therefore clears the
  // popover, although moving over it does not.
  const Bounds<Pixels> own{origin, size};
  // Weak, so the listeners don't keep the editor alive.
  const uifw::WeakEntity<EditorField> field = editor_.downgrade();
  auto clear = [field](uifw::App& app) {
    field.update(app,
                 [](EditorField& f, uifw::Context<EditorField>& fcx) { f.clear_hover_state(fcx); });
  };
  // Draws nothing: the canvas is there to register window listeners when it is painted. Its size
  // of 0 keeps it from changing the measured layout, and the bool is a dummy result.
  uifw::Canvas<bool> listeners(
      [](Bounds<Pixels>, uifw::Window&, uifw::App&) { return true; },
      [hit, own, clear](Bounds<Pixels>, bool&, uifw::Window& w, uifw::App&) {
        w.on_mouse_event<uifw::MouseMoveEvent>([hit, clear](const uifw::MouseMoveEvent& e,
                                                            uifw::DispatchPhase phase,
                                                            uifw::Window&, uifw::App& app) {
          if (phase == uifw::DispatchPhase::Bubble && !hit.contains(e.position))
            clear(app);
        });
        w.on_mouse_event<uifw::MouseDownEvent>([own, clear](const uifw::MouseDownEvent& e,
                                                            uifw::DispatchPhase phase,
                                                            uifw::Window&, uifw::App& app) {
          if (phase == uifw::DispatchPhase::Bubble && !own.contains(e.position))
            clear(app);
        });
      });
  // The snap margin still applies to the chosen origin, which popover_origin did not check against
  // the window's height. Priority 1 differs from the 0 used by the menus.
  return uifw::AnyElement(
      uifw::deferred(uifw::anchored()
                         .position(origin)
                         .snap_margin(px(kMargin))
                         .child(content_box().child(std::move(listeners).size(px(0)))))
          .priority(1));
}

// The callback runs twice per render, so it passes on a copy of the text and keeps its own.
uifw::AnyElement HoverPopover::render(uifw::Window& window, uifw::Context<HoverPopover>& cx) {
  std::string text = hover_text(hover_->contents);
  return Popover("hover-popover", editor_, range_.start, range_.end,
                 [text = std::move(text)](uifw::Window& w, uifw::App& app) {
                   return render_markdown("message", text, w, app);
                 })
      .render(window, cx);
}

} // namespace hover_popover

namespace diagnostic_popover {

uifw::AnyElement DiagnosticPopover::render(uifw::Window& window,
                                           uifw::Context<DiagnosticPopover>& cx) {
  // The editor is held weakly here, while Popover takes a strong handle; if the editor is gone, an
  // empty element is returned.
  std::optional<uifw::Entity<EditorField>> editor = editor_.upgrade();
  if (!editor)
    return uifw::AnyElement(uifw::div());
  namespace styles = highlighter::diagnostic_styles;
  const auto severity = entry_->diagnostic.severity;
  const theme::Theme& theme = theme::Theme::global(cx);
  // Never drawn itself. It is a convenient way to collect the severity colours, padding and border
  // into a style that refine lays over the popover's defaults.
  uifw::Div look = uifw::div()
                       .px(rems(0.25f))
                       .py(rems(0.125f))
                       .border_1()
                       .border_color(styles::diagnostic_border(severity, theme))
                       .bg(styles::diagnostic_background(severity, theme))
                       .text_color(styles::diagnostic_foreground(severity, theme));
  // The message must be present, as it is dereferenced without a test.
  std::string message = *entry_->diagnostic.message;
  return hover_popover::Popover("diagnostic-popover", *editor, entry_->range.start,
                                entry_->range.end,
                                [message = std::move(message)](uifw::Window& w, uifw::App& app) {
                                  return render_markdown("message", message, w, app);
                                })
      .refine(look.style())
      .render(window, cx);
}

} // namespace diagnostic_popover

} // namespace plume_component::input::popovers
