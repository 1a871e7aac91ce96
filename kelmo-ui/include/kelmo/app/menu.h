// The application menu: the four menus (kelmo, File, View, Window) as data in the current
// language, drawn as the kit's popup menu with the key of each item beside it. There is no menu
// bar every Linux desktop shows: F10 opens the menu at the window's top-left corner, and the
// window's drag regions open it at the pointer.
#pragma once

#include "kelmo/views/chrome.h"
#include "uifw/action.h"
#include "uifw/entity.h"
#include "uifw/geometry.h"

#include <optional>
#include <string>
#include <vector>

namespace uifw {
class App;
class Window;
} // namespace uifw
namespace plume_component::menu::popup_menu {
class PopupMenu;
}

namespace kelmo::app::menu {

// One entry of a menu: an item dispatching its action, or a separator (no label, no action).
struct MenuItem {
  std::string label;
  std::optional<uifw::AnyAction> action;
  bool is_separator() const { return !action; }
};

struct Menu {
  std::string title;
  std::vector<MenuItem> items;
};

// The application's menus, an application global replaced whole by install_menu_bar.
struct MenuBar {
  std::vector<Menu> menus;
};

// Opens the application menu at the top-left corner of the focused window (bound to F10).
KELMO_UNIT_ACTION(ShowAppMenu)

// Builds the four menus from the current language's table and makes them the application's;
// an application menu open in any window closes (the next one opens in the new language). The
// first call also binds F10 and gives the windows opened afterwards the menu's layer.
void install_menu_bar(uifw::App& cx);

// The menus install_menu_bar built last; none before.
const MenuBar* menu_bar(const uifw::App& cx);

// Opens the application menu in `window` with its top-left corner at `position` (window
// coordinates), in place of one open there; nothing in a window opened before the first
// install_menu_bar. The focus goes into the menu and comes back when it closes; an item's
// action is dispatched from where the focus was, or, with nothing focused before, from the
// window's main view, nothing focused afterwards.
void open_app_menu(uifw::Window& window, uifw::App& cx, uifw::Point<uifw::Pixels> position);

// The application menu open in `window`, if one is (its entries are the four menus).
std::optional<uifw::Entity<plume_component::menu::popup_menu::PopupMenu>>
shown_app_menu(const uifw::Window& window, const uifw::App& cx);

} // namespace kelmo::app::menu
