// `Div`: the styled, interactive container with children, the building block of every view. A
// scroll container (overflow scroll on an axis) shifts its children by its scroll offset, kept in a
// tracked `ScrollHandle` or, for a container with an id, in element state.
#pragma once

#include "uifw/element.h"
#include "uifw/interactive.h"
#include "uifw/scroll_handle.h"
#include "uifw/style.h"

#include <optional>
#include <vector>

namespace uifw {

class Div : public Styled<Div>, public ParentElement<Div>, public InteractiveElement<Div> {
public:
  Div() = default;
  Div(Div&&) = default;
  Div& operator=(Div&&) = default;

  StyleRefinement& style() { return style_; }
  Interactivity& interactivity() { return interactivity_; }
  Div&& id(ElementId id) {
    id_ = std::move(id);
    return std::move(*this);
  }
  // Scrolls with `handle`'s offset and reports to it.
  Div&& track_scroll(const ScrollHandle& handle) {
    scroll_handle_ = handle;
    return std::move(*this);
  }
  // The content size a container reports when it paints its content by hand (its scroll range
  // then comes from this size, not from its children).
  Div&& content_size(Size<Pixels> size) {
    content_size_ = size;
    return std::move(*this);
  }

  struct RequestLayoutState {
    Style style;
    detail::PooledVector<LayoutId> children;
    LayoutId layout_id{};
  };
  struct PrepaintState {
    std::optional<ScrollHandle> scroll;
    Interactivity::Prepainted interactive;
  };
  std::optional<ElementId> id() const { return id_; }
  std::pair<LayoutId, RequestLayoutState> request_layout(const GlobalElementId* id, Window& window,
                                                         App& cx);
  PrepaintState prepaint(const GlobalElementId* id, Bounds<Pixels> bounds,
                         RequestLayoutState& state, Window& window, App& cx);
  void paint(const GlobalElementId* id, Bounds<Pixels> bounds, RequestLayoutState& state,
             PrepaintState& prepaint, Window& window, App& cx);

private:
  StyleRefinement style_;
  Interactivity interactivity_;
  std::optional<ElementId> id_;
  std::optional<ScrollHandle> scroll_handle_;
  std::optional<Size<Pixels>> content_size_;
};

inline Div div() {
  return Div();
}

} // namespace uifw
