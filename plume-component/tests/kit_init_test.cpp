// The kit's start-up: the widgets' key bindings as a focused widget meets them through real
// keystrokes, the globals it leaves in place, and the shared actions with their JSON rules.
#include "plume_base/actions.h"
#include "plume_base/focus_trap.h"
#include "plume_base/global_state.h"
#include "plume_base/index_path.h"
#include "plume_base/input/state.h"
#include "plume_base/number_input.h"
#include "plume_base/root.h"
#include "plume_base/theme.h"
#include "plume_component/dock.h"
#include "plume_component/plume_component.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/keymap.h"
#include "uifw/platform.h"
#include "uifw/test_window.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

using namespace uifw;
namespace actions = plume_base::actions;
using plume_base::input::state::Copy;
using plume_base::input::state::Delete;
using plume_base::number_input::Decrement;
using plume_base::number_input::Increment;
using plume_component::dock::ClosePanel;
using plume_component::dock::PanelRegistry;
using plume_component::dock::ToggleZoom;

namespace {

// One focused element with a key context, recording every kit action that reaches it.
struct Widget {
  // The key context put on the rendered element. Bindings match on it, so the same widget stands
  // in for a Dialog, a Tree or any other by its name alone.
  std::string context;
  FocusHandle handle = FocusHandle().tab_stop(true);
  // Names in order of arrival. The test compares the whole vector, so an action delivered twice,
  // or an extra one beside the expected, fails as surely as a missing one.
  std::vector<std::string> received;

  explicit Widget(std::string key_context) : context(std::move(key_context)) {}

  // Adds a listener for one action type to the element. It captures this, which is sound because
  // render calls it on the widget already stored in its entity, not on the temporary the entity
  // was made from.
  template <class A> void record(Div& d) {
    d.on_action<A>([this]([[maybe_unused]] const A& a, Window&, App&) {
      std::string name(A::kName);
      // Enter and secondary Enter send the same action type and differ just in its flag, so the
      // name alone could not tell them apart. The constexpr test keeps a.secondary from being
      // compiled for types without that member.
      if constexpr (std::is_same_v<A, actions::Confirm>)
        name += a.secondary ? " secondary" : " plain";
      received.push_back(name);
    });
  }
  AnyElement render(Window&, Context<Widget>&) {
    // Both calls matter for key dispatch: track_focus ties the element to the handle the test
    // focuses, and key_context makes the bindings of that context apply while it has focus.
    Div d = div().id("widget").size(px(40)).key_context(context).track_focus(handle);
    // An action without a record call here leaves received empty, just as an unbound key does. A
    // new case in the table below needs its action type listed here too.
    record<actions::Cancel>(d);
    record<actions::Confirm>(d);
    record<actions::SelectUp>(d);
    record<actions::SelectDown>(d);
    record<actions::SelectLeft>(d);
    record<actions::SelectRight>(d);
    record<actions::SelectFirst>(d);
    record<actions::SelectLast>(d);
    record<actions::SelectPrevColumn>(d);
    record<actions::SelectNextColumn>(d);
    record<Increment>(d);
    record<Decrement>(d);
    record<Delete>(d);
    record<plume_base::root::Tab>(d);
    record<plume_base::root::TabPrev>(d);
    return d;
  }
};

// An app with the kit started. The platform goes in before init, because init takes settings from
// it, as the scrollbar test below shows.
struct InitKit {
  TestApp t;
  InitKit() {
    install_platform(t.app(), std::make_shared<RecordingPlatform>());
    plume_component::init(t.app());
  }
  App& cx() { return t.app(); }
};

// Follows a key the whole way: the keymap init filled, the focused widget's context, then the
// listener that records the action.
TEST(KitInit, AFocusedWidgetGetsItsActionsFromTheKeysBoundAtStartUp) {
  // A null action means that no recorded action may arrive.
  const struct {
    const char* context;
    const char* keys;
    const char* action;
  } cases[] = {
      {"Dialog", "escape", "ui::Cancel"},
      {"Dialog", "enter", "ui::Confirm plain"},
      {"Sheet", "escape", "ui::Cancel"},
      {"ColorPicker", "enter", "ui::Confirm plain"},
      {"NumberInput", "up", "number_input::Increment"},
      {"NumberInput", "down", "number_input::Decrement"},
      {"Combobox", "ctrl-enter", "ui::Confirm secondary"},
      {"Select", "escape", "ui::Cancel"},
      {"TimeField", "backspace", "input::Delete"},
      {"TimeField", "delete", "input::Delete"},
      {"TimeField", "tab", "ui::SelectNextColumn"},
      {"TimeField", "shift-tab", "ui::SelectPrevColumn"},
      {"TimeField", "up", "number_input::Increment"},
      {"Tree", "left", "ui::SelectLeft"},
      {"Carousel", "home", "ui::SelectFirst"},
      {"Carousel", "end", "ui::SelectLast"},
      {"DatePicker", "backspace", "input::Delete"},
      {"DatePicker", "enter", "ui::Confirm plain"},
      {"AppMenuBar", "right", "ui::SelectRight"},
      {"DataTable", "tab", "ui::SelectNextColumn"},
      {"DataTable", "right", "ui::SelectNextColumn"},
      {"DataTable", "shift-tab", "ui::SelectPrevColumn"},
      {"DataTable", "left", "ui::SelectPrevColumn"},
      {"Command", "enter", "ui::Confirm plain"},
      // The command list binds no secondary Enter: nothing of the kit answers it there.
      {"Command", "ctrl-enter", nullptr},
      // No widget context: the root's own keys.
      {"Plain", "tab", "root::Tab"},
      {"Plain", "shift-tab", "root::TabPrev"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.context) + " " + c.keys);
    // A new app for each case, so no focus, window or recorded name carries over from the case
    // before.
    InitKit kit;
    // Empty until the window's build callback below creates the entity. The callback has to run
    // before widget is dereferenced.
    std::optional<Entity<Widget>> widget;
    // Opened through the kit's root and not as a bare window: the Tab bindings have the context
    // Root, which the widget itself does not carry. The two Plain cases depend on this.
    WindowHandle handle = plume_base::root::open_window(
        kit.cx(), WindowOptions{{px(100), px(100)}, "keys"}, [&](Window&, App& cx) -> AnyView {
          widget = cx.new_entity<Widget>(Widget(c.context));
          return *widget;
        });
    TestWindow window(kit.t, handle);
    // Lets the work queued by opening the window finish before the focus moves to the widget, and
    // the second call does the same for the focus change before the keys are sent.
    window.run_until_parked();
    window.update([&](Window& w, App& cx) { widget->read(cx).handle.focus(w); });
    window.run_until_parked();
    window.simulate_keystrokes(c.keys);
    // For Combobox with ctrl-enter, Confirm arrives with its flag true, so record stores
    // "ui::Confirm" plus " secondary" and the expected vector holds that one string. The binding
    // itself is listed as secondary-enter in the next test.
    EXPECT_EQ(widget->read(kit.cx()).received,
              c.action ? std::vector<std::string>{c.action} : std::vector<std::string>{});
  }
}

