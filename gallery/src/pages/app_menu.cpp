// "app-menu": the application menu as F10 opens it at the window's top-left corner, walked down
// to View and into it, every item with its key; the texts in the page's language.
#include "chrome.h"
#include "kelmo/app/actions.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/focus.h"
#include "uifw/test_window.h"

#include <chrono>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_component::theme::Theme;

struct MenuPage {
  FocusHandle focus = FocusHandle().tab_stop(true);

  AnyElement render(Window&, Context<MenuPage>& cx) {
    const Theme& theme = Theme::global(cx);
    return surface(theme, "app-menu-page")
        .track_focus(focus)
        .child(heading(theme, "Application menu", "F10, then View"));
  }
};

} // namespace

Page app_menu() {
  return Page{
      .name = "app-menu",
      .description = "the application menu open on View, every item with its key",
      .size = {px(960), px(520)},
      .build = [](Window&, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        // The menu's layer joins the window being opened: the kit's root is made after this.
        kelmo::app::actions::install_menus(cx);
        return cx.new_entity<MenuPage>(MenuPage{});
      },
      .script =
          [](TestWindow& w) {
            w.simulate_keystrokes("f10 down down down right");
            w.run_until_parked();
          },
      .probes = {{"app-menu-page", "background"}},
      // The menus' opening animation runs its course.
      .script_wait = std::chrono::milliseconds(400),
  };
}

} // namespace kelmo_gallery::page
