#include "kelmo/app/menu.h"

#include "kelmo/app/actions.h"
#include "kelmo/i18n.h"
#include "live_app.h"
#include "plume_base/root.h"
#include "plume_component/menu/popup_menu.h"
#include "uifw/elements/div.h"
#include "uifw/keymap.h"
#include "uifw/window.h"

#include <utility>

namespace kelmo::app::menu {
namespace {

using plume_component::menu::popup_menu::PopupMenu;
using plume_component::menu::popup_menu::PopupMenuItem;
using namespace views::chrome;

const ActionRegistration<ShowAppMenu> registered_show_app_menu;

MenuItem item(std::string_view label, uifw::AnyAction action) {
  return MenuItem{std::string(label), std::move(action)};
}
const MenuItem kSeparator{};

MenuBar build_menu_bar(const i18n::Messages& t) {
  const i18n::menu::Menu& m = t.menu;
  const i18n::common::Common& c = t.common;
  namespace a = actions;
  // No Services submenu, and no Hide Others or Show All: this desktop has neither.
  return MenuBar{{
      Menu{"kelmo",
           {item(m.about_kelmo, a::About{}), kSeparator, item(m.settings, a::OpenSettings{}),
            kSeparator, item(m.hide_kelmo, a::Hide{}), kSeparator, item(m.quit_kelmo, a::Quit{})}},
      Menu{std::string(m.file),
           {item(m.open_repository, OpenRepo{}), item(m.clone_repository, CloneRepo{}), kSeparator,
            item(m.close, CloseActive{})}},
      Menu{std::string(m.view),
           {item(c.inbox, ShowNetwork{}), item(c.current_worktree, ShowOverview{}),
            item(c.history_menu, ShowChanges{}), kSeparator, item(c.ai_changes, ShowSnapshot{}),
            item(c.changes_view(c.history), ShowGraph{}),
            item(c.changes_view(c.compare), ShowDiff{}), kSeparator,
            item(m.show_hide_sidebar, ToggleSidebar{}), item(m.show_hide_files, ToggleFiles{}),
            item(m.back, NavBack{}), item(m.forward, NavForward{})}},
      Menu{std::string(m.window),
           {item(m.minimize, a::Minimize{}), item(m.zoom, a::Zoom{}), kSeparator,
            item(m.close_window, a::CloseWindow{})}},
  }};
}

// What an item does when nothing was focused before the menu opened: it leaves nothing focused,
// so that its action starts at the window's main view.
plume_component::menu::popup_menu::ClickHandler dispatch_unfocused(uifw::AnyAction action) {
  return [action = std::move(action)](const uifw::ClickEvent&, uifw::Window& w, uifw::App& cx) {
    w.blur();
    w.dispatch_action(action, cx);
  };
}

// The application menu of one window, drawn above everything else in it.
class AppMenuLayer final : public plume_base::root::RootPlugin {
public:
  std::optional<uifw::Entity<PopupMenu>> menu;
  uifw::Point<uifw::Pixels> position{};
  uifw::Subscription dismissed;

  void style(uifw::Div& root, uifw::Window&, uifw::App&) override {
    // F10 reaches the root from wherever the focus is.
    root.on_action<ShowAppMenu>([](const ShowAppMenu&, uifw::Window& w, uifw::App& cx) {
      const uifw::Pixels inset = w.client_inset();
      open_app_menu(w, cx, {inset, inset});
    });
  }

  uifw::AnyElement render(uifw::Window&, uifw::Context<AppMenuLayer>&) {
    if (!menu)
      return uifw::AnyElement(uifw::div());
    return uifw::AnyElement(uifw::div().absolute().left(position.x).top(position.y).child(*menu));
  }

