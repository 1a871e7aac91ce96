/*
 * Keeps an app-wide registry of focus traps and tells which of them the focus is in. A
 * FocusTrapContainer wraps a Div, enters its handle in the registry during layout, and passes
 * layout, prepaint and paint on to the Div. The registry holds weak handles, so it does not keep a
 * trap alive.
 */
#include "plume_base/focus_trap.h"

#include "uifw/window.h"

namespace plume_base::focus_trap {

void FocusTrapManager::register_trap(uifw::GlobalElementId id, uifw::WeakFocusHandle handle,
                                     uifw::App& cx) {
  FocusTrapManager& manager = cx.global_mut<FocusTrapManager>();
  // A trap drawn again under the same id replaces its entry instead of adding another.
  manager.traps.insert_or_assign(std::move(id), std::move(handle));
  // Sweeping at each registration keeps handles of closed traps from piling up. The new entry
  // survives, since the container still holds its handle.
  manager.cleanup();
}

void FocusTrapManager::cleanup() {
  std::erase_if(traps, [](const auto& entry) { return !entry.second.upgrade(); });
}

std::optional<uifw::FocusHandle> active_focus_trap(const uifw::Window& window,
                                                   const uifw::App& cx) {
  // The registry may not exist yet, which counts as no active trap.
  const FocusTrapManager* manager = cx.try_global<FocusTrapManager>();
  if (!manager)
    return std::nullopt;
  // Traps nest when a modal surface opens inside another; every enclosing one then contains
  // the focus too, and the one the user is in is the innermost.
  std::optional<uifw::FocusHandle> found;
  size_t depth = 0;
  for (const auto& [id, weak] : manager->traps) {
    std::optional<uifw::FocusHandle> handle = weak.upgrade();
    if (!handle || !handle->contains_focused(window))
      continue;
    // A longer path means deeper nesting: of two traps with paths of 3 and 5 parts, the second
    // wins in whichever order the map yields them.
    if (!found || id.path.size() > depth) {
      found = std::move(handle);
      depth = id.path.size();
    }
  }
  return found;
}

// The Div tracks the same handle that is registered later, so focus on something inside the Div
// counts as inside the trap.
FocusTrapContainer::FocusTrapContainer(uifw::Div inner, uifw::ElementId id,
                                       const uifw::FocusHandle& handle)
    : inner_(std::move(inner).track_focus(handle)), handle_(handle), trap_id_(std::move(id)) {}

std::pair<uifw::LayoutId, FocusTrapContainer::RequestLayoutState>
FocusTrapContainer::request_layout(const uifw::GlobalElementId* id, uifw::Window& window,
                                   uifw::App& cx) {
  // Registered anew every frame the trap is drawn; the id is the full path down to it.
  FocusTrapManager::register_trap(*window.current_global_id(), handle_.downgrade(), cx);
  return inner_.request_layout(id, window, cx);
}

FocusTrapContainer::PrepaintState
FocusTrapContainer::prepaint(const uifw::GlobalElementId* id, uifw::Bounds<uifw::Pixels> bounds,
                             RequestLayoutState& state, uifw::Window& window, uifw::App& cx) {
  return inner_.prepaint(id, bounds, state, window, cx);
}

void FocusTrapContainer::paint(const uifw::GlobalElementId* id, uifw::Bounds<uifw::Pixels> bounds,
                               RequestLayoutState& state, PrepaintState& prepaint,
                               uifw::Window& window, uifw::App& cx) {
  inner_.paint(id, bounds, state, prepaint, window, cx);
}

FocusTrapContainer focus_trap(uifw::Div container, uifw::ElementId id,
                              const uifw::FocusHandle& handle) {
  return FocusTrapContainer(std::move(container), std::move(id), handle);
}

} // namespace plume_base::focus_trap
