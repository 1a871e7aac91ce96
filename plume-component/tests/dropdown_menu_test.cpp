// Dropdown buttons as a user meets them: a click opens a menu in a popover under the button and
// the keys go to it; Escape, a choice, a click outside and a click on the button each close it
// and tell the owner; every opening builds the menu anew, also after the popover was closed
// without the menu's help; two dropdowns keep apart.
#include "kit_window.h"
#include "plume_component/button/button.h"
#include "plume_component/menu/dropdown_menu.h"
#include "plume_component/menu/popup_menu.h"
#include "uifw/elements/div.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace uifw;
using input_test::pt;
using plume_component::button::button::Button;
using plume_component::menu::dropdown_menu::AnchorCorner;
using plume_component::menu::dropdown_menu::DropdownMenu;
using plume_component::menu::popup_menu::PopupMenu;

struct Save {
  static constexpr std::string_view kName = "dropdown_menu_test::Save";
  bool operator==(const Save&) const = default;
};

// Two dropdown buttons, "save" at 40,40 and "more" at 300,40, on a page of 600 x 400 with room
// below and right to click outside.
struct DropdownPage {
  std::vector<std::string> heard; // builds, open changes and actions, in order
  std::vector<Entity<PopupMenu>> menus;
  std::optional<KitWindow> kit;

  DropdownPage() {
    kit.emplace([this](Window&, App&) -> AnyElement { return render(); },
                plume_component::theme::ThemeMode::Light, Size<Pixels>{px(600), px(400)});
  }

  AnyElement dropdown(const char* name) {
    return DropdownMenu::dropdown_menu_with_anchor(
               Button(name).label(name).dropdown_caret(true), AnchorCorner::TopLeft,
               [this, name](PopupMenu m, Window&, Context<PopupMenu>& mcx) {
                 heard.push_back(std::string("built ") + name);
                 menus.push_back(mcx.entity());
                 return std::move(m)
                     .add_menu_item(std::string("Save ") + name, std::nullopt, Save{}, false)
                     .add_menu_item("Other", std::nullopt, Save{}, true);
               })
        .on_open_change(std::make_shared<const plume_component::popover::OnOpenChange>(
            [this, name](bool open, Window&, App&) {
              heard.push_back(std::string(name) + (open ? " opened" : " closed"));
            }));
  }

  AnyElement render() {
    return div()
        .size_full()
        .on_action<Save>([this](const Save&, Window&, App&) { heard.push_back("save"); })
        .child(div().absolute().left(px(40)).top(px(40)).child(dropdown("save")))
        .child(div().absolute().left(px(300)).top(px(40)).child(dropdown("more")));
  }

  TestWindow& window() { return *kit->window; }
  Point<Pixels> button(const char* name) { return window().center_of(name); }
  void click(Point<Pixels> at) {
    window().simulate_click(at);
    window().run_until_parked();
  }
  void keys(const char* keystrokes) {
    window().simulate_keystrokes(keystrokes);
    window().run_until_parked();
  }
  std::optional<Bounds<Pixels>> menu_bounds() {
    return window().update([](Window& w, App&) { return w.element_bounds_by_id("popup-menu"); });
  }
  bool menu_focused(size_t i) {
    return window().update(
        [&](Window& w, App& cx) { return menus.at(i).read(cx).focus_handle().is_focused(w); });
  }
};

TEST(DropdownMenu, EachWayOfClosingEndsThePopoverAndTheNextOpeningBuildsAnew) {
  const struct {
    const char* name;
    std::function<void(DropdownPage&)> close;
    std::vector<std::string> heard; // after the opening's
  } cases[] = {
      {"escape", [](DropdownPage& p) { p.keys("escape"); }, {"save closed"}},
      {"a choice", [](DropdownPage& p) { p.keys("down enter"); }, {"save", "save closed"}},
      {"a click outside", [](DropdownPage& p) { p.click(pt(500, 350)); }, {"save closed"}},
      {"a click on the button",
       [](DropdownPage& p) { p.click(p.button("save")); },
       {"save closed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DropdownPage page;
    const Point<Pixels> at = page.button("save");
    page.click(at);
    EXPECT_EQ(page.heard, (std::vector<std::string>{"save opened", "built save"}));
    ASSERT_TRUE(page.menu_bounds());
    EXPECT_GT(page.menu_bounds()->top(), at.y); // under the button
    EXPECT_TRUE(page.menu_focused(0));

    page.heard.clear();
    c.close(page);
    std::vector<std::string> heard = page.heard;
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, c.heard);
    EXPECT_FALSE(page.menu_bounds());

    page.heard.clear();
    page.click(at);
    EXPECT_EQ(page.heard, (std::vector<std::string>{"save opened", "built save"}));
    ASSERT_EQ(page.menus.size(), 2u);
    EXPECT_TRUE(page.menu_focused(1));
  }
}

TEST(DropdownMenu, AMenuIsBuiltOncePerOpeningHoweverOftenTheWindowRedraws) {
  DropdownPage page;
  page.click(page.button("save"));
  for (int i = 0; i < 3; ++i) {
    page.window().update([](Window& w, App&) { w.refresh(); });
    page.window().run_until_parked();
  }
  EXPECT_EQ(page.menus.size(), 1u);
  EXPECT_TRUE(page.menu_focused(0));
}

TEST(DropdownMenu, ClosedFromTheButtonWithoutTheMenuTheNextOpeningStillBuildsAndFocuses) {
  DropdownPage page;
  page.click(page.button("save"));
  ASSERT_TRUE(page.menu_focused(0));
  // The keyboard on the button: Enter toggles the popover there, past the menu.
  page.window().update([](Window& w, App&) {
    w.blur();
    w.focus_next(); // the first tab stop: the button
  });
  page.window().run_until_parked();
  page.keys("enter");
  EXPECT_FALSE(page.menu_bounds());
  page.keys("enter");
  ASSERT_TRUE(page.menu_bounds());
  ASSERT_EQ(page.menus.size(), 2u);
  EXPECT_TRUE(page.menu_focused(1));
  EXPECT_EQ(page.heard, (std::vector<std::string>{"save opened", "built save", "save closed",
                                                  "save opened", "built save"}));
}

TEST(DropdownMenu, TwoDropdownsKeepTheirOwnMenus) {
  DropdownPage page;
  page.click(page.button("save"));
  // A press on the other button closes the first menu (outside it) and opens the second.
  page.click(page.button("more"));
  ASSERT_EQ(page.menus.size(), 2u);
  EXPECT_TRUE(page.menu_focused(1));
  ASSERT_TRUE(page.menu_bounds());
  EXPECT_GT(page.menu_bounds()->left(), px(250));
  page.keys("escape");
  page.click(page.button("save"));
  ASSERT_EQ(page.menus.size(), 3u);
  EXPECT_TRUE(page.menu_focused(2));
  EXPECT_LT(page.menu_bounds()->left(), px(250));
}

} // namespace
