// Overlay placement: the Positioner lays its children out where they stand, measures the
// rectangle they cover and, while prepainting, moves them as one block either beside an anchor
// rectangle (a preferred side, flipped to the opposite side when only that one has room) or to a
// point by one of the block's eight anchor corners. Both ways the block stays inside the
// window's usable area: the viewport less the client-side decorations' inset on untiled edges,
// less a margin. Its own layout node is absolutely positioned with an automatic size, so it
// takes no room from the elements around it.
#pragma once

#include "uifw/element.h"
#include "uifw/geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace plume_base::positioner {

using uifw::AnchorCorner;

// The side of the anchor rectangle the content goes on.
enum class OverlaySide : uint8_t { Top, Bottom, Left, Right };

// Where the content sits along that side: edges at the start (left or top) aligned, centres
// aligned, or edges at the end (right or bottom) aligned.
enum class OverlayAlign : uint8_t { Start, Center, End };

// Where a Positioner put its content: the bounds in window coordinates, and the side it chose
// beside an anchor (none when placed at a point).
struct ResolvedPosition {
  uifw::Bounds<uifw::Pixels> bounds{};
  std::optional<OverlaySide> side{};
  bool operator==(const ResolvedPosition&) const = default;
};

// The viewport's insets that overlays keep clear: the client inset on every untiled edge of a
// window that draws its own frame, none with the system's frame.
uifw::Edges<uifw::Pixels> usable_insets(const uifw::Window& window);

// The point beside `anchor` that a box attached by `corner` is placed at, `gap` away: below the
// anchor for the top corners, above it for the bottom ones, right of it for LeftCenter and left
// of it for RightCenter.

uifw::Point<uifw::Pixels> anchor_position(AnchorCorner corner, uifw::Bounds<uifw::Pixels> anchor,
                                          uifw::Pixels gap);

class Positioner : public uifw::ParentElement<Positioner> {
public:
  using OnPosition = std::function<void(const ResolvedPosition&)>;

  // Beside `anchor` (window coordinates): on the Top side unless told otherwise, centred.
  static Positioner anchored(uifw::Bounds<uifw::Pixels> anchor);
  // With its `corner` at `point` (window coordinates). Never flips; only kept inside.
  static Positioner at_point(uifw::Point<uifw::Pixels> point, AnchorCorner corner);

  Positioner&& side(OverlaySide side) {
    side_ = side;
    return std::move(*this);
  }
  Positioner&& align(OverlayAlign align) {
    align_ = align;
    return std::move(*this);
  }
  // Between the anchor and the content (beside an anchor only).
  Positioner&& gap(uifw::Pixels gap) {
    gap_ = gap;
    return std::move(*this);
  }
  // Kept free between the content and the edges of the usable area; 4 unless set.
  Positioner&& margin(uifw::Pixels margin) {
    margin_ = margin;
    return std::move(*this);
  }
  // At a point: the point is read from `point` when the Positioner is prepainted, so an element
  // prepainted earlier in the same frame can move it.
  Positioner&& follow_point(std::shared_ptr<uifw::Point<uifw::Pixels>> point) {
    follow_ = std::move(point);
    return std::move(*this);
  }
  // Presses, moves and wheel turns over the placed content reach nothing beneath it.
  Positioner&& block_mouse(bool block) {
    block_mouse_ = block;
    return std::move(*this);
  }
  // Called with the placement each frame the Positioner has children; replaces an earlier one.
  Positioner&& on_position(OnPosition callback) {
    on_position_ = std::move(callback);
    return std::move(*this);
  }

  // The element phases.
  struct PositionerState {
    std::vector<uifw::LayoutId> children;
  };
  using RequestLayoutState = PositionerState;
  using PrepaintState = uifw::NoState;
  std::optional<uifw::ElementId> id() const { return std::nullopt; }
  std::pair<uifw::LayoutId, PositionerState> request_layout(const uifw::GlobalElementId* id,
                                                            uifw::Window& window, uifw::App& cx);
  uifw::NoState prepaint(const uifw::GlobalElementId* id, uifw::Bounds<uifw::Pixels> bounds,
                         PositionerState& state, uifw::Window& window, uifw::App& cx);
  void paint(const uifw::GlobalElementId* id, uifw::Bounds<uifw::Pixels> bounds,
             PositionerState& state, uifw::NoState& prepaint, uifw::Window& window, uifw::App& cx);

private:
  Positioner() = default;

  bool at_point_ = false;
  uifw::Bounds<uifw::Pixels> anchor_{};
  uifw::Point<uifw::Pixels> point_{};
  AnchorCorner corner_ = AnchorCorner::TopLeft;
  std::shared_ptr<uifw::Point<uifw::Pixels>> follow_;
  std::optional<OverlaySide> side_;
  OverlayAlign align_ = OverlayAlign::Center;
  uifw::Pixels gap_{0.0f};
  uifw::Pixels margin_{4.0f};
  OnPosition on_position_;
  bool block_mouse_ = false;
};

} // namespace plume_base::positioner
