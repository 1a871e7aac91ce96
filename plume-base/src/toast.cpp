/*
 * Lays out and animates a stack of toasts that rests as a pile and opens into a list while hovered
 * or focused. stack_geometry computes both layouts from the item heights, and render moves springs
 * towards the one that applies. Sizes are only known once something has been laid out, so
 * callbacks in prepaint store them in the shared stack state and ask for another frame. Drawing
 * thus works with the measurements of earlier frames and settles when they stop changing.
 */
#include "plume_base/toast.h"

#include "plume_base/motion.h"
#include "uifw/elements/canvas.h"
#include "uifw/input.h"
#include "uifw/window.h"

#include <algorithm>
#include <chrono>
#include <functional>

namespace plume_base::toast {

namespace {

using uifw::Bounds;
using uifw::Pixels;

// After the frame being drawn: what a stack measured or noticed while drawing changes the next.
void redraw_windows(uifw::App& cx) {
  cx.defer([](uifw::App& app) {
    for (const uifw::WindowHandle window : app.windows())
      app.update_window(window, [](uifw::Window& w, uifw::App&) { w.refresh(); });
  });
}

// The epsilon is in the unit of the animated value: 0.1 is fine for pixels, while an opacity
// between 0 and 1 needs the much smaller 0.001.
motion::Spring stack_spring(float epsilon) {
  return motion::Spring{std::chrono::milliseconds(400)}.with_epsilon(epsilon);
}

// An element covering its parent that draws nothing and calls `f(bounds, window, app)` when
// prepainted: how the stack learns its own and its items' measured boxes.
uifw::Canvas<uifw::NoState>
on_prepaint(std::function<void(Bounds<Pixels>, uifw::Window&, uifw::App&)> f) {
  return uifw::canvas(
             [f = std::move(f)](Bounds<Pixels> bounds, uifw::Window& w, uifw::App& app) {
               f(bounds, w, app);
               return uifw::NoState{};
             },
             [](Bounds<Pixels>, uifw::NoState&, uifw::Window&, uifw::App&) {})
      .absolute()
      .top(uifw::px(0))
      .left(uifw::px(0))
      .size_full();
}

// An item that has not been measured yet counts as 0 high; its first prepaint records the real
// height and triggers a redraw.
float height_of(const ToastStackState& state, const uifw::ElementId& id) {
  for (const auto& [known, height] : *state.heights)
    if (known == id)
      return height;
  return 0.0f;
}

} // namespace

bool stacks_from_bottom(uifw::AnchorCorner anchor) {
  using uifw::AnchorCorner;
  return anchor == AnchorCorner::BottomLeft || anchor == AnchorCorner::BottomRight ||
         anchor == AnchorCorner::BottomCenter;
}

// Heights come oldest first, so the last item is the front of the pile; offsets count from the top
// of the box. With heights 40 and 60, peek 10, gap 8 and a top anchor, the pile is 60 high and the
// list 108; the newer item sits at 0 in both, the older one at 10 or 68. With a bottom anchor the
// newer sits at 0 or 48, the older at 10 or 0.
StackGeometry stack_geometry(std::span<const float> heights, float width, uifw::AnchorCorner anchor,
                             const StackMetrics& metrics) {
  StackGeometry g;
  const std::size_t n = heights.size();
  // Leaving here keeps n - 1 below from wrapping around.
  if (n == 0)
    return g;
  // At least one item stays visible even if the metrics ask for none, which also keeps shown - 1
  // from wrapping.
  const std::size_t shown = std::max<std::size_t>(metrics.max_collapsed, 1);
  for (std::size_t k = 0; k < n; ++k) {
    const float newer = static_cast<float>(n - 1 - k);
    g.expanded_height += heights[k];
    // The pile must hold its tallest reach, not only the newest item: an old, tall toast can stick
    // out further than the front one.
    g.collapsed_height = std::max(g.collapsed_height, heights[k] + metrics.peek * newer);
  }
  g.expanded_height += metrics.gap * static_cast<float>(n - 1);

  const bool bottom = stacks_from_bottom(anchor);
  g.items.resize(n);
  float newer_heights = 0; // sum of the heights of the items newer than k
  // Runs from newest to oldest so that newer_heights is already complete for each item. Testing
  // before the decrement lets the unsigned index stop at 0.
  for (std::size_t k = n; k-- > 0;) {
    const std::size_t depth = n - 1 - k;
    const float m = static_cast<float>(depth);
    ItemGeometry& item = g.items[k];
    const float collapsed = metrics.peek * m;
    const float expanded = newer_heights + metrics.gap * m;
    item.collapsed_offset = bottom ? g.collapsed_height - heights[k] - collapsed : collapsed;
    item.expanded_offset = bottom ? g.expanded_height - expanded - heights[k] : expanded;
    // Half of the narrowing goes to each side, and it stops growing at the last shown depth. With
    // width 400, step 0.05 and three shown, depth 2 is inset by 20 pixels, and so is depth 5.
    item.collapsed_inset =
        width * metrics.scale_step * static_cast<float>(std::min(shown - 1, depth)) * 0.5f;
    item.shown_collapsed = depth < shown;
    newer_heights += heights[k];
  }
  return g;
}

uifw::AnyElement ToastStack::render(uifw::Window& window, uifw::App& cx) && {
  const bool focused = focus_handle_ && focus_handle_->contains_focused(window);
  *state_.focused = focused;
  const bool expanded = *state_.hovered || focused;

  // Heights of toasts that have left are dropped, or the list would grow with each new id.
  std::erase_if(*state_.heights, [&](const auto& entry) {
    return std::none_of(items_.begin(), items_.end(),
                        [&](const auto& item) { return item.first == entry.first; });
  });
  std::vector<float> heights;
  heights.reserve(items_.size());
  for (const auto& item : items_)
    heights.push_back(height_of(state_, item.first));
  const StackGeometry g = stack_geometry(heights, *state_.width, anchor_, metrics_);

  const motion::Spring moving = stack_spring(0.1f);
  // The box's own height is animated too, so whatever is laid out around the stack moves along
  // with it.
  const float height =
      motion::spring(motion::TransitionId(id_, "height"), moving,
                     expanded ? g.expanded_height : g.collapsed_height, window, cx);
  uifw::Div stack = uifw::div().id(id_).relative().h(uifw::px(height));
  if (focus_handle_)
    std::move(stack).track_focus(*focus_handle_);

  // Collapsed, only the pile's own band at the anchored edge counts as hovered: while the box
  // shrinks back, the pointer in the rest of it must not keep the stack open.
  const float collapsed_height = g.collapsed_height;
  const bool bottom = stacks_from_bottom(anchor_);
  std::move(stack).child(on_prepaint([state = state_, expanded, collapsed_height, bottom](
                                         Bounds<Pixels> bounds, uifw::Window& w, uifw::App& app) {
    // Redrawing only on a change is what ends the cycle of measuring and drawing; an unconditional
    // redraw here would never stop.
    if (*state.width != bounds.size.width.value) {
      *state.width = bounds.size.width.value;
      redraw_windows(app);
    }
    Bounds<Pixels> region = bounds;
    if (!expanded) {
      region.size.height = uifw::px(collapsed_height);
      // For a bottom anchor the band is moved to the lower edge: in a box 100 high with a pile of
      // 60 it covers 40 to 100.
      if (bottom)
        region.origin.y = region.origin.y + bounds.size.height - uifw::px(collapsed_height);
    }
    w.on_mouse_event<uifw::MouseMoveEvent>([state, region](const uifw::MouseMoveEvent& e,
                                                           uifw::DispatchPhase phase, uifw::Window&,
                                                           uifw::App& app) {
      if (phase != uifw::DispatchPhase::Bubble)
        return;
      const bool inside = region.contains(e.position);
      // Only crossing the border of the region asks for a redraw, not each move within it.
      if (inside != *state.hovered) {
        *state.hovered = inside;
        redraw_windows(app);
      }
    });
  }));

  const std::size_t n = items_.size();
  const std::size_t shown = std::max<std::size_t>(metrics_.max_collapsed, 1);
  const motion::Spring fading = stack_spring(0.001f);
  for (std::size_t k = 0; k < n; ++k) {
    auto& [item_id, element] = items_[k];
    const ItemGeometry& at = g.items[k];
    const bool in_pile = n - 1 - k < shown;
    // The springs are keyed by the toast's id and not its index, so a toast keeps its motion when
    // others come or go and its place in the list shifts.
    const float offset =
        motion::spring(motion::TransitionId(item_id, "offset"), moving,
                       expanded ? at.expanded_offset : at.collapsed_offset, window, cx);
    const float inset = motion::spring(motion::TransitionId(item_id, "inset"), moving,
                                       expanded ? 0.0f : at.collapsed_inset, window, cx);
    const float visibility = motion::spring(motion::TransitionId(item_id, "visibility"), fading,
                                            expanded || in_pile ? 1.0f : 0.0f, window, cx);
    uifw::Div wrapper = uifw::div()
                            .id(item_id)
                            .absolute()
                            .top(uifw::px(offset))
                            .left(uifw::px(inset))
                            .right(uifw::px(inset))
                            .opacity(visibility);
    if (!expanded && !in_pile)
      std::move(wrapper).invisible();
    std::move(wrapper)
        .child(std::move(element))
        .child(on_prepaint([heights = state_.heights, id = item_id](Bounds<Pixels> bounds,
                                                                    uifw::Window&, uifw::App& app) {
          const float measured = bounds.size.height.value;
          // The height is added on the first measurement and updated on a later change; an
          // unchanged one returns without a redraw.
          auto known = std::find_if(heights->begin(), heights->end(),
                                    [&](const auto& e) { return e.first == id; });
          if (known == heights->end())
            heights->emplace_back(id, measured);
          else if (known->second != measured)
            known->second = measured;
          else
            return;
          redraw_windows(app);
        }));
    std::move(stack).child(std::move(wrapper));
  }
  // Applied last, so the caller's style wins over what was set above.
  stack.style().refine(style_);
  return stack;
}

uifw::AnyElement Toast::render(uifw::Window&, uifw::App&) && {
  uifw::Div inner = std::move(inner_);
  inner.children(std::move(children_));
  inner.style().refine(style_);
  return inner;
}

} // namespace plume_base::toast
