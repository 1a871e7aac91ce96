// "app-welcome": the main window with no project open, the welcome page listing eight recent
// repositories; "app-open-menu": the open menu's panel with its actions and the recent
// repositories. Both read a recent list the page writes under a fixed home folder of its own,
// so that every run shows the same names and paths.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo/views/root.h"
#include "kelmo_gallery/page.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using kelmo::views::root::RootView;
using plume_component::theme::Theme;
namespace fs = std::filesystem;

// A home whose recent list names eight folders, newest first.
void recent_home() {
  const fs::path home = "/tmp/kelmo-gallery-home";
  const char* names[] = {"kelmo",      "plume-ui",     "billing-api", "docs-site",
                         "mobile-app", "infra-config", "data-tools",  "website"};
  std::string list = "[";
  for (const char* name : names) {
    const fs::path dir = home / "code" / name;
    fs::create_directories(dir);
    list += (list.size() > 1 ? ",\"" : "\"") + dir.string() + "\"";
  }
  fs::create_directories(home / ".kelmo");
  std::ofstream(home / ".kelmo" / "recent.json") << list << "]";
  setenv("HOME", home.c_str(), 1);
}

AnyView root_view(Window& window, App& cx) {
  recent_home();
  return cx.new_entity<RootView>(
      [&](Context<RootView>& c) { return RootView(std::nullopt, window, c); });
}

// The panel as the sidebar places it, on a page of its own.
struct OpenMenuPage {
  Entity<RootView> root;

  AnyElement render(Window& window, Context<OpenMenuPage>& cx) {
    const Theme& theme = Theme::global(cx);
    AnyElement panel = root.update(cx, [&](RootView& v, Context<RootView>& rc) {
      return v.render_open_menu_panel(window, rc);
    });
    return surface(theme, "app-open-menu-page")
        .child(heading(theme, "Open menu", "the sidebar's add-project menu"))
        .child(div().id("open-menu-anchor").child(std::move(panel)));
  }
};

} // namespace

Page app_welcome() {
  return Page{
      .name = "app-welcome",
      .description = "the main window without a project: the welcome page, 8 recent folders",
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        return root_view(window, cx);
      },
      .script = {},
      .probes = {{"welcome-drag", "background"}},
  };
}

Page app_open_menu() {
  return Page{
      .name = "app-open-menu",
      .description = "the open menu: open a folder, clone, the recent folders",
      .size = {px(720), px(520)},
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        recent_home();
        Entity<RootView> root = cx.new_entity<RootView>(
            [&](Context<RootView>& c) { return RootView(std::nullopt, window, c); });
        return cx.new_entity<OpenMenuPage>(OpenMenuPage{root});
      },
      .script = {},
      .probes = {{"app-open-menu-page", "background"}},
  };
}

} // namespace kelmo_gallery::page
