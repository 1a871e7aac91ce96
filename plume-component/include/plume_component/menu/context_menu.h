// The right-click menu of a kit container: a right press on the wrapped element opens a
// PopupMenu with its top-left corner at the pointer, drawn above the window's content and kept
// 8 px inside the window, its entries built anew by the caller's builder at each opening. While
// it is shown the wheel scrolls nothing beneath it and the focus stays inside it; a press
// outside, Escape or a choice closes it (the menu's own dismissal). A menu whose opening point
// scrolls out of its element is hidden until the point comes back, without being closed.
#pragma once

#include "plume_component/menu/popup_menu.h"
#include "uifw/element.h"
#include "uifw/elements/div.h"
#include "uifw/focus.h"
#include "uifw/geometry.h"
#include "uifw/input.h"

#include <memory>
#include <optional>
#include <source_location>

namespace plume_component::menu::context_menu {

// What a context menu keeps across frames and shares with its press handler, its deferred
// opening and (weakly) its menu's dismissal.
struct ContextMenuSharedState {
  std::optional<uifw::Entity<popup_menu::PopupMenu>> menu;
  // From the right press until the menu reports its dismissal.
  bool open = false;
  // Window coordinates of the right press.
  uifw::Point<uifw::Pixels> position{};
  // The context menu element's own focus handle: the menu's key-binding labels are looked up
  // along its path.
  std::optional<uifw::FocusHandle> trigger_focus;
  std::optional<uifw::Subscription> subscription;
};

class ContextMenu {
public:
  using Builder = popup_menu::PopupMenu::Builder;

  ContextMenu(uifw::ElementId id, uifw::Div element)
      : id_(std::move(id)), element_(std::move(element)) {}

  // Stores the builder of the menu's entries, replacing an earlier one.
  ContextMenu&& menu(Builder builder) &&;

  // The framework's per-element state under the context menu's id, and the frame's state.
  struct RequestLayoutState {
    // Whether the open menu is drawn in this frame; new every frame.
    std::shared_ptr<bool> shown;
    std::shared_ptr<ContextMenuSharedState> shared;
    std::optional<uifw::AnyElement> element;
  };
  using PrepaintState = uifw::Hitbox;
  std::optional<uifw::ElementId> id() const { return id_; }
  std::pair<uifw::LayoutId, RequestLayoutState> request_layout(const uifw::GlobalElementId* id,
                                                               uifw::Window& window, uifw::App& cx);
  uifw::Hitbox prepaint(const uifw::GlobalElementId* id, uifw::Bounds<uifw::Pixels> bounds,
                        RequestLayoutState& state, uifw::Window& window, uifw::App& cx);
  void paint(const uifw::GlobalElementId* id, uifw::Bounds<uifw::Pixels> bounds,
             RequestLayoutState& state, uifw::Hitbox& hitbox, uifw::Window& window, uifw::App& cx);

private:
  uifw::ElementId id_;
  std::optional<uifw::Div> element_;
  std::shared_ptr<const Builder> builder_;
  // The menu's corner placed at the pointer.
  uifw::AnchorCorner anchor_ = uifw::AnchorCorner::TopLeft;
};

struct ContextMenuExt {
  // Wraps `element` in a context menu whose entries `builder` gives. Its state is kept under
  // "context-menu-" and the element's id, or, for an element without an id, under the place of
  // this call in the source: containers built in a loop need ids of their own.
  static ContextMenu context_menu(uifw::Div element, ContextMenu::Builder builder,
                                  std::source_location loc = std::source_location::current());
};

} // namespace plume_component::menu::context_menu
