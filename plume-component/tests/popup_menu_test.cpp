// Popup menus as a user meets them: built by their owner, walked with the arrow keys and the
// pointer, confirmed with Enter or a click, closed with Escape or a press outside, every level
// telling its owner and the focus going back where it came from.
#include "kit_window.h"
#include "modal_page.h"
#include "plume_base/actions.h"
#include "plume_component/menu/popup_menu.h"
#include "uifw/app.h"
#include "uifw/elements/div.h"
#include "uifw/keymap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace uifw;
using plume_component::menu::popup_menu::PopupMenu;
using plume_component::menu::popup_menu::PopupMenuItem;
namespace actions = plume_base::actions;
using ItemKind = PopupMenuItem::Kind;

// What an item's action does in the page around the menu.
struct MenuPaste {
  static constexpr std::string_view kName = "menu_test::Paste";
  bool operator==(const MenuPaste&) const = default;
};

// A page holding an editor field (where actions land), a trigger (where the focus came from)
// and the menu at `at` (20,20 unless moved before opening), on a coloured ground no menu shares;
// the page declares the menu bar's context and records the arrows that reach it.
struct PopupMenuPage {
  static Rgba ground() { return rgb(0x2050a0); }
  Point<Pixels> at{px(20), px(20)};
  FocusHandle editor = FocusHandle().tab_stop(true);
  FocusHandle trigger = FocusHandle().tab_stop(true);
  std::optional<Entity<PopupMenu>> menu;
  std::vector<std::string> heard; // what reached the page: actions and dismissals
  std::vector<Subscription> subscriptions;
  std::optional<KitWindow> kit;

  PopupMenuPage() {
    kit.emplace([this](Window&, App& cx) -> AnyElement { return render(cx); },
                plume_component::theme::ThemeMode::Light, Size<Pixels>{px(600), px(400)});
  }

  AnyElement render(App& cx) {
    Div page =
        div()
            .size_full()
            .bg(ground())
            .key_context("AppMenuBar")
            .on_action<actions::SelectLeft>(
                [this](const actions::SelectLeft&, Window&, App&) { heard.push_back("bar left"); })
            .on_action<actions::SelectRight>([this](const actions::SelectRight&, Window&, App&) {
              heard.push_back("bar right");
            })
            .on_action<MenuPaste>([this](const MenuPaste&, Window& w, App&) {
              heard.push_back(editor.is_focused(w) ? "paste in editor" : "paste elsewhere");
            })
            .child(div().id("editor").absolute().left(px(500)).top(px(10)).size(px(20)).track_focus(
                editor))
            .child(
                div().id("trigger").absolute().left(px(500)).top(px(50)).size(px(20)).track_focus(
                    trigger));
    if (menu)
      std::move(page).child(div().absolute().left(at.x).top(at.y).child(*menu));
    (void)cx;
    return page;
  }

  TestWindow& window() { return *kit->window; }

  // Opens a menu built by `builder` from the trigger, as a dropdown would: the focus moves in
  // and comes back to the trigger.
  void open(const PopupMenu::Builder& builder) {
    focus(trigger);
    window().update([&](Window& w, App& cx) {
      menu = PopupMenu::build(w, cx, builder);
      menu->update(cx, [&](PopupMenu& m, Context<PopupMenu>& mcx) {
        m.set_previous_focus(trigger, mcx);
        m.set_trigger_focus(trigger, mcx);
      });
      watch(*menu, "menu", cx);
      for (const PopupMenuItem& entry : menu->read(cx).items())
        if (entry.child())
          watch(*entry.child(), "child", cx);
      w.refresh();
    });
    window().run_until_parked();
    focus(menu_focus());
  }
  void watch(const Entity<PopupMenu>& m, std::string name, App& cx) {
    subscriptions.push_back(
        cx.subscribe<DismissEvent>(m, [this, name](Entity<PopupMenu>&, const DismissEvent&, App&) {
          heard.push_back(name + " dismissed");
        }));
  }

