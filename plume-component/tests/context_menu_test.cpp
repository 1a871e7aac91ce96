// Right-click menus as a user meets them: a right press on a wrapped row opens the row's menu at
// the pointer, above everything and inside the window; other buttons and covered rows open
// nothing; a second press replaces the menu; the wheel scrolls nothing beneath it; a menu whose
// opening point scrolls away is hidden but stays open; the focus goes in and comes back.
#include "kit_window.h"
#include "plume_component/menu/context_menu.h"
#include "plume_component/menu/popup_menu.h"
#include "uifw/elements/div.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace uifw;
using input_test::pt;
using plume_component::menu::context_menu::ContextMenuExt;
using plume_component::menu::popup_menu::PopupMenu;

struct Rename {
  static constexpr std::string_view kName = "context_menu_test::Rename";
  bool operator==(const Rename&) const = default;
};

// A page of 600 x 400: a focusable field at the top right; a scrolling list (0,0 to 300,300)
// whose three rows (40 px high) have menus, the third covered by a blocking element; two plain
// rows without ids, made by one line of code under two parents with ids; a row in the
// bottom-right corner and one whose menu has no entries.
struct ContextMenuPage {
  FocusHandle field = FocusHandle().tab_stop(true);
  ScrollHandle scroll;
  std::vector<std::string> heard;       // builds, dismissals and actions, in order
  std::vector<Entity<PopupMenu>> menus; // every menu built, oldest first
  std::vector<Subscription> subscriptions;
  std::optional<KitWindow> kit;

  ContextMenuPage() {
    kit.emplace([this](Window&, App&) -> AnyElement { return render(); },
                plume_component::theme::ThemeMode::Light, Size<Pixels>{px(600), px(400)});
  }

  PopupMenu::Builder builder(std::string name) {
    return [this, name](PopupMenu m, Window&, Context<PopupMenu>& mcx) {
      heard.push_back("built " + name);
      Entity<PopupMenu> self = mcx.entity();
      menus.push_back(self);
      subscriptions.push_back(mcx.App::subscribe<DismissEvent>(
          self, [this, name](Entity<PopupMenu>, const DismissEvent&, App&) {
            heard.push_back("dismissed " + name);
          }));
      return std::move(m)
          .add_menu_item("Rename " + name, std::nullopt, Rename{}, false)
          .add_menu_item("Delete " + name, std::nullopt, Rename{}, false);
    };
  }

  AnyElement plain_row(const char* parent) {
    return div().id(parent).flex().flex_col().h(px(30)).child(
        ContextMenuExt::context_menu(div().flex_grow(), builder(std::string("plain ") + parent)));
  }

  AnyElement render() {
    Div list = div()
                   .id("list")
                   .absolute()
                   .left(px(0))
                   .top(px(0))
                   .w(px(300))
                   .h(px(300))
                   .flex()
                   .flex_col()
                   .overflow_y_scroll()
                   .track_scroll(scroll);
    std::move(list)
        .child(ContextMenuExt::context_menu(div().id("row-a").flex_none().h(px(40)), builder("a")))
        .child(ContextMenuExt::context_menu(div().id("row-b").flex_none().h(px(40)), builder("b")))
        .child(ContextMenuExt::context_menu(div().id("row-c").flex_none().h(px(40)), builder("c")))
        .child(div().flex_none().h(px(900)));
    return div()
        .size_full()
        .on_action<Rename>([this](const Rename&, Window&, App&) { heard.push_back("rename"); })
        .child(std::move(list))
        .child(div().id("cover").absolute().left(px(0)).top(px(80)).w(px(300)).h(px(40)).occlude())
        .child(
            div().id("field").absolute().left(px(500)).top(px(10)).size(px(20)).track_focus(field))
        .child(div()
                   .absolute()
                   .left(px(320))
                   .top(px(0))
                   .w(px(100))
                   .flex()
                   .flex_col()
                   .child(plain_row("p1"))
                   .child(plain_row("p2")))
        .child(ContextMenuExt::context_menu(
            div().id("corner").absolute().right(px(0)).bottom(px(0)).w(px(150)).h(px(60)),
            builder("corner")))
        .child(ContextMenuExt::context_menu(
            div().id("empty").absolute().left(px(320)).top(px(340)).w(px(100)).h(px(40)),
            [this](PopupMenu m, Window&, Context<PopupMenu>&) {
              heard.push_back("built empty");
              return m;
            }));
  }

  TestWindow& window() { return *kit->window; }

  void press(Point<Pixels> at, MouseButton button = MouseButton::Right) {
    window().simulate_mouse_down(at, button);
    window().simulate_mouse_up(at, button);
    window().run_until_parked();
  }
  // The open menu's panel, when one is drawn.
  std::optional<Bounds<Pixels>> menu_bounds() {
    return window().update([](Window& w, App&) { return w.element_bounds_by_id("popup-menu"); });
  }
  void keys(const char* keystrokes) {
    window().simulate_keystrokes(keystrokes);
    window().run_until_parked();
  }
  bool focused(const FocusHandle& h) {
    return window().update([&](Window& w, App&) { return h.is_focused(w); });
  }
  FocusHandle menu_focus(size_t i) {
    return window().update([&](Window&, App& cx) { return menus.at(i).read(cx).focus_handle(); });
  }
  void dismiss(size_t i) {
    window().update([&](Window& w, App& cx) {
      menus.at(i).update(cx, [&](PopupMenu& m, Context<PopupMenu>& mcx) { m.dismiss(w, mcx); });
    });
    window().run_until_parked();
  }
  void redraw() {
    window().update([](Window& w, App&) { w.refresh(); });
    window().run_until_parked();
  }
};

