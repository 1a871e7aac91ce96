/*
 * Shows a scrolling column of equally high rows and builds only the ones in view. Prepaint
 * measures item 0, multiplies its height by the item count to get the scroll extent, settles a
 * pending scroll request, and turns the resulting offset into a range of rows to render and place.
 * Paint then hands those placed rows to a shared helper. The scroll handle and the list meet in
 * one shared state: the handle leaves a request there, and prepaint takes it and writes back the
 * range, count and height that the handle's getters return.
 */
#include "uifw/elements/uniform_list.h"

#include "elements/placed_rows.h"
#include "uifw/window.h"

#include <cmath>

namespace uifw {

struct UniformListScrollHandle::State {
  ScrollHandle scroll;
  // A single slot: a second scroll_to_item before the next prepaint replaces the first.
  std::optional<std::pair<std::size_t, ScrollStrategy>> request;
  ItemRange visible;
  std::size_t item_count = 0;
  Pixels item_height{};
};

UniformListScrollHandle::UniformListScrollHandle() : state_(std::make_shared<State>()) {}

void UniformListScrollHandle::scroll_to_item(std::size_t index, ScrollStrategy strategy) {
  // Only recorded here, because turning an index into an offset needs the row height and viewport
  // that prepaint works out.
  state_->request = {index, strategy};
}

const ScrollHandle& UniformListScrollHandle::scroll_handle() const {
  return state_->scroll;
}

ItemRange UniformListScrollHandle::visible_range() const {
  return state_->visible;
}

std::size_t UniformListScrollHandle::item_count() const {
  return state_->item_count;
}

Pixels UniformListScrollHandle::item_height() const {
  return state_->item_height;
}

UniformList::UniformList(ElementId id, std::size_t count, RenderRange render)
    : id_(std::move(id)), count_(count), render_(std::move(render)) {
  overflow_y_scroll();
}

std::pair<LayoutId, UniformList::RequestLayoutState>
UniformList::request_layout(const GlobalElementId*, Window& window, App&) {
  RequestLayoutState state{Style::refined(style_), {}};
  // The rows do not exist yet. They are built in prepaint, once the width is known, so they take
  // no part in this request.
  state.layout_id = window.request_layout(state.style, {});
  return {state.layout_id, std::move(state)};
}

UniformList::PrepaintState UniformList::prepaint(const GlobalElementId* id, Bounds<Pixels> bounds,
                                                 RequestLayoutState& state, Window& window,
                                                 App& cx) {
  const Style& style = state.style;
  PrepaintState result;
  // Leaves before the shared state is touched, so a pending request waits and the getters keep
  // their earlier values.
  if (style.display == Display::None)
    return result;
  // Without a handle of its own the list keeps one as element state under its id, so the scroll
  // position outlives the frame. That path dereferences `id`, which must not be null there.
  UniformListScrollHandle handle = handle_ ? *handle_
                                           : window.with_element_state<UniformListScrollHandle>(
                                                 *id, [] { return UniformListScrollHandle(); },
                                                 [](UniformListScrollHandle& h) { return h; });
  UniformListScrollHandle::State& s = *handle.state_;
  Bounds<Pixels> inner = detail::content_box(window, state.layout_id, bounds);
  Pixels width = inner.size.width;

  // Item 0, built for the row height, is also the first row when it is in view: a row is built,
  // laid out and torn down again for every frame it is built.
  bool first_laid_out = false;
  window.with_text_style(style.text, [&] {
    // Item 0 gives every item's height.
    Pixels item_height{};
    std::vector<AnyElement> sample;
    if (count_ > 0) {
      sample = render_({0, 1}, window, cx);
      if (!sample.empty()) {
        item_height =
            sample.back()
                .layout_as_root({AvailableSpace::definite(width), AvailableSpace::min_content()},
                                window, cx)
                .height;
      }
    }
    Pixels viewport = inner.size.height;
    // The extent is computed, not measured: 1000 items of 20 px give 20000 px though only a few
    // rows are built.
    Size<Pixels> content{width, item_height * static_cast<float>(count_)};
    ScrollHandle scroll = s.scroll;
    // Record the new extent first, so that the request below is clamped against it.
    scroll.apply_layout(bounds, inner, content, false, true, {});
    // The exchange clears the request even when its index is out of range, so it acts at most once
    // and does not pull the list back on later frames.
    if (auto request = std::exchange(s.request, std::nullopt); request && request->first < count_) {
      Pixels top = item_height * static_cast<float>(request->first);
      Pixels bottom = top + item_height;
      // Offsets go negative as the list scrolls down: a row is seen at its `top` plus `y`.
      Pixels y = scroll.offset().y;
      switch (request->second) {
      case ScrollStrategy::Top:
        y = -top;
        break;
      // With a viewport of 100, rows of 20 and index 10, `top` is 200 and `y` becomes 50 - 200 -
      // 10 = -160, so the row spans 40 to 60.
      case ScrollStrategy::Center:
        y = viewport / 2.0f - top - item_height / 2.0f;
        break;
      case ScrollStrategy::Bottom:
        y = viewport - bottom;
        break;
      // Moves only as far as needed. With a viewport of 100 and an offset of -50, a row spanning
      // 200 to 220 ends at 170, so `y` becomes 100 - 220 = -120; a row already in full view leaves
      // `y` alone.
      case ScrollStrategy::Nearest:
        if (top + y < uifw::px(0.0f))
          y = -top;
        else if (bottom + y > viewport)
          y = viewport - bottom;
        break;
      }
      scroll.set_offset({scroll.offset().x, y});
    }
    // Read back rather than reusing `y`, since the handle may have clamped it.
    Point<Pixels> offset = scroll.offset();
    // Rows of no height show nothing: none is built.
    ItemRange visible;
    if (item_height > uifw::px(0.0f)) {
      // Rounding outwards keeps partly visible rows. With rows of 20, a viewport of 100 and an
      // offset of -50, 2.5 becomes 2 and 7.5 becomes 8: rows 2 to 7, the end being exclusive.
      float first = std::floor(-offset.y / item_height);
      float last = std::ceil((viewport - offset.y) / item_height);
      // Negative values are raised to zero before the cast, because converting a negative float to
      // an unsigned type is undefined.
      visible.start = std::min(count_, static_cast<std::size_t>(std::max(0.0f, first)));
      visible.end = std::min(count_, static_cast<std::size_t>(std::max(0.0f, last)));
    }
    s.visible = visible;
    s.item_count = count_;
    s.item_height = item_height;
    if (visible.size() > 0) {
      // The sample is reused only if the callback returned exactly one element for item 0;
      // otherwise the whole range is rendered afresh.
      first_laid_out = visible.start == 0 && sample.size() == 1;
      if (!first_laid_out)
        result.rows = render_(visible, window, cx);
      else if (visible.size() > 1)
        result.rows = render_({1, visible.end}, window, cx);
      // Goes to the front so that `rows[k]` stays item `visible.start + k`, which the placement
      // below relies on.
      if (first_laid_out)
        result.rows.insert(result.rows.begin(), std::move(sample.front()));
    }
    result.scroll = scroll;
  });

  result.interactive = interactivity_.prepaint(id, bounds, style, window, cx, [&] {
    window.with_hitbox_clip(bounds, [&] {
      window.with_text_style(style.text, [&] {
        // With an inner top of 10, an offset of -50 and row 2 first at 20 px each, `y` is 10 - 50
        // + 40 = 0: that row starts 10 px above the content box.
        Pixels y = inner.top() + result.scroll->offset().y +
                   s.item_height * static_cast<float>(s.visible.start);
        const Size<AvailableSpace> space{AvailableSpace::definite(inner.size.width),
                                         AvailableSpace::definite(s.item_height)};
        for (std::size_t k = 0; k < result.rows.size(); ++k) {
          AnyElement& row = result.rows[k];
          // The sample already has a layout from measuring, made with a min-content height. It is
          // computed again through its layout id with the definite row height.
          if (k == 0 && first_laid_out) {
            window.compute_layout(row.layout_id(), space);
            row.prepaint_at({inner.left(), y}, window, cx);
          } else {
            row.prepaint_as_root({inner.left(), y}, space, window, cx);
          }
          y += s.item_height;
        }
      });
    });
  });
  return result;
}

void UniformList::paint(const GlobalElementId*, Bounds<Pixels> bounds, RequestLayoutState& state,
                        PrepaintState& prepaint, Window& window, App& cx) {
  detail::paint_placed_rows(interactivity_, prepaint.interactive, state.style, prepaint.scroll,
                            bounds, state.layout_id, prepaint.rows, window, cx);
}

} // namespace uifw