  FocusHandle menu_focus() {
    return window().update([&](Window&, App& cx) { return menu->read(cx).focus_handle(); });
  }
  Entity<PopupMenu> child(size_t row) {
    return window().update(
        [&](Window&, App& cx) { return *menu->read(cx).items().at(row).child(); });
  }
  std::optional<size_t> selected(const Entity<PopupMenu>& m) {
    return window().update([&](Window&, App& cx) { return m.read(cx).selected_index(); });
  }
  std::optional<size_t> selected() { return selected(*menu); }
  void focus(const FocusHandle& handle) {
    window().update([&](Window& w, App&) { handle.focus(w); });
    window().run_until_parked();
  }
  bool focused(const FocusHandle& handle) {
    return window().update([&](Window& w, App&) { return handle.is_focused(w); });
  }
  void keys(const char* keystrokes) {
    window().simulate_keystrokes(keystrokes);
    window().run_until_parked();
  }
  std::optional<Bounds<Pixels>> bounds(const ElementId& id) {
    return window().update([&](Window& w, App&) { return w.element_bounds_by_id(id); });
  }
  // What reached the page, in an order independent of when the framework delivers events and
  // dispatched actions.
  std::vector<std::string> heard_sorted() const {
    std::vector<std::string> v = heard;
    std::sort(v.begin(), v.end());
    return v;
  }
  // The root menu's entry column and rows, named by their whole path: a child menu's column
  // and rows carry the same ids.
  std::optional<Bounds<Pixels>> column() {
    const ElementId path[] = {ElementId("popup-menu"), ElementId("items")};
    return window().update([&](Window& w, App&) { return w.element_bounds(path); });
  }
  std::optional<Bounds<Pixels>> row(size_t index) {
    const ElementId path[] = {ElementId("popup-menu"), ElementId("items"),
                              ElementId(static_cast<int64_t>(index))};
    return window().update([&](Window& w, App&) { return w.element_bounds(path); });
  }
  void hover(Point<Pixels> at) {
    window().simulate_mouse_move(at);
    window().run_until_parked();
  }
  void click(Point<Pixels> at) {
    window().simulate_click(at);
    window().run_until_parked();
  }
  Rgba pixel(Point<Pixels> at) {
    Image image = window().update([](Window& w, App&) { return w.capture_image(); });
    return image.pixel(static_cast<uint32_t>(at.x.value), static_cast<uint32_t>(at.y.value));
  }
};

// Edit menu: a heading, two items around a disabled one, a rule and a last item.
PopupMenu edit_menu(PopupMenu m, Window&, Context<PopupMenu>&) {
  return std::move(m)
      .label("Edit")
      .add_menu_item("Cut", std::nullopt, MenuPaste{}, false)
      .add_menu_item("Copy", std::nullopt, MenuPaste{}, true)
      .add_menu_item("Paste", std::nullopt, MenuPaste{}, false)
      .separator()
      .add_menu_item("Select all", std::nullopt, MenuPaste{}, false);
}

