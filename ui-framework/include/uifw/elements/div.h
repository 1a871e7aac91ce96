// `Div`: the styled, interactive container with children, the building block of every view. A
// scroll container (overflow scroll on an axis) shifts its children by its scroll offset, kept in a
// tracked `ScrollHandle` or, for a container with an id, in element state.
#pragma once

#include "uifw/element.h"
#include "uifw/interactive.h"
#include "uifw/pool.h"
#include "uifw/scroll_handle.h"
#include "uifw/style.h"

#include <optional>
#include <vector>

namespace uifw {

class Div : public Styled<Div>, public ParentElement<Div>, public InteractiveElement<Div> {
public:
  Div() : parts_(detail::make_pooled<Parts>()) {}
  Div(Div&&) = default;
  Div& operator=(Div&&) = default;

  StyleRefinement& style() { return parts_->style; }
  Interactivity& interactivity() { return parts_->interactivity; }
  Div&& id(ElementId id) {
    parts_->id = std::move(id);
    return std::move(*this);
  }
  // Scrolls with `handle`'s offset and reports to it.
  Div&& track_scroll(const ScrollHandle& handle) {
    parts_->scroll_handle = handle;
    return std::move(*this);
  }
  // The content size a container reports when it paints its content by hand (its scroll range
  // then comes from this size, not from its children).
  Div&& content_size(Size<Pixels> size) {
    parts_->content_size = size;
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
  std::optional<ElementId> id() const { return parts_->id; }
  std::pair<LayoutId, RequestLayoutState> request_layout(const GlobalElementId* id, Window& window,
                                                         App& cx);
  PrepaintState prepaint(const GlobalElementId* id, Bounds<Pixels> bounds,
                         RequestLayoutState& state, Window& window, App& cx);
  void paint(const GlobalElementId* id, Bounds<Pixels> bounds, RequestLayoutState& state,
             PrepaintState& prepaint, Window& window, App& cx);

private:
  // Kept behind one pooled pointer, so that moving a div moves a word: a view moves each div two
  // or three times on its way into the element tree (helpers that return a div or take one by
  // value, then the move into the tree), and these are some hundred optionals and lists.
  struct Parts {
    StyleRefinement style;
    Interactivity interactivity;
    std::optional<ElementId> id;
    std::optional<ScrollHandle> scroll_handle;
    std::optional<Size<Pixels>> content_size;
  };
  detail::PooledPtr<Parts> parts_;
};

inline Div div() {
  return Div();
}

} // namespace uifw
