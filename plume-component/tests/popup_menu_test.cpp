// Popup menus as a user meets them: built by their owner, walked with the arrow keys and the
// pointer, confirmed with Enter or a click, closed with Escape or a press outside, every level
// telling its owner and the focus going back where it came from.
#include "kit_window.h"
#include "plume_base/actions.h"
#include "plume_component/menu/popup_menu.h"
#include "uifw/app.h"
#include "uifw/elements/div.h"
#include "uifw/keymap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace uifw;
using plume_component::menu::popup_menu::PopupMenu;
using plume_component::menu::popup_menu::PopupMenuItem;
namespace actions = plume_base::actions;
using Kind = PopupMenuItem::Kind;

// What an item's action does in the page around the menu.
struct Paste {
  static constexpr std::string_view kName = "menu_test::Paste";
  bool operator==(const Paste&) const = default;
};

// A page holding an editor field (where actions land), a trigger (where the focus came from)
// and the menu at 20,20; the page declares the menu bar's context and records the arrows that
// reach it.
struct Page {
  FocusHandle editor = FocusHandle().tab_stop(true);
  FocusHandle trigger = FocusHandle().tab_stop(true);
  std::optional<Entity<PopupMenu>> menu;
  std::vector<std::string> heard; // what reached the page: actions and dismissals
  std::vector<Subscription> subscriptions;
  std::optional<KitWindow> kit;

  Page() {
    kit.emplace([this](Window&, App& cx) -> AnyElement { return render(cx); },
                plume_component::theme::ThemeMode::Light, Size<Pixels>{px(600), px(400)});
  }