TEST(PopupMenuBuild, SeparatorRulesAndBuildersOnEntriesWithoutTheField) {
  const struct {
    const char* name;
    PopupMenu::Builder build;
    std::vector<ItemKind> kinds;
  } cases[] = {
      {"empty menu",
       [](PopupMenu m, Window&, Context<PopupMenu>&) { return std::move(m).separator(); },
       {}},
      {"twice in a row",
       [](PopupMenu m, Window&, Context<PopupMenu>&) {
         return std::move(m)
             .add_menu_item("a", std::nullopt, MenuPaste{}, false)
             .separator()
             .separator();
       },
       {ItemKind::Item, ItemKind::Separator}},
      {"after a label",
       [](PopupMenu m, Window&, Context<PopupMenu>&) {
         return std::move(m).label("Heading").separator();
       },
       {ItemKind::Label, ItemKind::Separator}},
      {"label between two rules keeps both",
       [](PopupMenu m, Window&, Context<PopupMenu>&) {
         return std::move(m)
             .add_menu_item("a", std::nullopt, MenuPaste{}, false)
             .separator()
             .label("b")
             .separator();
       },
       {ItemKind::Item, ItemKind::Separator, ItemKind::Label, ItemKind::Separator}},
  };
  PopupMenuPage page;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page.window().update([&](Window& w, App& cx) {
      Entity<PopupMenu> m = PopupMenu::build(w, cx, c.build);
      std::vector<ItemKind> kinds;
      for (const PopupMenuItem& entry : m.read(cx).items())
        kinds.push_back(entry.kind());
      EXPECT_EQ(kinds, c.kinds);
    });
  }

  // A handler, an action or an icon given to a rule or a label is dropped, not kept alive.
  auto witness = std::make_shared<int>(0);
  std::weak_ptr<int> alive = witness;
  for (PopupMenuItem entry : {PopupMenuItem::separator(), PopupMenuItem::label("l")}) {
    const PopupMenuItem given =
        std::move(entry)
            .on_click([w = witness](const ClickEvent&, Window&, App&) { (void)w; })
            .action(MenuPaste{})
            .icon(plume_component::icon::Icon::build(plume_component::icon::IconName::Check));
    EXPECT_FALSE(given.handler());
    EXPECT_FALSE(given.action_value());
    EXPECT_FALSE(given.icon_value());
    EXPECT_EQ(given.text(), given.kind() == ItemKind::Label ? "l" : "");
  }
  witness.reset();
  EXPECT_TRUE(alive.expired());

  // Builders given an icon keep the entry's label beside it.
  page.window().update([&](Window& w, App& cx) {
    Entity<PopupMenu> m =
        PopupMenu::build(w, cx, [](PopupMenu menu, Window& w2, Context<PopupMenu>& mcx) {
          const auto folder =
              plume_component::icon::Icon::build(plume_component::icon::IconName::FolderOpen);
          return std::move(menu)
              .add_menu_item("Open", folder, MenuPaste{}, false)
              .submenu_with_icon("Recent", folder, w2, mcx,
                                 [](PopupMenu c, Window&, Context<PopupMenu>&) { return c; });
        });
    for (const PopupMenuItem& entry : m.read(cx).items()) {
      EXPECT_FALSE(entry.text().empty());
      EXPECT_TRUE(entry.icon_value());
    }
  });
}

TEST(PopupMenuBuild, ChildMenusDrawOneLayerAboveTheirParent) {
  PopupMenuPage page;
  page.window().update([&](Window& w, App& cx) {
    Entity<PopupMenu> root =
        PopupMenu::build(w, cx, [](PopupMenu m, Window& w2, Context<PopupMenu>& mcx) {
          return std::move(m).submenu_with_icon(
              "More", std::nullopt, w2, mcx, [](PopupMenu c, Window& w3, Context<PopupMenu>& ccx) {
                return std::move(c).submenu_with_icon(
                    "Even more", std::nullopt, w3, ccx,
                    [](PopupMenu g, Window&, Context<PopupMenu>&) {
                      return std::move(g).add_menu_item("deep", std::nullopt, MenuPaste{}, false);
                    });
              });
        });
    const PopupMenu& r = root.read(cx);
    const Entity<PopupMenu>& child = *r.items().at(0).child();
    const Entity<PopupMenu>& grandchild = *child.read(cx).items().at(0).child();
    EXPECT_EQ(r.layer_priority(), 100u);
    EXPECT_EQ(child.read(cx).layer_priority(), 101u);
    EXPECT_EQ(grandchild.read(cx).layer_priority(), 102u);
    ASSERT_TRUE(grandchild.read(cx).parent_menu());
    EXPECT_TRUE(grandchild.read(cx).parent_menu()->upgrade() == child);
  });
}