// Looks in the keymap directly instead of pressing keys, so it also covers bindings that the test
// above does not press, such as pageup in DataTable. It checks that each row is present, not that
// the keymap holds nothing else.
TEST(KitInit, InstallsEveryWidgetsBindingsOnceInItsContext) {
  InitKit kit;
  const struct {
    const char* context;
    const char* keys;
    AnyAction action;
  } rows[] = {
      {"Dialog", "escape", actions::Cancel{}},
      {"Dialog", "enter", actions::Confirm{false}},
      {"Sheet", "escape", actions::Cancel{}},
      {"ColorPicker", "enter", actions::Confirm{false}},
      {"ColorPicker", "escape", actions::Cancel{}},
      {"NumberInput", "up", Increment{}},
      {"NumberInput", "down", Decrement{}},
      {"Root", "tab", plume_base::root::Tab{}},
      {"Root", "shift-tab", plume_base::root::TabPrev{}},
      {"Root", "cmd-c", Copy{}},
      {"Popover", "escape", actions::Cancel{}},
      {"Popover", "enter", actions::Confirm{false}},
      {"Popover", "space", actions::Confirm{false}},
      {"Combobox", "up", actions::SelectUp{}},
      {"Combobox", "down", actions::SelectDown{}},
      {"Combobox", "enter", actions::Confirm{false}},
      {"Combobox", "secondary-enter", actions::Confirm{true}},
      {"Combobox", "escape", actions::Cancel{}},
      {"Select", "up", actions::SelectUp{}},
      {"Select", "down", actions::SelectDown{}},
      {"Select", "enter", actions::Confirm{false}},
      {"Select", "secondary-enter", actions::Confirm{true}},
      {"Select", "escape", actions::Cancel{}},
      {"TimeField", "up", Increment{}},
      {"TimeField", "down", Decrement{}},
      {"TimeField", "left", actions::SelectLeft{}},
      {"TimeField", "right", actions::SelectRight{}},
      {"TimeField", "tab", actions::SelectNextColumn{}},
      {"TimeField", "shift-tab", actions::SelectPrevColumn{}},
      {"TimeField", "backspace", Delete{}},
      {"TimeField", "delete", Delete{}},
      {"Tree", "up", actions::SelectUp{}},
      {"Tree", "down", actions::SelectDown{}},
      {"Tree", "left", actions::SelectLeft{}},
      {"Tree", "right", actions::SelectRight{}},
      {"Carousel", "left", actions::SelectLeft{}},
      {"Carousel", "right", actions::SelectRight{}},
      {"Carousel", "up", actions::SelectUp{}},
      {"Carousel", "down", actions::SelectDown{}},
      {"Carousel", "home", actions::SelectFirst{}},
      {"Carousel", "end", actions::SelectLast{}},
      {"DatePicker", "enter", actions::Confirm{false}},
      {"DatePicker", "escape", actions::Cancel{}},
      {"DatePicker", "delete", Delete{}},
      {"DatePicker", "backspace", Delete{}},
      {"PopupMenu", "enter", actions::Confirm{false}},
      {"PopupMenu", "escape", actions::Cancel{}},
      {"PopupMenu", "up", actions::SelectUp{}},
      {"PopupMenu", "down", actions::SelectDown{}},
      {"PopupMenu", "left", actions::SelectLeft{}},
      {"PopupMenu", "right", actions::SelectRight{}},
      {"AppMenuBar", "escape", actions::Cancel{}},
      {"AppMenuBar", "left", actions::SelectLeft{}},
      {"AppMenuBar", "right", actions::SelectRight{}},
      {"Command", "escape", actions::Cancel{}},
      {"Command", "enter", actions::Confirm{false}},
      {"Command", "up", actions::SelectUp{}},
      {"Command", "down", actions::SelectDown{}},
      {"DataTable", "escape", actions::Cancel{}},
      {"DataTable", "up", actions::SelectUp{}},
      {"DataTable", "down", actions::SelectDown{}},
      {"DataTable", "left", actions::SelectPrevColumn{}},
      {"DataTable", "right", actions::SelectNextColumn{}},
      {"DataTable", "home", actions::SelectFirst{}},
      {"DataTable", "end", actions::SelectLast{}},
      {"DataTable", "pageup", actions::SelectPageUp{}},
      {"DataTable", "pagedown", actions::SelectPageDown{}},
      {"DataTable", "tab", actions::SelectNextColumn{}},
      {"DataTable", "shift-tab", actions::SelectPrevColumn{}},
  };
  // A reference into the app's keymap global, valid as long as kit lives and the keymap is left
  // alone.
  const std::vector<KeyBinding>& bindings = kit.cx().global<Keymap>().bindings();
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.context) + " " + row.keys);
    // Parsing turns the text into the form the bindings store. The assertion stops the test on a
    // misspelt key before the optional is dereferenced in the count.
    const std::optional<Keystroke> keystroke = Keystroke::parse(row.keys);
    ASSERT_TRUE(keystroke.has_value());
    // Exactly one: a missing binding counts 0, and one installed twice counts 2, which a plain
    // search would let through.
    EXPECT_EQ(std::count_if(bindings.begin(), bindings.end(),
                            [&](const KeyBinding& b) {
                              // Context, keystroke and action must all agree. Action equality
                              // includes Confirm's flag, so a Combobox enter bound to
                              // Confirm{true} would not count for the row with Confirm{false}.
                              return b.context == row.context && b.keystroke == *keystroke &&
                                     b.action == row.action;
                            }),
              1);
  }
}

