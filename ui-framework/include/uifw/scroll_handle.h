// The scroll position of a scroll container, shared between the container, its owner and a
// scrollbar. Offsets are zero or negative: (0, -30) shows the content 30 px further down.
// Requests and offsets are clamped and take effect when the container is next prepainted.
#pragma once

#include "uifw/geometry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace uifw {

// Where a list scrolls an item it is asked to show: its top (or bottom) against the viewport's
// top (or bottom), its centre on the viewport's centre, or as little as it takes to show it.
enum class ScrollStrategy : uint8_t { Top, Center, Bottom, Nearest };

// Items [start, end) of a list.
struct ItemRange {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t size() const { return end > start ? end - start : 0; }
  bool contains(std::size_t i) const { return i >= start && i < end; }
  bool operator==(const ItemRange&) const = default;
};

class ScrollHandle {
public:
  ScrollHandle();

  Point<Pixels> offset() const;
  // Clamped to the range known from the last prepaint.
  void set_offset(Point<Pixels> offset);
  // Taken as it is and clamped only at the next prepaint, to the range of the content laid out
  // then: for content that changes size along with the offset (zooming about a point).
  void request_offset(Point<Pixels> offset);
  // The container's bounds at its last prepaint (window coordinates).
  Bounds<Pixels> bounds() const;
  // How far the content can scroll on each axis (zero or positive).
  Size<Pixels> max_offset() const;
  // The number of children seen at the last prepaint.
  std::size_t item_count() const;
  // Where child i was at the last prepaint (window coordinates, offset applied).
  std::optional<Bounds<Pixels>> bounds_for_item(std::size_t i) const;
  // At the next prepaint, scrolls as little as needed to show child i whole.
  void scroll_to_item(std::size_t i);
  // At the next prepaint, scrolls child i to the top of the container.
  void scroll_to_top_of_item(std::size_t i);
  bool operator==(const ScrollHandle& o) const { return state_ == o.state_; }

  // Called by the container at prepaint: records its bounds, its content box (`viewport`,
  // window coordinates), the size of its content, the axes it scrolls and its children's
  // bounds relative to the content origin; applies a pending request, clamps, and returns the
  // offset to prepaint the children with.
  Point<Pixels> apply_layout(Bounds<Pixels> bounds, Bounds<Pixels> viewport,
                             Size<Pixels> content_size, bool scroll_x, bool scroll_y,
                             std::vector<Bounds<Pixels>> children);

private:
  struct State;
  std::shared_ptr<State> state_;
};

} // namespace uifw