TEST(PopupMenuNavigation, ArrowKeysSkipWhatCannotBeChosenAndWrap) {
  // Rows: 0 label, 1 Cut, 2 Copy (disabled), 3 Paste, 4 rule, 5 Select all.
  const struct {
    const char* keys;
    std::optional<size_t> selected;
  } cases[] = {
      {"down", 0},           // from nothing onto row 0, a label
      {"up", 5},             // from nothing onto the last selectable row
      {"down down", 1},      // the label is left for the first item
      {"down down down", 3}, // the disabled item is skipped
      {"up down", 0},        // past the last row back to row 0
      {"up up", 3},          // the rule is skipped
      {"down down up", 5},   // above the first item wraps to the last
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    PopupMenuPage page;
    page.open(edit_menu);
    page.keys(c.keys);
    EXPECT_EQ(page.selected(), c.selected);
  }

  // Nothing to choose: Up lands on row 0, Down stays there, Enter does nothing.
  PopupMenuPage page;
  page.open([](PopupMenu m, Window&, Context<PopupMenu>&) {
    return std::move(m).label("Nothing here").add_menu_item("off", std::nullopt, MenuPaste{}, true);
  });
  page.keys("up");
  EXPECT_EQ(page.selected(), 0u);
  page.keys("down enter");
  EXPECT_EQ(page.selected(), 0u);
  EXPECT_TRUE(page.heard.empty());
}

TEST(PopupMenuNavigation, TheTrailingRuleIsNotDrawnAndRowsFollowThePointer) {
  PopupMenuPage page;
  page.open([](PopupMenu m, Window&, Context<PopupMenu>&) {
    return std::move(m)
        .add_menu_item("Cut", std::nullopt, MenuPaste{}, false)
        .add_menu_item("Copy", std::nullopt, MenuPaste{}, true)
        .separator();
  });
  ASSERT_TRUE(page.row(0));
  ASSERT_TRUE(page.row(1));
  EXPECT_FALSE(page.row(2));

  // The pointer selects any row it enters, a disabled one too; Enter on that does nothing and
  // the menu stays open.
  page.hover(page.row(1)->center());
  EXPECT_EQ(page.selected(), 1u);
  page.keys("enter");
  EXPECT_TRUE(page.heard.empty());
  page.hover(page.row(0)->center());
  EXPECT_EQ(page.selected(), 0u);
  // Leaving a row clears the selection.
  page.hover(input_test::pt(400, 300));
  EXPECT_EQ(page.selected(), std::nullopt);
}

TEST(PopupMenuConfirm, TheHandlerRunsInsteadOfTheActionAndTheActionLandsWhereItWasMeantFor) {
  {
    PopupMenuPage page;
    page.open([&page](PopupMenu m, Window&, Context<PopupMenu>&) {
      return std::move(m).item(PopupMenuItem::item("Run")
                                   .action(MenuPaste{})
                                   .on_click([&page](const ClickEvent&, Window&, App&) {
                                     page.heard.push_back("handler");
                                   }));
    });
    page.keys("down enter");
    EXPECT_EQ(page.heard, (std::vector<std::string>{"handler", "menu dismissed"}));
    EXPECT_TRUE(page.focused(page.trigger));
  }
  {
    // The action goes to the editor the menu acts on, not to the trigger that opened it.
    PopupMenuPage page;
    page.open([&page](PopupMenu m, Window&, Context<PopupMenu>&) {
      return std::move(m)
          .add_menu_item("Paste", std::nullopt, MenuPaste{}, false)
          .action_focus(page.editor);
    });
    page.keys("down enter");
    EXPECT_EQ(page.heard_sorted(), (std::vector<std::string>{"menu dismissed", "paste in editor"}));
  }
  {
    // A click confirms like Enter.
    PopupMenuPage page;
    page.open(edit_menu);
    page.click(page.row(3)->center());
    EXPECT_EQ(page.heard_sorted(), (std::vector<std::string>{"menu dismissed", "paste elsewhere"}));
  }
}

