/*
 * Builds a popover on the base library's one, adding a themed frame, the caller's children and an
 * arrow that points at the trigger. render copies the options into the base popover and gives it
 * two callbacks: one records where panel and trigger were placed, the other builds the panel. The
 * panel's canvas reads that record when it paints and draws the arrow from the points that
 * arrow_points works out.
 */
#include "plume_component/popover.h"

#include "plume_base/styled.h"
#include "plume_component/styled.h"
#include "plume_component/theme.h"
#include "uifw/elements/canvas.h"
#include "uifw/scene.h"

#include <vector>

namespace plume_component::popover {

using uifw::Bounds;
using uifw::Pixels;
using uifw::Point;

namespace {

// Where the last frame placed the panel, and the trigger it was placed beside.
struct Placement {
  plume_base::positioner::ResolvedPosition position;
  Bounds<Pixels> trigger;
};

// The side of the trigger the panel lies on, for a panel attached by `corner`.
OverlaySide side_of(AnchorCorner corner) {
  // The corner names the panel's own edge that faces the trigger, so the sides come out reversed:
  // a panel attached by its top edge lies below the trigger.
  switch (corner) {
  case AnchorCorner::TopLeft:
  case AnchorCorner::TopRight:
  case AnchorCorner::TopCenter:
    return OverlaySide::Bottom;
  case AnchorCorner::BottomLeft:
  case AnchorCorner::BottomRight:
  case AnchorCorner::BottomCenter:
    return OverlaySide::Top;
  case AnchorCorner::LeftCenter:
    return OverlaySide::Right;
  case AnchorCorner::RightCenter:
    return OverlaySide::Left;
  }
  return OverlaySide::Bottom;
}

struct ArrowLook {
  AnchorCorner corner;
  Pixels size;
  Pixels inset;
  uifw::Fill fill;
  std::optional<uifw::Hsla> stroke; // the slanted sides, when framed
};

// The panel is the placed block's outer edge, so that the arrow's base lies on the panel's
// border rather than inside it.
void paint_arrow(const Placement& placement, const ArrowLook& look, uifw::Window& window) {
  const Bounds<Pixels> panel = placement.position.bounds;
  const Point<Pixels> target =
      plume_base::positioner::anchor_position(look.corner, placement.trigger, Pixels(0.0f));
  const OverlaySide side = side_of(look.corner);
  const auto [first, tip, last] =
      arrow_points(panel, Bounds<Pixels>{target, {}}, side, look.size, look.inset);
  window.paint_path(uifw::PathBuilder().move_to(first).line_to(tip).line_to(last).close().build(),
                    look.fill);

  // Covers the panel's border under the base so that arrow and panel read as one surface; the
  // ends stay short of the slanted sides.
  const bool across_x = side == OverlaySide::Top || side == OverlaySide::Bottom;
  const Pixels half_base = across_x ? (last.x - first.x) / 2.0f : (last.y - first.y) / 2.0f;
  // Trimming by more than half the base would turn the seam inside out. A half base of 0.5 trims
  // 0.5 and leaves a seam of no width.
  const Pixels trim = half_base.min(Pixels(1.0f));
  const Pixels one(1.0f);
  Bounds<Pixels> seam = across_x ? Bounds<Pixels>::from_corners({first.x + trim, first.y - one},
                                                                {last.x - trim, last.y + one})
                                 : Bounds<Pixels>::from_corners({first.x - one, first.y + trim},
                                                                {last.x + one, last.y - trim});
  window.paint_quad(uifw::Quad{.bounds = seam, .background = look.fill});

  // The path stays open, so no line runs along the base. It is stroked after the seam, which could
  // otherwise cover part of it.
  if (look.stroke)
    window.paint_stroke(uifw::PathBuilder().move_to(first).line_to(tip).line_to(last).build(),
                        *look.stroke, uifw::StrokeStyle{});
}

} // namespace

// Returns one end of the base, the tip and the other end, the ends in rising x or y. The arrow
// follows the target's centre until its base would come within `inset` of a corner. For a panel
// from 0 to 200 with size 6, inset 8 and a target centred at 3, keep is 14, so the centre moves to
// 14 and the base runs from 8 to 20.
std::array<Point<Pixels>, 3> arrow_points(Bounds<Pixels> panel, Bounds<Pixels> target,
                                          OverlaySide side, Pixels size, Pixels inset) {
  const bool across_x = side == OverlaySide::Top || side == OverlaySide::Bottom;
  const Pixels lo = across_x ? panel.left() : panel.top();
  const Pixels hi = across_x ? panel.right() : panel.bottom();
  const Pixels half = (hi - lo) / 2.0f;
  const Pixels m = half.min(size);
  // Capped at half so that the clamp range cannot cross over. A panel 20 wide with size 6 and
  // inset 8 would need 14 on both sides; keep becomes 10 and the arrow sits in the middle.
  const Pixels keep = (inset + m).min(half);
  const Pixels centre =
      (across_x ? target.center().x : target.center().y).clamp(lo + keep, hi - keep);
  switch (side) {
  case OverlaySide::Top:
    return {{{centre - m, panel.bottom()},
             {centre, panel.bottom() + size},
             {centre + m, panel.bottom()}}};
  case OverlaySide::Bottom:
    return {{{centre - m, panel.top()}, {centre, panel.top() - size}, {centre + m, panel.top()}}};
  case OverlaySide::Left:
    return {
        {{panel.right(), centre - m}, {panel.right() + size, centre}, {panel.right(), centre + m}}};
  case OverlaySide::Right:
    break;
  }
  return {{{panel.left(), centre - m}, {panel.left() - size, centre}, {panel.left(), centre + m}}};
}

Popover&& Popover::trigger(button::button::Button button) {
  // The closure moves the button out of the shared holder, so it yields a whole button just once;
  // render moves the closure on into the base popover.
  auto held = std::make_shared<std::optional<button::button::Button>>(std::move(button));
  trigger_ = [held](bool open, uifw::Window&, uifw::App&) -> uifw::AnyElement {
    button::button::Button b = std::move(**held);
    // Selected while open; when closed, whatever the owner chose.
    if (open)
      return std::move(b).selected(true);
    return b;
  };
  return std::move(*this);
}

uifw::AnyElement Popover::render(uifw::Window& window, uifw::App& cx) && {
  const Pixels rem = window.rem_size();
  // With a rem of 16 the arrow is 6 long and the default gap is 4, so the base gets a gap of 10,
  // which leaves 4 beyond the tip.
  const Pixels arrow_size = arrow_ ? rem * 0.375f : Pixels(0.0f);
  // Empty until the base calls on_position. It is shared by pointer because the panel's closure is
  // made before the position is known.
  auto placement = std::make_shared<std::optional<Placement>>();

  plume_base::popover::Popover base =
      plume_base::popover::Popover(id_)
          .gap(arrow_size + gap_.value_or(rem * 0.25f))
          .anchor(anchor_)
          .default_open(default_open_)
          .close_on_outside_press(close_on_outside_press_)
          .trigger_button(trigger_button_)
          .on_position([placement](const auto& position, Bounds<Pixels> trigger) {
            *placement = Placement{position, trigger};
          });
  if (controlled_open_)
    base.open(*controlled_open_);
  if (track_focus_)
    base.track_focus(*track_focus_);
  if (on_open_change_)
    base.on_open_change(on_open_change_);
  if (trigger_)
    base.trigger_with(std::move(trigger_));
  if (trigger_style_)
    base.style().refine(*trigger_style_);

  const theme::Theme& theme = theme::Theme::global(cx);
  std::optional<ArrowLook> arrow;
  if (arrow_)
    arrow =
        ArrowLook{anchor_, arrow_size, Pixels(theme.radius),
                  arrow_fill_.value_or(uifw::Fill(theme.colors.popover_background)),
                  framed_ ? std::optional(theme.colors.foreground.opacity(0.1f)) : std::nullopt};
  // The first call of the content closure moves the children out and clears the list, so a later
  // call adds none.
  auto children = std::make_shared<decltype(children_)>(std::move(children_));
  base.content([content = content_, children, framed = framed_, rem, style = style_, arrow,
                placement](uifw::Window& w, uifw::Context<PopoverState>& scx) {
    uifw::Div container = plume_base::styled::v_flex().id("content").relative();
    if (framed)
      container = styled::popover_style(std::move(container), scx).p(rem * 0.75f);
    if (content)
      container.child((*content)(w, scx));
    for (uifw::AnyElement& child : *children)
      container.child(std::move(child));
    children->clear();
    // Applied after the frame so that the caller's style wins over the default padding.
    container.refine_style(style);
    // Added last so that the seam paints over what the panel has already drawn. The canvas is
    // absolute and fills the container, and it draws no arrow while no placement is recorded.
    if (arrow)
      container.child(
          uifw::canvas(
              [](Bounds<Pixels>, uifw::Window&, uifw::App&) { return uifw::NoState{}; },
              [arrow, placement](Bounds<Pixels>, uifw::NoState&, uifw::Window& pw, uifw::App&) {
                if (*placement)
                  paint_arrow(**placement, *arrow, pw);
              })
              .absolute()
              .top(uifw::px(0))
              .left(uifw::px(0))
              .size_full());
    return container;
  });
  return std::move(base).render(window, cx);
}

} // namespace plume_component::popover