  AnyElement render(App& cx) {
    Div page =
        div()
            .size_full()
            .key_context("AppMenuBar")
            .on_action<actions::SelectLeft>(
                [this](const actions::SelectLeft&, Window&, App&) { heard.push_back("bar left"); })
            .on_action<actions::SelectRight>([this](const actions::SelectRight&, Window&, App&) {
              heard.push_back("bar right");
            })
            .on_action<Paste>([this](const Paste&, Window& w, App&) {
              heard.push_back(editor.is_focused(w) ? "paste in editor" : "paste elsewhere");
            })
            .child(div().id("editor").absolute().left(px(500)).top(px(10)).size(px(20)).track_focus(
                editor))
            .child(
                div().id("trigger").absolute().left(px(500)).top(px(50)).size(px(20)).track_focus(
                    trigger));
    if (menu)
      std::move(page).child(div().absolute().left(px(20)).top(px(20)).child(*menu));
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
  std::optional<Bounds<Pixels>> row(size_t index) {
    return bounds(ElementId(static_cast<int64_t>(index)));
  }
  void hover(Point<Pixels> at) {
    window().simulate_mouse_move(at);
    window().run_until_parked();
  }
  void click(Point<Pixels> at) {
    window().simulate_click(at);
    window().run_until_parked();
  }
};

// Edit menu: a heading, two items around a disabled one, a rule and a last item.
PopupMenu edit_menu(PopupMenu m, Window&, Context<PopupMenu>&) {
  return std::move(m)
      .label("Edit")
      .add_menu_item("Cut", std::nullopt, Paste{}, false)
      .add_menu_item("Copy", std::nullopt, Paste{}, true)
      .add_menu_item("Paste", std::nullopt, Paste{}, false)
      .separator()
      .add_menu_item("Select all", std::nullopt, Paste{}, false);
}

TEST(PopupMenuBuild, SeparatorRulesAndBuildersOnEntriesWithoutTheField) {
  const struct {
    const char* name;
    PopupMenu::Builder build;
    std::vector<Kind> kinds;
  } cases[] = {
      {"empty menu",
       [](PopupMenu m, Window&, Context<PopupMenu>&) { return std::move(m).separator(); },
       {}},
      {"twice in a row",
       [](PopupMenu m, Window&, Context<PopupMenu>&) {
         return std::move(m)
             .add_menu_item("a", std::nullopt, Paste{}, false)
             .separator()
             .separator();
       },
       {Kind::Item, Kind::Separator}},
      {"after a label",
       [](PopupMenu m, Window&, Context<PopupMenu>&) {
         return std::move(m).label("Heading").separator();
       },
       {Kind::Label, Kind::Separator}},
      {"label between two rules keeps both",
       [](PopupMenu m, Window&, Context<PopupMenu>&) {
         return std::move(m)
             .add_menu_item("a", std::nullopt, Paste{}, false)
             .separator()
             .label("b")
             .separator();
       },
       {Kind::Item, Kind::Separator, Kind::Label, Kind::Separator}},
  };
  Page page;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    page.window().update([&](Window& w, App& cx) {
      Entity<PopupMenu> m = PopupMenu::build(w, cx, c.build);
      std::vector<Kind> kinds;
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
            .action(Paste{})
            .icon(plume_component::icon::Icon::build(plume_component::icon::IconName::Check));
    EXPECT_FALSE(given.handler());
    EXPECT_FALSE(given.action_value());
    EXPECT_FALSE(given.icon_value());
    EXPECT_EQ(given.text(), given.kind() == Kind::Label ? "l" : "");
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
              .add_menu_item("Open", folder, Paste{}, false)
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
  Page page;
  page.window().update([&](Window& w, App& cx) {
    Entity<PopupMenu> root =
        PopupMenu::build(w, cx, [](PopupMenu m, Window& w2, Context<PopupMenu>& mcx) {
          return std::move(m).submenu_with_icon(
              "More", std::nullopt, w2, mcx, [](PopupMenu c, Window& w3, Context<PopupMenu>& ccx) {
                return std::move(c).submenu_with_icon(
                    "Even more", std::nullopt, w3, ccx,
                    [](PopupMenu g, Window&, Context<PopupMenu>&) {
                      return std::move(g).add_menu_item("deep", std::nullopt, Paste{}, false);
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
    Page page;
    page.open(edit_menu);
    page.keys(c.keys);
    EXPECT_EQ(page.selected(), c.selected);
  }

  // Nothing to choose: Up lands on row 0, Down stays there, Enter does nothing.
  Page page;
  page.open([](PopupMenu m, Window&, Context<PopupMenu>&) {
    return std::move(m).label("Nothing here").add_menu_item("off", std::nullopt, Paste{}, true);
  });
  page.keys("up");
  EXPECT_EQ(page.selected(), 0u);
  page.keys("down enter");
  EXPECT_EQ(page.selected(), 0u);
  EXPECT_TRUE(page.heard.empty());
}

TEST(PopupMenuNavigation, TheTrailingRuleIsNotDrawnAndRowsFollowThePointer) {
  Page page;
  page.open([](PopupMenu m, Window&, Context<PopupMenu>&) {
    return std::move(m)
        .add_menu_item("Cut", std::nullopt, Paste{}, false)
        .add_menu_item("Copy", std::nullopt, Paste{}, true)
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
    Page page;
    page.open([&page](PopupMenu m, Window&, Context<PopupMenu>&) {
      return std::move(m).item(PopupMenuItem::item("Run").action(Paste{}).on_click(
          [&page](const ClickEvent&, Window&, App&) { page.heard.push_back("handler"); }));
    });
    page.keys("down enter");
    EXPECT_EQ(page.heard, (std::vector<std::string>{"handler", "menu dismissed"}));
    EXPECT_TRUE(page.focused(page.trigger));
  }
  {
    // The action goes to the editor the menu acts on, not to the trigger that opened it.
    Page page;
    page.open([&page](PopupMenu m, Window&, Context<PopupMenu>&) {
      return std::move(m)
          .add_menu_item("Paste", std::nullopt, Paste{}, false)
          .action_focus(page.editor);
    });
    page.keys("down enter");
    EXPECT_EQ(page.heard_sorted(), (std::vector<std::string>{"menu dismissed", "paste in editor"}));
  }
  {
    // A click confirms like Enter.
    Page page;
    page.open(edit_menu);
    page.click(page.row(3)->center());
    EXPECT_EQ(page.heard_sorted(), (std::vector<std::string>{"menu dismissed", "paste elsewhere"}));
  }
}

TEST(PopupMenuDismiss, FocusGoesBackOnlyWhenItWasInsideTheMenuOrNowhere) {
  {
    Page page;
    page.open(edit_menu);
    page.keys("escape");
    EXPECT_EQ(page.heard, std::vector<std::string>{"menu dismissed"});
    EXPECT_TRUE(page.focused(page.trigger));
  }
  {
    // The user moved on to the editor while the menu was open: the focus stays there.
    Page page;
    page.open(edit_menu);
    page.focus(page.editor);
    page.click(input_test::pt(400, 300));
    EXPECT_EQ(page.heard, std::vector<std::string>{"menu dismissed"});
    EXPECT_TRUE(page.focused(page.editor));
  }
}

PopupMenu menu_with_child(PopupMenu m, Window& w, Context<PopupMenu>& cx) {
  return std::move(m)
      .label("File")
      .submenu_with_icon("Open recent", std::nullopt, w, cx,
                         [](PopupMenu c, Window&, Context<PopupMenu>&) {
                           return std::move(c)
                               .add_menu_item("kelmo", std::nullopt, Paste{}, false)
                               .add_menu_item("notes", std::nullopt, Paste{}, false);
                         })
      .add_menu_item("Close", std::nullopt, Paste{}, false);
}

TEST(PopupMenuSubmenu, RightOpensTheChildAndLeftComesBack) {
  Page page;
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
  Page page;
  page.open(menu_with_child);
  page.keys("down down down left right");
  EXPECT_EQ(page.selected(), 2u);
  EXPECT_EQ(page.heard, (std::vector<std::string>{"bar left", "bar right"}));
  // On the submenu row Right is the menu's own.
  page.keys("up right");
  EXPECT_EQ(page.heard, (std::vector<std::string>{"bar left", "bar right"}));
}

TEST(PopupMenuSubmenu, APressInTheParentKeepsTheChildAndAPressElsewhereClosesBoth) {
  Page page;
  page.open(menu_with_child);
  page.keys("down down right");
  ASSERT_TRUE(page.bounds(ElementId("submenu")).has_value());
  // In the parent's padding: inside the parent, on no row.
  page.click(page.bounds(ElementId("items"))->origin + Point<Pixels>{px(2), px(2)});
  EXPECT_TRUE(page.heard.empty());
  EXPECT_TRUE(page.bounds(ElementId("submenu")).has_value());

  page.click(input_test::pt(400, 300));
  EXPECT_EQ(page.heard, (std::vector<std::string>{"child dismissed", "menu dismissed"}));
}

} // namespace