TEST(PopupMenuDismiss, FocusGoesBackOnlyWhenItWasInsideTheMenuOrNowhere) {
  {
    PopupMenuPage page;
    page.open(edit_menu);
    page.keys("escape");
    EXPECT_EQ(page.heard, std::vector<std::string>{"menu dismissed"});
    EXPECT_TRUE(page.focused(page.trigger));
  }
  {
    // The user moved on to the editor while the menu was open: the focus stays there.
    PopupMenuPage page;
    page.open(edit_menu);
    page.focus(page.editor);
    page.click(input_test::pt(400, 300));
    EXPECT_EQ(page.heard, std::vector<std::string>{"menu dismissed"});
    EXPECT_TRUE(page.focused(page.editor));
  }
}

PopupMenu recent(PopupMenu c, Window&, Context<PopupMenu>&) {
  return std::move(c)
      .add_menu_item("kelmo", std::nullopt, MenuPaste{}, false)
      .add_menu_item("notes", std::nullopt, MenuPaste{}, false);
}

PopupMenu menu_with_child(PopupMenu m, Window& w, Context<PopupMenu>& cx) {
  return std::move(m)
      .label("File")
      .submenu_with_icon("Open recent", std::nullopt, w, cx, recent)
      .add_menu_item("Close", std::nullopt, MenuPaste{}, false);
}

// Narrowed to 150 px, so that the menu fits beside the right edge and opens its child there.
PopupMenu narrow_menu(PopupMenu m, Window& w, Context<PopupMenu>& cx) {
  return menu_with_child(std::move(m), w, cx).max_width(px(150));
}

// The submenu row first, so that its child would reach above the menu.
PopupMenu child_first(PopupMenu m, Window& w, Context<PopupMenu>& cx) {
  return std::move(m)
      .submenu_with_icon("Open recent", std::nullopt, w, cx, recent)
      .add_menu_item("Close", std::nullopt, MenuPaste{}, false);
}