  void close(uifw::Context<AppMenuLayer>& cx) {
    menu.reset();
    dismissed = uifw::Subscription();
    cx.notify();
  }
};

std::optional<uifw::Entity<AppMenuLayer>> layer_of(const uifw::Window& window,
                                                   const uifw::App& cx) {
  if (!window.root_view())
    return std::nullopt;
  std::optional<uifw::Entity<plume_base::root::Root>> root =
      window.root_view()->downcast<plume_base::root::Root>();
  if (!root)
    return std::nullopt;
  return root->read(cx).plugin<AppMenuLayer>();
}

// What the application does once: the layer for every window opened afterwards, F10, and the
// rebuild on a language switch.
struct AppMenuInstalled {};

void install_once(uifw::App& cx) {
  if (cx.has_global<AppMenuInstalled>())
    return;
  cx.set_global(AppMenuInstalled{});
  plume_base::root::Root::register_plugin<AppMenuLayer>(
      cx, [](uifw::Window&, uifw::Context<AppMenuLayer>&) { return AppMenuLayer{}; });
  (void)uifw::bind_keys(cx, {{"f10", ShowAppMenu{}, ""}});
  // The hook outlives any one application: it reaches the live one.
  static const bool hooked = [] {
    i18n::on_language_changed([] {
      if (uifw::App* app = detail::live_app())
        install_menu_bar(*app);
    });
    return true;
  }();
  (void)hooked;
}

} // namespace

void install_menu_bar(uifw::App& cx) {
  install_once(cx);
  cx.set_global(build_menu_bar(i18n::messages()));
  // Once the current update is over: a switch comes from a click inside a window.
  cx.defer([](uifw::App& app) {
    for (const uifw::WindowHandle& handle : app.windows())
      (void)handle.update(app, [](uifw::Window& w, uifw::App& wcx) {
        std::optional<uifw::Entity<AppMenuLayer>> layer = layer_of(w, wcx);
        if (std::optional<uifw::Entity<PopupMenu>> open =
                layer ? layer->read(wcx).menu : std::nullopt)
          open->update(wcx,
                       [&](PopupMenu& m, uifw::Context<PopupMenu>& mcx) { m.dismiss(w, mcx); });
        w.refresh();
      });
  });
}

const MenuBar* menu_bar(const uifw::App& cx) {
  return cx.try_global<MenuBar>();
}

void open_app_menu(uifw::Window& window, uifw::App& cx, uifw::Point<uifw::Pixels> position) {
  const MenuBar* bar = menu_bar(cx);
  std::optional<uifw::Entity<AppMenuLayer>> layer = layer_of(window, cx);
  if (!bar || !layer)
    return;
  // The focus the menu came from (an application menu replaced now had it before).
  std::optional<uifw::FocusHandle> previous = window.focused();
  if (const std::optional<uifw::Entity<PopupMenu>>& open = layer->read(cx).menu)
    previous = open->read(cx).previous_focus();
  uifw::Entity<PopupMenu> menu = PopupMenu::build(
      window, cx,
      [menus = bar->menus, previous](PopupMenu root, uifw::Window& w,
                                     uifw::Context<PopupMenu>& mcx) {
        // The builders change the menu in place (a menu is never assigned to itself).
        for (const Menu& m : menus)
          (void)std::move(root).submenu_with_icon(
              m.title, std::nullopt, w, mcx,
              [items = m.items, previous](PopupMenu child, uifw::Window&,
                                          uifw::Context<PopupMenu>&) {
                for (const MenuItem& entry : items) {
                  if (entry.is_separator())
                    (void)std::move(child).separator();
                  else if (previous)
                    (void)std::move(child).add_menu_item(entry.label, std::nullopt, *entry.action,
                                                         false);
                  else
                    (void)std::move(child).item(PopupMenuItem::item(entry.label)
                                                    .action(*entry.action)
                                                    .on_click(dispatch_unfocused(*entry.action)));
                }
                return child;
              });
        // Window actions reach the root view along the path of the element that had the focus.
        if (previous)
          (void)std::move(root).action_focus(*previous);
        return root;
      });
  menu.update(cx, [&](PopupMenu& m, uifw::Context<PopupMenu>& mcx) {
    m.set_previous_focus(previous, mcx);
  });
  layer->update(cx, [&](AppMenuLayer& l, uifw::Context<AppMenuLayer>& lcx) {
    l.menu = menu;
    l.position = position;
    l.dismissed = lcx.subscribe<uifw::DismissEvent>(
        menu, [](AppMenuLayer& self, auto&, const uifw::DismissEvent&,
                 uifw::Context<AppMenuLayer>& c) { self.close(c); });
    lcx.notify();
  });
  menu.read(cx).focus_handle().focus(window);
}

std::optional<uifw::Entity<PopupMenu>> shown_app_menu(const uifw::Window& window,
                                                      const uifw::App& cx) {
  std::optional<uifw::Entity<AppMenuLayer>> layer = layer_of(window, cx);
  return layer ? layer->read(cx).menu : std::nullopt;
}

} // namespace kelmo::app::menu
