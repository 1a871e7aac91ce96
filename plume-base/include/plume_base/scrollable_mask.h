// An invisible element laid over a region (a code block, a table) that takes the wheel turns
// inside it and scrolls a container along one axis. At the container's ends it lets the turn
// go on to the containers around it, so the page scrolls on when the block can go no further.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "uifw/color.h"
#include "uifw/element.h"
#include "uifw/input.h"
#include "uifw/scroll_handle.h"

namespace plume_base::scrollable_mask {

enum class MaskAxis : uint8_t { Vertical = 0, Horizontal = 1 };

class ScrollableMask {
public:
  ScrollableMask(uifw::ScrollHandle handle, MaskAxis axis)
      : handle_(std::move(handle)), axis_(axis) {}

  ScrollableMask&& id(uifw::ElementId id) {
    id_ = std::move(id);
    return std::move(*this);
  }
  // Outlines the mask's area, to see where it lies.
  ScrollableMask&& debug(uifw::Hsla color) {
    debug_ = color;
    return std::move(*this);
  }

  using RequestLayoutState = uifw::NoState;
  using PrepaintState = uifw::Hitbox;
  std::optional<uifw::ElementId> id() const { return id_; }
  std::pair<uifw::LayoutId, uifw::NoState> request_layout(const uifw::GlobalElementId* id,
                                                          uifw::Window& window, uifw::App& cx);
  uifw::Hitbox prepaint(const uifw::GlobalElementId* id, uifw::Bounds<uifw::Pixels> bounds,
                        uifw::NoState& state, uifw::Window& window, uifw::App& cx);
  void paint(const uifw::GlobalElementId* id, uifw::Bounds<uifw::Pixels> bounds,
             uifw::NoState& state, uifw::Hitbox& hitbox, uifw::Window& window, uifw::App& cx);

private:
  std::optional<uifw::ElementId> id_;
  uifw::ScrollHandle handle_;
  std::optional<uifw::Hsla> debug_;
  MaskAxis axis_;
};

// The offset a wheel `delta` (in pixels) moves `offset` to along `axis`, or none when the turn
// should pass on: only the larger component of a diagonal delta counts (a tie counts as
// vertical); vertically the offset stays within [-max, 0], horizontally it is not clamped here.
std::optional<uifw::Point<uifw::Pixels>> masked_scroll(uifw::Point<uifw::Pixels> offset,
                                                       uifw::Size<uifw::Pixels> max,
                                                       uifw::Point<uifw::Pixels> delta,
                                                       MaskAxis axis);

} // namespace plume_base::scrollable_mask