// The first block sets two globals before init and expects them kept; the second starts with none
// and expects init to supply them.
TEST(KitInit, LeavesTheGlobalsItFindsAndMakesTheMissingOnes) {
  {
    // Not an InitKit, whose constructor already runs init and would leave no chance to set the
    // globals first.
    TestApp t;
    PanelRegistry mine;
    // Just the entry's presence is checked; the builder is not called here.
    mine.builders.emplace("terminal",
                          std::make_shared<const plume_component::dock::PanelBuilder>());
    t.app().set_global(std::move(mine));
    plume_base::global_state::GlobalState state;
    // A marker value, by which the test recognises its own state after init.
    state.paint_order = 7;
    t.app().set_global(std::move(state));
    plume_component::init(t.app());
    // One entry shows two things: the registry was not replaced by an empty one, and init added no
    // panels of its own.
    EXPECT_EQ(t.app().global<PanelRegistry>().builders.size(), 1u);
    EXPECT_EQ(t.app().global<plume_base::global_state::GlobalState>().paint_order, 7u);
  }
  {
    InitKit kit;
    EXPECT_TRUE(kit.cx().global<PanelRegistry>().builders.empty());
    EXPECT_TRUE(kit.cx().has_global<plume_base::global_state::GlobalState>());
    EXPECT_TRUE(kit.cx().global<plume_base::focus_trap::FocusTrapManager>().traps.empty());
    EXPECT_EQ(plume_component::theme::Theme::global(kit.cx()).mode,
              plume_component::theme::ThemeMode::Light);
  }
}

