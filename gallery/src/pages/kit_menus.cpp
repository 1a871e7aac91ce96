// "menus": two drawn popup menus with the application menu's texts in the page's language. The
// first shows every kind of entry: a heading, items with an icon, a check, a key-binding badge
// and a disabled one, a rule, an element item and a submenu row. The second stands near the
// window's bottom-right corner; the script walks it to its submenu row and opens the child,
// which goes left and upwards where there is room.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/styled.h"
#include "plume_component/icon.h"
#include "plume_component/menu/popup_menu.h"
#include "plume_component/text.h"
#include "plume_component/theme.h"
#include "uifw/elements/canvas.h"
#include "uifw/elements/div.h"
#include "uifw/keymap.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <optional>
#include <string>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_component::icon::Icon;
using plume_component::icon::IconName;
using plume_component::menu::popup_menu::PopupMenu;
using plume_component::menu::popup_menu::PopupMenuItem;
using plume_component::theme::Theme;

// What the entries would do in the application; here they only carry a key binding.
struct OpenRepository {
  static constexpr std::string_view kName = "gallery::OpenRepository";
  bool operator==(const OpenRepository&) const = default;
};
struct CloneRepository {
  static constexpr std::string_view kName = "gallery::CloneRepository";
  bool operator==(const CloneRepository&) const = default;
};

struct MenusPage {
  const kelmo::i18n::Messages* messages;
  std::optional<Entity<PopupMenu>> full;
  std::optional<Entity<PopupMenu>> corner;
  bool focused = false;

  void build(Window& window, App& cx) {
    const kelmo::i18n::menu::Menu& m = messages->menu;
    full = PopupMenu::build(window, cx, [&m](PopupMenu menu, Window& w, Context<PopupMenu>& mcx) {
      return std::move(menu)
          .label(m.file)
          .add_menu_item(m.open_repository, Icon::build(IconName::FolderOpen), OpenRepository{},
                         false)
          .item(PopupMenuItem::item(m.clone_repository).checked(true))
          .add_menu_item(m.close, std::nullopt, CloneRepository{}, true)
          .separator()
          .item(PopupMenuItem::element_item([&m](Window&, App&) -> AnyElement {
            return plume_base::styled::h_flex().gap(px(6)).child(
                plume_component::text::Text(std::string(m.show_all)));
          }))
          .submenu_with_icon(
              m.view, Icon::build(IconName::PanelLeft), w, mcx,
              [&m](PopupMenu child, Window&, Context<PopupMenu>&) {
                return std::move(child)
                    .add_menu_item(m.show_hide_sidebar, std::nullopt, OpenRepository{}, false)
                    .add_menu_item(m.show_hide_files, std::nullopt, OpenRepository{}, false);
              })
          .separator();
    });
    corner = PopupMenu::build(window, cx, [&m](PopupMenu menu, Window& w, Context<PopupMenu>& mcx) {
      return std::move(menu)
          .label(m.window)
          .add_menu_item(m.minimize, std::nullopt, OpenRepository{}, false)
          .add_menu_item(m.zoom, std::nullopt, OpenRepository{}, false)
          .submenu_with_icon(m.view, std::nullopt, w, mcx,
                             [&m](PopupMenu child, Window&, Context<PopupMenu>&) {
                               return std::move(child)
                                   .add_menu_item(m.back, Icon::build(IconName::ArrowLeft),
                                                  OpenRepository{}, false)
                                   .add_menu_item(m.forward, Icon::build(IconName::ArrowRight),
                                                  CloneRepository{}, false);
                             });
    });
  }

  AnyElement render(Window& window, Context<MenusPage>& cx) {
    const Theme& theme = Theme::global(cx);
    if (!full)
      build(window, cx);
    // The corner menu takes the keys the script sends, as an opened menu does.
    FocusHandle corner_focus = corner->read(cx).focus_handle();
    return surface(theme, "menus-page")
        .relative()
        .child(heading(theme, "Menus",
                       "every kind of entry; a submenu opened near the bottom-right corner"))
        .child(div().id("menu-full").absolute().left(px(40)).top(px(70)).child(*full))
        .child(div().id("menu-corner").absolute().right(px(24)).bottom(px(24)).child(*corner))
        .child(canvas(
                   [this, corner_focus](Bounds<Pixels>, Window& w, App&) {
                     if (!std::exchange(focused, true))
                       corner_focus.focus(w);
                     return NoState{};
                   },
                   [](Bounds<Pixels>, NoState&, Window&, App&) {})
                   .absolute()
                   .size(px(0)));
  }
};

} // namespace

Page kit_menus() {
  return Page{
      .name = "menus",
      .description = "popup menus: every kind of entry, and a submenu opened near the "
                     "bottom-right corner",
      .size = {px(720), px(420)},
      .build = [](Window&, App& cx, const kelmo::i18n::Messages& messages) -> AnyView {
        bind_keys(cx, {{"ctrl-o", OpenRepository{}, ""}, {"ctrl-shift-c", CloneRepository{}, ""}});
        return cx.new_entity<MenusPage>(MenusPage{&messages, std::nullopt, std::nullopt});
      },
      .script =
          [](TestWindow& window) {
            // Onto the submenu row of the corner menu (past its heading), then into the child.
            window.simulate_keystrokes("down down down down right");
            window.run_until_parked();
          },
      .probes = {{"menus-page", "background"}},
  };
}

} // namespace kelmo_gallery::page
