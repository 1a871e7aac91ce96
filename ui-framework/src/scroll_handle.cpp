/*
 * Holds a scroll position and the geometry of the last layout, shared through state_. Offsets are
 * zero at the start and negative once scrolled. Requests to show an item only wait in `pending`;
 * the next apply_layout, which knows the new geometry, carries them out, clamps the offset and
 * returns it.
 */
#include "uifw/scroll_handle.h"

#include <utility>

namespace uifw {

struct ScrollHandle::State {
  enum class Request { Reveal, ToTop };
  Point<Pixels> offset{};
  Bounds<Pixels> bounds{};
  Bounds<Pixels> viewport{};
  Size<Pixels> max_offset{};
  std::vector<Bounds<Pixels>> children;
  std::optional<std::pair<std::size_t, Request>> pending;

  // With content 500 high in a viewport of 200, max_offset is 300 and y stays within -300 to 0.
  void clamp() {
    offset.x = offset.x.clamp(-max_offset.width, px(0.0f));
    offset.y = offset.y.clamp(-max_offset.height, px(0.0f));
  }
};

ScrollHandle::ScrollHandle() : state_(std::make_shared<State>()) {}

Point<Pixels> ScrollHandle::offset() const {
  return state_->offset;
}

void ScrollHandle::set_offset(Point<Pixels> offset) {
  state_->offset = offset;
  state_->clamp();
}

// Left unclamped until the next apply_layout, so the offset may lie beyond the limits of the
// previous layout.
void ScrollHandle::request_offset(Point<Pixels> offset) {
  state_->offset = offset;
}

Bounds<Pixels> ScrollHandle::bounds() const {
  return state_->bounds;
}

Size<Pixels> ScrollHandle::max_offset() const {
  return state_->max_offset;
}

std::size_t ScrollHandle::item_count() const {
  return state_->children.size();
}

std::optional<Bounds<Pixels>> ScrollHandle::bounds_for_item(std::size_t i) const {
  if (i >= state_->children.size())
    return std::nullopt;
  // Children are stored as if unscrolled and relative to the viewport's origin; both shifts are
  // added here.
  return state_->children[i].offset(state_->viewport.origin + state_->offset);
}

void ScrollHandle::scroll_to_item(std::size_t i) {
  state_->pending = {i, State::Request::Reveal};
}

void ScrollHandle::scroll_to_top_of_item(std::size_t i) {
  state_->pending = {i, State::Request::ToTop};
}

Point<Pixels> ScrollHandle::apply_layout(Bounds<Pixels> bounds, Bounds<Pixels> viewport,
                                         Size<Pixels> content_size, bool scroll_x, bool scroll_y,
                                         std::vector<Bounds<Pixels>> children) {
  State& s = *state_;
  s.bounds = bounds;
  s.viewport = viewport;
  s.max_offset = {scroll_x ? (content_size.width - viewport.size.width).max(px(0.0f)) : px(0.0f),
                  scroll_y ? (content_size.height - viewport.size.height).max(px(0.0f)) : px(0.0f)};
  s.children = std::move(children);
  // The exchange uses up the request even if its index is out of range, so it can't fire in a
  // later layout.
  if (auto pending = std::exchange(s.pending, std::nullopt);
      pending && pending->first < s.children.size()) {
    const Bounds<Pixels>& item = s.children[pending->first];
    // Moves as little as needed: in an extent of 200 at offset 0, an item from 250 to 300 gives
    // 200 - 300 = -100, its end at the viewport's end. ToTop aligns the start regardless.
    auto reveal = [&](Pixels start, Pixels end, Pixels extent, Pixels& offset) {
      if (pending->second == State::Request::ToTop || start + offset < px(0.0f)) {
        offset = -start;
      } else if (end + offset > extent) {
        offset = extent - end;
      }
    };
    if (scroll_y)
      reveal(item.top(), item.bottom(), viewport.size.height, s.offset.y);
    if (scroll_x && pending->second == State::Request::Reveal) {
      reveal(item.left(), item.right(), viewport.size.width, s.offset.x);
    }
  }
  s.clamp();
  return s.offset;
}

} // namespace uifw
