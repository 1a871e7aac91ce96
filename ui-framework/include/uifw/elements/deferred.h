// `deferred(element)`: an overlay drawn above the whole tree. Its child is laid out in place;
// it is prepainted and painted after the main tree in the same frame, above deferred elements
// of lower priority, unclipped by its ancestors.
#pragma once

#include "uifw/element.h"

#include <cstdint>
#include <optional>

namespace uifw {

class Deferred {
public:
  explicit Deferred(AnyElement child) : child_(std::move(child)) {}
  Deferred&& priority(int32_t priority) {
    priority_ = priority;
    return std::move(*this);
  }

  using RequestLayoutState = NoState;
  using PrepaintState = NoState;
  std::optional<ElementId> id() const { return std::nullopt; }
  std::pair<LayoutId, NoState> request_layout(const GlobalElementId* id, Window& window, App& cx);
  NoState prepaint(const GlobalElementId* id, Bounds<Pixels> bounds, NoState& state, Window& window,
                   App& cx);
  void paint(const GlobalElementId*, Bounds<Pixels>, NoState&, NoState&, Window&, App&) {}

private:
  std::optional<AnyElement> child_;
  int32_t priority_ = 0;
};

template <IntoElement E> Deferred deferred(E&& child) {
  return Deferred(AnyElement(std::forward<E>(child)));
}

} // namespace uifw
