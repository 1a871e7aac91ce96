// Focus traps: while the focused element lies inside a trap container, Tab and Shift-Tab at
// the window root move the focus only among the elements of that container. A container
// becomes a trap by `focus_trap`; each frame in which it is laid out it registers itself with
// the application's FocusTrapManager, which the root asks for the active trap.
#pragma once

#include "uifw/element.h"
#include "uifw/elements/div.h"
#include "uifw/focus.h"

#include <optional>
#include <unordered_map>

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace plume_base::focus_trap {

// The application's live traps, by the global element id of their container. The kit's
// start-up installs an empty one.
struct FocusTrapManager {
  std::unordered_map<uifw::GlobalElementId, uifw::WeakFocusHandle> traps;

  // Stores `handle` under `id` (replacing an earlier one), then drops the entries whose focus
  // handle is gone.
  static void register_trap(uifw::GlobalElementId id, uifw::WeakFocusHandle handle, uifw::App& cx);
  void cleanup();
};

// The focus handle of the trap that contains the window's focused element; of several nested
// traps that do, the innermost one (the longest id path). None when no live trap does.
std::optional<uifw::FocusHandle> active_focus_trap(const uifw::Window& window, const uifw::App& cx);

// A container made a focus trap: it tracks the trap's focus handle and has the trap id as its
// element id. Styling and interaction given to the trap go to the container.
class FocusTrapContainer : public uifw::Styled<FocusTrapContainer>,
                           public uifw::InteractiveElement<FocusTrapContainer> {
public:
  FocusTrapContainer(uifw::Div inner, uifw::ElementId id, const uifw::FocusHandle& handle);
  FocusTrapContainer(FocusTrapContainer&&) = default;
  FocusTrapContainer& operator=(FocusTrapContainer&&) = default;

  uifw::StyleRefinement& style() { return inner_.style(); }
  uifw::Interactivity& interactivity() { return inner_.interactivity(); }
  template <uifw::IntoElement E> FocusTrapContainer&& child(E&& element) {
    inner_.child(std::forward<E>(element));
    return std::move(*this);
  }

  using RequestLayoutState = uifw::Div::RequestLayoutState;
  using PrepaintState = uifw::Div::PrepaintState;
  std::optional<uifw::ElementId> id() const { return trap_id_; }
  std::pair<uifw::LayoutId, RequestLayoutState> request_layout(const uifw::GlobalElementId* id,
                                                               uifw::Window& window, uifw::App& cx);
  PrepaintState prepaint(const uifw::GlobalElementId* id, uifw::Bounds<uifw::Pixels> bounds,
                         RequestLayoutState& state, uifw::Window& window, uifw::App& cx);
  void paint(const uifw::GlobalElementId* id, uifw::Bounds<uifw::Pixels> bounds,
             RequestLayoutState& state, PrepaintState& prepaint, uifw::Window& window,
             uifw::App& cx);

private:
  uifw::Div inner_;
  uifw::FocusHandle handle_;
  uifw::ElementId trap_id_;
};

// Makes `container` a focus trap with element id `id` around `handle`'s element.
FocusTrapContainer focus_trap(uifw::Div container, uifw::ElementId id,
                              const uifw::FocusHandle& handle);

} // namespace plume_base::focus_trap
