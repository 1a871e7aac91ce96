/*
 * Lays out, prepaints and paints a box with children. The style resolved at layout is kept in the
 * request state and used by the later two phases, which both stop early for Display::None.
 * Prepaint settles the scroll offset before it places the children, and hands their prepaint as a
 * callback to the interactivity; paint then draws the box, and its children under the clip. The
 * div's text style surrounds the children in all three phases.
 */
#include "uifw/elements/div.h"

#include "uifw/window.h"

namespace uifw {

std::pair<LayoutId, Div::RequestLayoutState> Div::request_layout(const GlobalElementId*,
                                                                 Window& window, App& cx) {
  // Built where it is returned, not moved there: a style is large, and every div of every frame
  // passes here.
  std::pair<LayoutId, RequestLayoutState> out;
  RequestLayoutState& state = out.second;
  state.style.refine(parts_->style);
  state.children.reserve(children_.size());
  window.with_text_style(state.style.text, [&] {
    for (AnyElement& child : children_)
      state.children.push_back(child.request_layout(window, cx));
  });
  // Children come first, because the box's own layout request takes their ids.
  state.layout_id = window.request_layout(state.style, state.children);
  if (parts_->content_size)
    window.set_content_size(state.layout_id, *parts_->content_size);
  out.first = state.layout_id;
  return out;
}

Div::PrepaintState Div::prepaint(const GlobalElementId* id, Bounds<Pixels> bounds,
                                 RequestLayoutState& state, Window& window, App& cx) {
  const Style& style = state.style;
  PrepaintState result;
  if (style.display == Display::None)
    return result;

  Point<Pixels> offset{};
  bool scroll_x = style.overflow.x == Overflow::Scroll;
  bool scroll_y = style.overflow.y == Overflow::Scroll;
  if (scroll_x || scroll_y) {
    // An explicit handle wins; otherwise one is kept as element state under the id. With neither,
    // the children get no offset.
    if (parts_->scroll_handle) {
      result.scroll = parts_->scroll_handle;
    } else if (id) {
      result.scroll = window.with_element_state<ScrollHandle>(
          *id, [] { return ScrollHandle(); }, [](ScrollHandle& h) { return h; });
    }
  }
  if (result.scroll) {
    const layout::Layout& l = window.layout(state.layout_id);
    Bounds<Pixels> viewport = bounds.inset(l.border + l.padding);
    std::vector<Bounds<Pixels>> children;
    children.reserve(state.children.size());
    for (LayoutId child : state.children) {
      // Children are handed over relative to the content box, with border and padding taken off: a
      // child at 130 in a viewport starting at 100 is at 30.
      Bounds<Pixels> b = window.layout_bounds(child);
      children.push_back(b.offset(-viewport.origin));
    }
    // Has to run before the children are prepainted, since it yields the offset they are placed
    // with.
    offset = result.scroll->apply_layout(bounds, viewport, l.content_size, scroll_x, scroll_y,
                                         std::move(children));
  }
  auto children = [&] {
    window.with_text_style(style.text, [&] {
      window.with_element_offset(offset, [&] {
        for (AnyElement& child : children_)
          child.prepaint(window, cx);
      });
    });
  };
  auto clipped_children = [&] {
    if (style.overflow.x != Overflow::Visible || style.overflow.y != Overflow::Visible) {
      window.with_hitbox_clip(bounds, children);
    } else {
      children();
    }
  };
  // Handed on as one reference, which a std::function holds without allocating: every element
  // of every frame passes here.
  result.interactive = parts_->interactivity.prepaint(id, bounds, style, window, cx,
                                                      [&clipped_children] { clipped_children(); });
  return result;
}

void Div::paint(const GlobalElementId*, Bounds<Pixels> bounds, RequestLayoutState& state,
                PrepaintState& prepaint, Window& window, App& cx) {
  Style& style = state.style;
  if (style.display == Display::None || prepaint.interactive.hidden)
    return;
  parts_->interactivity.paint(prepaint.interactive, style, prepaint.scroll,
                              style.overflow.x == Overflow::Scroll,
                              style.overflow.y == Overflow::Scroll, window, cx);
  std::optional<Bounds<Pixels>> mask;
  if (style.overflow.x != Overflow::Visible || style.overflow.y != Overflow::Visible) {
    // Clip to the padding box, on the clipped axes only.
    Bounds<Pixels> inner = bounds.inset(window.layout(state.layout_id).border);
    // An unclipped axis takes its edges from a box a million pixels larger on each side, so that
    // the mask in effect cuts nothing there.
    Bounds<Pixels> big = inner.dilate(uifw::px(1e6f));
    mask = Bounds<Pixels>::from_corners(
        {style.overflow.x != Overflow::Visible ? inner.left() : big.left(),
         style.overflow.y != Overflow::Visible ? inner.top() : big.top()},
        {style.overflow.x != Overflow::Visible ? inner.right() : big.right(),
         style.overflow.y != Overflow::Visible ? inner.bottom() : big.bottom()});
  }
  window.with_element_opacity(style.opacity, [&] {
    // Painted outside the content mask, which starts inside the border and would cut it away.
    window.paint_box(style, bounds);
    window.with_text_style(style.text, [&] {
      window.with_content_mask(mask, [&] {
        for (AnyElement& child : children_)
          child.paint(window, cx);
      });
    });
  });
}

} // namespace uifw