TEST(PopupMenuSubmenu, TheChildOpensBesideItsRowOnTheSideWithRoomAndStaysInsideTheWindow) {
  // In a 600 x 400 window. `left`: the child goes left of its row; `up`: it hangs from the
  // row's bottom; a pushed edge is where the window's 4 px margin moved it from its place (to
  // the nearest whole pixel).
  enum class Push { None, Right, Top, Bottom };
  const struct {
    const char* name;
    Point<Pixels> at;
    PopupMenu::Builder build;
    const char* keys;
    bool left, up;
    Push pushed;
  } cases[] = {
      // clang-format off
      {"room on every side",            {px(20), px(20)},   menu_with_child, "down down", false, false, Push::None},
      {"near the right edge",           {px(400), px(20)},  menu_with_child, "down down", true,  false, Push::None},
      {"running past the bottom",       {px(20), px(340)},  menu_with_child, "down down", false, true,  Push::None},
      {"in the bottom-right corner",    {px(400), px(340)}, menu_with_child, "down down", true,  true,  Push::None},
      {"narrow menu at the right edge", {px(440), px(20)},  narrow_menu,     "down down", false, false, Push::Right},
      {"first row at the top",          {px(20), px(0)},    child_first,     "down",      false, false, Push::Top},
      {"last row past the bottom",      {px(20), px(372)},  menu_with_child, "down down", false, true,  Push::Bottom},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PopupMenuPage page;
    page.at = c.at;
    page.open(c.build);
    page.keys(c.keys);
    // The keys put the selection on the submenu row; drawing its child takes one more frame
    // to know where the column is.
    ASSERT_TRUE(page.selected());
    const size_t row_index = *page.selected();
    ASSERT_TRUE(page.row(row_index));
    ASSERT_TRUE(page.column());
    ASSERT_TRUE(page.bounds(ElementId("submenu")));
    const Bounds<Pixels> row = *page.row(row_index);
    const Bounds<Pixels> column = *page.column();
    const Bounds<Pixels> child = *page.bounds(ElementId("submenu"));

    // Where the row puts it, before the window's margin.
    const Pixels x =
        c.left ? row.left() - px(16) - child.size.width : row.left() + column.size.width - px(8);
    const Pixels y = c.up ? row.bottom() - child.size.height : row.top() - px(4);
    switch (c.pushed) {
    case Push::None:
      EXPECT_EQ(child.left(), x);
      EXPECT_EQ(child.top(), y);
      break;
    case Push::Right:
      EXPECT_GT(x + child.size.width, px(596)) << "would cross the margin";
      EXPECT_NEAR(child.right().value, 596, 0.5);
      EXPECT_EQ(child.top(), y);
      break;
    case Push::Top:
      EXPECT_LT(y, px(4)) << "would cross the margin";
      EXPECT_EQ(child.left(), x);
      EXPECT_NEAR(child.top().value, 4, 0.5);
      break;
    case Push::Bottom:
      EXPECT_GT(y + child.size.height, px(396)) << "would cross the margin";
      EXPECT_EQ(child.left(), x);
      EXPECT_NEAR(child.bottom().value, 396, 0.5);
      break;
    }

    // What the user sees: the child's panel up to its outer edge (the side away from its
    // parent), the page just past it.
    const Rgba panel = page.pixel(column.origin + Point<Pixels>{px(2), px(2)});
    const Pixels mid_y = child.top() + child.size.height / 2;
    const Pixels edge = c.left ? child.left() : child.right();
    const Pixels inside = c.left ? edge + px(2) : edge - px(2);
    const Pixels outside = c.left ? edge - px(2) : edge + px(2);
    EXPECT_TRUE(modal_test::same(page.pixel({inside, mid_y}), panel));
    if (outside < px(600)) {
      EXPECT_FALSE(modal_test::same(page.pixel({outside, mid_y}), panel));
    }
  }
}

// Forty items, taller than the window allows a menu.
PopupMenu long_menu(PopupMenu m, Window&, Context<PopupMenu>&) {
  std::move(m).scrollable(true);
  for (int i = 0; i < 40; ++i)
    std::move(m).add_menu_item("Entry " + std::to_string(i), std::nullopt, MenuPaste{}, false);
  return m;
}

TEST(PopupMenuScroll, ATallMenuScrollsUnderItsBarAndKeepsTheSelectedRowInView) {
  PopupMenuPage page;
  page.open(long_menu);
  ASSERT_TRUE(page.column());
  const Bounds<Pixels> column = *page.column();
  EXPECT_EQ(column.size.height, px(200)) << "half the window's height";
  EXPECT_EQ(page.row(0)->size.height, px(26)) << "rows are not squeezed to fit";
  const Bounds<Pixels> panel = *page.bounds(ElementId("popup-menu"));
  // Quads drawn in the panel's right-hand 16 px: the bar (rows and the panel span wider).
  auto bar_quads = [&] {
    int n = 0;
    page.window().update([&](Window& w, App&) {
      for (const Quad* q : w.scene().primitives<Quad>())
        if (q->background.solid.a > 0 && q->bounds.left() >= panel.right() - px(16) &&
            q->bounds.right() <= panel.right())
          ++n;
    });
    return n;
  };
  EXPECT_EQ(bar_quads(), 0) << "hidden until scrolled";
  auto in_view = [&](size_t i) {
    const std::optional<Bounds<Pixels>> r = page.row(i);
    return r && r->top() >= column.top() && r->bottom() <= column.bottom();
  };
  const Pixels first_top = page.row(0)->top();

  page.window().simulate_scroll_wheel(column.center(), ScrollDelta::of_pixels({px(0), px(-60)}));
  page.kit->t.advance_clock(std::chrono::milliseconds(300));
  page.window().run_until_parked();
  EXPECT_EQ(page.row(0)->top(), first_top - px(60));
  EXPECT_GE(bar_quads(), 1);

  // Up from nothing lands on the last row, at the far end of the list; Down wraps to the top.
  page.keys("up");
  EXPECT_EQ(page.selected(), 39u);
  EXPECT_TRUE(in_view(39));
  EXPECT_FALSE(in_view(0));
  page.keys("down");
  EXPECT_EQ(page.selected(), 0u);
  EXPECT_TRUE(in_view(0));
  // Walking down moves the list only once the selection reaches its bottom edge.
  const Pixels top = page.row(0)->top();
  page.keys("down down down");
  EXPECT_EQ(page.row(0)->top(), top);
  for (int i = 0; i < 10; ++i)
    page.keys("down");
  EXPECT_EQ(page.selected(), 13u);
  EXPECT_TRUE(in_view(13));
  EXPECT_LT(page.row(0)->top(), top);

  // A long wheel turn stops at the end: the last row at the column's bottom, inside its padding.
  page.window().simulate_scroll_wheel(column.center(), ScrollDelta::of_pixels({px(0), px(-5000)}));
  ASSERT_TRUE(page.row(39));
  EXPECT_EQ(page.row(39)->bottom(), column.bottom() - px(4));
  // And the pointer still picks the rows it passes over there.
  page.hover(page.row(38)->center());
  EXPECT_EQ(page.selected(), 38u);
}

