// `anchored()`: children placed at a point of the window (its origin unless a position is
// given) rather than where the layout puts them, shifted back inside the window, a margin
// away from its edges, when they would stick out. Popups and menus sit in one, usually
// inside a `deferred`.
#pragma once

#include "uifw/element.h"
#include "uifw/geometry.h"

#include <optional>
#include <vector>

namespace uifw {

class Anchored : public ParentElement<Anchored> {
public:
  // The children's top-left corner, in window coordinates.
  Anchored&& position(Point<Pixels> at) {
    position_ = at;
    return std::move(*this);
  }
  // The distance kept from the window's edges when the children are shifted inside it.
  Anchored&& snap_margin(Pixels margin) {
    margin_ = margin;
    return std::move(*this);
  }

  using RequestLayoutState = std::vector<LayoutId>;
  using PrepaintState = NoState;
  std::optional<ElementId> id() const { return std::nullopt; }
  std::pair<LayoutId, RequestLayoutState> request_layout(const GlobalElementId* id, Window& window,
                                                         App& cx);
  NoState prepaint(const GlobalElementId* id, Bounds<Pixels> bounds, RequestLayoutState& state,
                   Window& window, App& cx);
  void paint(const GlobalElementId* id, Bounds<Pixels> bounds, RequestLayoutState& state,
             NoState& prepaint, Window& window, App& cx);

private:
  std::optional<Point<Pixels>> position_;
  Pixels margin_{0.0f};
};

inline Anchored anchored() {
  return Anchored();
}

} // namespace uifw
