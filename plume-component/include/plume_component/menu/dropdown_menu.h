// A kit button as the trigger of a menu in a popover: a click on the button opens the popover,
// whose content is a PopupMenu built by the caller's builder when it opens and focused at once;
// a choice, Escape or a press outside the menu dismisses the menu, which closes the popover.
// The button keeps a focus handle of its own across frames, along whose path the menu looks up
// its key-binding labels.
#pragma once

#include "plume_component/button/button.h"
#include "plume_component/menu/popup_menu.h"
#include "plume_component/popover.h"
#include "uifw/element.h"
#include "uifw/focus.h"

#include <functional>
#include <memory>
#include <optional>

namespace plume_component::menu::dropdown_menu {

using popover::AnchorCorner;

// The open menu of one dropdown, kept under the dropdown's id; none while the popover is closed,
// however it closed (the menu's dismissal, the trigger, the popover's own dismissal, a
// controlled open), so that every opening builds and focuses a new menu.
struct DropdownMenuState {
  std::optional<uifw::Entity<popup_menu::PopupMenu>> menu;
  // Watches the open menu's popover for its closing.
  std::optional<uifw::Subscription> popover_watch;
};

// Gives the element its content builds a focus handle kept under `id` across frames, registered
// as the focus handle of the element's own dispatch node.
class TriggerFocus {
public:
  using Content =
      std::function<uifw::AnyElement(const uifw::FocusHandle&, uifw::Window&, uifw::App&)>;

  TriggerFocus(uifw::ElementId id, Content content)
      : id_(std::move(id)), content_(std::move(content)) {}

  struct Frame {
    std::optional<uifw::AnyElement> element;
    uifw::FocusHandle focus;
  };
  using RequestLayoutState = Frame;
  using PrepaintState = uifw::NoState;
  std::optional<uifw::ElementId> id() const { return id_; }
  std::pair<uifw::LayoutId, Frame> request_layout(const uifw::GlobalElementId* id,
                                                  uifw::Window& window, uifw::App& cx);
  uifw::NoState prepaint(const uifw::GlobalElementId* id, uifw::Bounds<uifw::Pixels> bounds,
                         Frame& frame, uifw::Window& window, uifw::App& cx);
  void paint(const uifw::GlobalElementId* id, uifw::Bounds<uifw::Pixels> bounds, Frame& frame,
             uifw::NoState& prepaint, uifw::Window& window, uifw::App& cx);

private:
  uifw::ElementId id_;
  Content content_; // taken by the one layout
};

class DropdownMenuPopover {
public:
  using Builder = popup_menu::PopupMenu::Builder;

  // The dropdown's id is "dropdown-menu:" and the debug text of `id`.
  DropdownMenuPopover(const uifw::ElementId& id, AnchorCorner anchor,
                      button::button::Button trigger, Builder builder);

  // Told, unchanged, when the popover opens or closes.
  DropdownMenuPopover&& on_open_change(std::shared_ptr<const popover::OnOpenChange> callback) && {
    on_open_change_ = std::move(callback);
    return std::move(*this);
  }

  const uifw::ElementId& id() const { return id_; }
  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::AnyElement render_popover(const uifw::FocusHandle& trigger_focus, uifw::Window& window,
                                  uifw::App& cx) &&;

  uifw::ElementId id_;
  button::button::Button trigger_;
  AnchorCorner anchor_;
  std::shared_ptr<const Builder> builder_;
  std::shared_ptr<const popover::OnOpenChange> on_open_change_;
};

struct DropdownMenu {
  // `trigger` opening a menu that `builder` fills, placed by `anchor` beside it; the dropdown's
  // id comes from the button's.
  static DropdownMenuPopover dropdown_menu_with_anchor(button::button::Button trigger,
                                                       AnchorCorner anchor,
                                                       DropdownMenuPopover::Builder builder);
};

} // namespace plume_component::menu::dropdown_menu
