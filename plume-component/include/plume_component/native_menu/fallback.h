// The layer of a window that shows the drawn stand-in of a native pop-up menu: one per window,
// owned by its component state, empty until native_menu::show puts a menu in it. The menu is
// drawn above the window's content with its top-left corner at a point, kept 8 px inside the
// window; it takes the focus once, when it is shown.
#pragma once

#include "plume_component/menu/popup_menu.h"
#include "uifw/app.h"
#include "uifw/element.h"
#include "uifw/entity.h"
#include "uifw/geometry.h"

#include <optional>

namespace plume_component::native_menu::fallback {

class FallbackMenuOverlay {
public:
  struct OpenMenu {
    uifw::Entity<menu::popup_menu::PopupMenu> menu;
    uifw::Point<uifw::Pixels> position;
    uifw::Subscription dismissed;
  };

  // Shows `menu` at `position` (window coordinates) in place of the menu shown before, whose
  // later dismissal then changes nothing; this menu's dismissal empties the overlay.
  void show_menu(uifw::Entity<menu::popup_menu::PopupMenu> menu, uifw::Point<uifw::Pixels> position,
                 uifw::Context<FallbackMenuOverlay>& cx);
  const std::optional<OpenMenu>& open_menu() const { return open_; }

  uifw::AnyElement render(uifw::Window& window, uifw::Context<FallbackMenuOverlay>& cx);

private:
  std::optional<OpenMenu> open_;
};

} // namespace plume_component::native_menu::fallback
