// The popup: floating content attached to a trigger. The trigger is wrapped in a container whose
// bounds an invisible canvas measures every frame; while there is content and a measurement,
// the content is drawn in the window's overlay pass (priority 100) by a Positioner at the
// measured anchor point, kept 8 px inside the window, swallowing the mouse over itself. The
// overlay is prepainted after the main tree, so it reads the point measured in the same frame
// and follows a trigger that moves (a scrolled container) without lagging a frame behind.
#pragma once

#include "plume_base/positioner.h"
#include "uifw/elements/div.h"
#include "uifw/window.h"

#include <functional>
#include <optional>
#include <source_location>
#include <utility>

namespace plume_base::popup {

using positioner::AnchorCorner;
using positioner::ResolvedPosition;

// What a popup remembers of its container between frames, kept under the popup's element id.
struct PopupAnchorState {
  // The container's bounds at the last prepaint (window coordinates).
  uifw::Bounds<uifw::Pixels> bounds{};
  // False until the container was first measured: the content waits for it.
  bool measured = false;
};

class Popup {
public:
  // (placement of the content, the trigger container's bounds measured in the same frame)
  using OnPosition = std::function<void(const ResolvedPosition&, uifw::Bounds<uifw::Pixels>)>;

  // `id` keys the popup's state across frames: one popup, one id.
  explicit Popup(uifw::ElementId id) : id_(std::move(id)), container_(uifw::div().id(id_)) {}

  // The element that wraps the trigger; by default a div with the popup's id.
  Popup&& container(uifw::Div container) {
    container_ = std::move(container);
    return std::move(*this);
  }
  // Applied to the container.
  Popup&& refine_style(const uifw::StyleRefinement& style) {
    style_.refine(style);
    return std::move(*this);
  }
  template <uifw::IntoElement E> Popup&& trigger(E&& trigger) {
    trigger_.emplace(std::forward<E>(trigger));
    return std::move(*this);
  }
  // What floats beside the trigger; the popup is closed without it.
  template <uifw::IntoElement E> Popup&& content(E&& content) {
    content_.emplace(std::forward<E>(content));
    return std::move(*this);
  }
  Popup&& on_position(OnPosition callback) {
    on_position_ = std::move(callback);
    return std::move(*this);
  }
  // Between the trigger and the content.
  Popup&& gap(uifw::Pixels gap) {
    gap_ = gap;
    return std::move(*this);
  }
  // The content's point attached beside the trigger (anchor_position); TopLeft unless set.
  Popup&& anchor_corner(AnchorCorner corner) {
    corner_ = corner;
    return std::move(*this);
  }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::ElementId id_;
  uifw::Div container_;
  uifw::StyleRefinement style_;
  std::optional<uifw::AnyElement> trigger_;
  std::optional<uifw::AnyElement> content_;
  OnPosition on_position_;
  uifw::Pixels gap_{0.0f};
  AnchorCorner corner_ = AnchorCorner::TopLeft;
};

// A popup whose id is the caller's place in the source unless one is given.
inline Popup popup(uifw::ElementId id = std::source_location::current()) {
  return Popup(std::move(id));
}

} // namespace plume_base::popup