TEST(KitInit, ScrollbarsShowUnderThePointerUnlessTheDesktopHidesThem) {
  for (bool overlay : {true, false}) {
    SCOPED_TRACE(overlay ? "desktop hides scrollbars" : "desktop shows scrollbars");
    TestApp t;
    auto platform = std::make_shared<RecordingPlatform>();
    // Set before the platform is installed and init runs, so the themes made at start-up can take
    // it into account.
    platform->settings.overlay_scrolling = overlay;
    install_platform(t.app(), platform);
    plume_component::init(t.app());
    // With overlay scrolling on, the expected mode is 0; with it off, 1. The component theme and
    // the base theme each hold their own copy, and init must give both the same value.
    const uint8_t mode = overlay ? 0 : 1;
    EXPECT_EQ(plume_component::theme::Theme::global(t.app()).scrollbar_mode, mode);
    EXPECT_EQ(plume_base::theme::Theme::global(t.app()).scrollbar_show_mode, mode);
  }
}

TEST(KitActions, NamesJsonAndEquality) {
  InitKit kit; // registers the actions
  // Confirm appears twice, once for each flag. The two rows share a name yet must compare unequal,
  // which the loop over pairs at the end checks.
  const struct {
    AnyAction action;
    const char* name;
  } cases[] = {
      {actions::Cancel{}, "ui::Cancel"},
      {actions::Confirm{false}, "ui::Confirm"},
      {actions::Confirm{true}, "ui::Confirm"},
      {actions::SelectUp{}, "ui::SelectUp"},
      {actions::SelectDown{}, "ui::SelectDown"},
      {actions::SelectLeft{}, "ui::SelectLeft"},
      {actions::SelectRight{}, "ui::SelectRight"},
      {actions::SelectFirst{}, "ui::SelectFirst"},
      {actions::SelectLast{}, "ui::SelectLast"},
      {actions::SelectPageUp{}, "ui::SelectPageUp"},
      {actions::SelectPageDown{}, "ui::SelectPageDown"},
      {actions::SelectPrevColumn{}, "ui::SelectPrevColumn"},
      {actions::SelectNextColumn{}, "ui::SelectNextColumn"},
      {Increment{}, "number_input::Increment"},
      {Decrement{}, "number_input::Decrement"},
      {ToggleZoom{}, "dock::ToggleZoom"},
      {ClosePanel{}, "dock::ClosePanel"},
      {Copy{}, "input::Copy"},
      {Delete{}, "input::Delete"},
      {plume_base::root::Tab{}, "root::Tab"},
      {plume_base::root::TabPrev{}, "root::TabPrev"},
  };
  // Null, an object, a string and a number. The object even carries a "secondary" key, and Confirm
  // must still refuse it.
  const nlohmann::json values[] = {nullptr, nlohmann::json::object({{"secondary", true}, {"x", 1}}),
                                   "text", 3};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.action.name(), c.name);
    // Unit actions are built from any value, ignoring it; Confirm from none.
    for (const nlohmann::json& value : values) {
      // Fresh for each value, so a message left by an earlier build cannot satisfy the check on
      // the error text.
      std::string error;
      std::optional<AnyAction> built = build_action(c.name, value, error);
      // Compared as a string_view because c.name is a char pointer, and == on two pointers would
      // compare addresses and not text.
      if (std::string_view(c.name) == "ui::Confirm") {
        EXPECT_FALSE(built.has_value());
        EXPECT_EQ(error, "ui::Confirm cannot be built from JSON");
      } else {
        // Stops before the dereference below if the build failed, and prints the reason
        // build_action gave.
        ASSERT_TRUE(built.has_value()) << error;
        EXPECT_EQ(*built, c.action);
      }
    }
    // Equal to itself only: the same type, and for Confirm the same flag.
    for (size_t j = 0; j < std::size(cases); ++j)
      EXPECT_EQ(c.action == cases[j].action, i == j) << cases[j].name;
  }
}

TEST(KitActions, AnIndexPathPrintsItsThreeCounts) {
  using plume_base::index_path::IndexPath;
  EXPECT_EQ(to_string(IndexPath{2, 5, 0}), "IndexPath(section: 2, row: 5, column: 0)");
  // The row is 2^64 - 1, the largest 64-bit unsigned value. It must print in full; going through a
  // signed type would give -1.
  EXPECT_EQ(to_string(IndexPath{0, 18446744073709551615u, 1}),
            "IndexPath(section: 0, row: 18446744073709551615, column: 1)");
}

} // namespace