TEST(PopupMenuSubmenu, RightOpensTheChildAndLeftComesBack) {
  PopupMenuPage page;
  page.open(menu_with_child);
  Entity<PopupMenu> child = page.child(1);
  page.keys("down down right");
  EXPECT_EQ(page.selected(child), 0u);
  EXPECT_TRUE(page.window().update(
      [&](Window& w, App& cx) { return child.read(cx).focus_handle().is_focused(w); }));
  EXPECT_TRUE(page.bounds(ElementId("submenu")).has_value());
  page.keys("down");
  EXPECT_EQ(page.selected(child), 1u);

  page.keys("left");
  EXPECT_EQ(page.selected(child), std::nullopt);
  EXPECT_EQ(page.selected(), 1u);
  EXPECT_TRUE(page.focused(page.menu_focus()));
  EXPECT_TRUE(page.heard.empty());

  // Confirming in the child closes both levels, each telling its owner.
  page.keys("right down enter");
  EXPECT_EQ(page.heard_sorted(),
            (std::vector<std::string>{"child dismissed", "menu dismissed", "paste elsewhere"}));
  EXPECT_TRUE(page.focused(page.trigger));
}

TEST(PopupMenuSubmenu, ArrowsARootMenuCannotUseReachTheElementsAroundIt) {
  PopupMenuPage page;
  page.open(menu_with_child);
  page.keys("down down down left right");
  EXPECT_EQ(page.selected(), 2u);
  EXPECT_EQ(page.heard, (std::vector<std::string>{"bar left", "bar right"}));
  // On the submenu row Right is the menu's own.
  page.keys("up right");
  EXPECT_EQ(page.heard, (std::vector<std::string>{"bar left", "bar right"}));
}

TEST(PopupMenuSubmenu, APressInTheParentKeepsTheChildAndAPressElsewhereClosesBoth) {
  PopupMenuPage page;
  page.open(menu_with_child);
  page.keys("down down right");
  ASSERT_TRUE(page.bounds(ElementId("submenu")).has_value());
  // In the parent's padding: inside the parent, on no row.
  ASSERT_TRUE(page.column());
  page.click(page.column()->origin + Point<Pixels>{px(2), px(2)});
  EXPECT_TRUE(page.heard.empty());
  EXPECT_TRUE(page.bounds(ElementId("submenu")).has_value());

  page.click(input_test::pt(400, 300));
  EXPECT_EQ(page.heard, (std::vector<std::string>{"child dismissed", "menu dismissed"}));
}

} // namespace
