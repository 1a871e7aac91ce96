// The small horizontal menu over a selection made by touch: a row of buttons (Cut, Copy, Paste,
// Select All as the owner offers them) read as one segmented control, above the selection (below
// it when there is no room), kept inside the window; the pointer over it reaches nothing under it.
#pragma once

#include "plume_component/touch_selection/handle.h"
#include "uifw/element.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plume_component::touch_selection::edit_menu {

struct EditMenuItem {
  EditMenuItem(std::string label, std::function<void(uifw::Window&, uifw::App&)> action)
      : label(std::move(label)),
        action(std::make_shared<const std::function<void(uifw::Window&, uifw::App&)>>(
            std::move(action))) {}

  std::string label;
  std::shared_ptr<const std::function<void(uifw::Window&, uifw::App&)>> action;
};

class EditMenu {
public:
  // `anchor`: what the menu stands beside, in window coordinates.
  EditMenu(uifw::ElementId id, std::vector<EditMenuItem> items, uifw::Bounds<uifw::Pixels> anchor,
           std::shared_ptr<const handle::BoundsCallback> on_bounds = nullptr)
      : id_(std::move(id)), items_(std::move(items)), anchor_(anchor),
        on_bounds_(std::move(on_bounds)) {}

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::ElementId id_;
  std::vector<EditMenuItem> items_;
  uifw::Bounds<uifw::Pixels> anchor_;
  std::shared_ptr<const handle::BoundsCallback> on_bounds_;
};

} // namespace plume_component::touch_selection::edit_menu