TEST(ContextMenu, RightPressOpensAtThePointerOtherPressesNothing) {
  const struct {
    const char* name;
    Point<Pixels> at;
    MouseButton button;
    std::vector<std::string> heard;
  } cases[] = {
      {"right press on a row", pt(30, 20), MouseButton::Right, {"built a"}},
      {"left press", pt(30, 20), MouseButton::Left, {}},
      {"middle press", pt(30, 20), MouseButton::Middle, {}},
      {"right press on a covered row", pt(30, 100), MouseButton::Right, {}},
      {"right press outside every row", pt(200, 380), MouseButton::Right, {}},
      {"plain row under its parent", pt(330, 45), MouseButton::Right, {"built plain p2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ContextMenuPage page;
    page.press(c.at, c.button);
    EXPECT_EQ(page.heard, c.heard);
    std::optional<Bounds<Pixels>> menu = page.menu_bounds();
    ASSERT_EQ(menu.has_value(), !c.heard.empty());
    if (menu) {
      EXPECT_EQ(menu->origin, c.at);
    }
  }
}

TEST(ContextMenu, TheMenuStaysOpenAcrossFramesAndAChoiceReachesThePage) {
  ContextMenuPage page;
  page.press(pt(330, 15));
  page.redraw();
  page.redraw();
  ASSERT_TRUE(page.menu_bounds());
  EXPECT_EQ(page.heard, (std::vector<std::string>{"built plain p1"}));
  page.keys("down enter");
  EXPECT_FALSE(page.menu_bounds());
  EXPECT_EQ(page.heard,
            (std::vector<std::string>{"built plain p1", "rename", "dismissed plain p1"}));
}

TEST(ContextMenu, ASecondPressReplacesTheMenuAndTheOldDismissalLeavesTheNewOpen) {
  ContextMenuPage page;
  page.press(pt(30, 20));
  page.press(pt(250, 60)); // on the next row, beside the open menu
  EXPECT_EQ(page.heard, (std::vector<std::string>{"built a", "dismissed a", "built b"}));
  ASSERT_TRUE(page.menu_bounds());
  EXPECT_EQ(page.menu_bounds()->origin, pt(250, 60));

  // The same row again: its earlier menu is gone at once, the new one at the new point.
  page.press(pt(200, 45));
  page.press(pt(10, 70));
  ASSERT_EQ(page.menus.size(), 4u);
  EXPECT_EQ(page.menu_bounds()->origin, pt(10, 70));
  page.dismiss(2);
  ASSERT_TRUE(page.menu_bounds());
  EXPECT_EQ(page.menu_bounds()->origin, pt(10, 70));
  EXPECT_TRUE(page.focused(page.menu_focus(3)));
}

TEST(ContextMenu, TheFocusGoesIntoTheMenuAndBackToWhereItWasBeforeTheFirst) {
  ContextMenuPage page;
  page.window().update([&](Window& w, App&) { page.field.focus(w); });
  page.window().run_until_parked();
  page.press(pt(30, 20));
  EXPECT_TRUE(page.focused(page.menu_focus(0)));
  // Pressed while the first menu has the focus: the field is what the second gives back.
  page.press(pt(250, 30));
  EXPECT_TRUE(page.focused(page.menu_focus(1)));
  page.keys("escape");
  EXPECT_FALSE(page.menu_bounds());
  EXPECT_TRUE(page.focused(page.field));
  EXPECT_EQ(page.heard.back(), "dismissed a");
}

TEST(ContextMenu, NearTheBottomRightCornerTheMenuKeeps8PixelsToBothEdges) {
  ContextMenuPage page;
  page.press(pt(590, 390));
  std::optional<Bounds<Pixels>> menu = page.menu_bounds();
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->right(), px(592));
  EXPECT_EQ(menu->bottom(), px(392));
  EXPECT_EQ(page.heard, (std::vector<std::string>{"built corner"}));
}

TEST(ContextMenu, TheWheelScrollsNothingBeneathAnOpenMenu) {
  ContextMenuPage page;
  page.press(pt(30, 20));
  ASSERT_TRUE(page.menu_bounds());
  page.window().simulate_scroll_wheel(pt(150, 200), ScrollDelta::of_pixels(pt(0, -60)));
  page.window().run_until_parked();
  EXPECT_EQ(page.scroll.offset(), pt(0, 0));
  page.keys("escape");
  page.window().simulate_scroll_wheel(pt(150, 200), ScrollDelta::of_pixels(pt(0, -60)));
  page.window().run_until_parked();
  EXPECT_EQ(page.scroll.offset(), pt(0, -60)); // the same turn scrolls once the menu is closed
}

TEST(ContextMenu, ScrollingTheOpeningPointOutOfItsRowHidesTheMenuWithoutClosingIt) {
  ContextMenuPage page;
  page.press(pt(30, 20));
  ASSERT_TRUE(page.menu_bounds());
  page.window().update([&](Window& w, App&) {
    page.scroll.set_offset(pt(0, -30));
    w.refresh();
  });
  page.window().run_until_parked();
  EXPECT_FALSE(page.menu_bounds());
  page.window().update([&](Window& w, App&) {
    page.scroll.set_offset(pt(0, 0));
    w.refresh();
  });
  page.window().run_until_parked();
  ASSERT_TRUE(page.menu_bounds());
  EXPECT_EQ(page.menu_bounds()->origin, pt(30, 20));
  EXPECT_EQ(page.heard, (std::vector<std::string>{"built a"}));
}

TEST(ContextMenu, ABuilderThatAddsNothingDrawsNothing) {
  ContextMenuPage page;
  page.press(pt(330, 360));
  EXPECT_EQ(page.heard, (std::vector<std::string>{"built empty"}));
  EXPECT_FALSE(page.menu_bounds());
}

} // namespace
