// The application's actions and shortcuts as a user meets them: keys typed into a window of the
// test platform reach the action of the table (inside a terminal the shell's keys reach the
// terminal), the application's handlers act on the right window or on none, and the drawn
// application menu opens with F10, shows every item's key and follows a language switch.
#include <gtest/gtest.h>

#include "gui/kit_scene.h"
#include "kelmo/app/actions.h"
#include "kelmo/app/menu.h"
#include "kelmo/i18n.h"
#include "kelmo/views/chrome.h"
#include "kelmo/views/settings.h"
#include "plume_component/kbd.h"
#include "plume_component/menu/popup_menu.h"
#include "plume_component/root.h"
#include "uifw/elements/div.h"
#include "uifw/keymap.h"
#include "uifw/quit.h"

#include <nlohmann/json.hpp>

#include <set>

namespace {

namespace actions = kelmo::app::actions;
namespace chrome = kelmo::views::chrome;
namespace menu = kelmo::app::menu;
using plume_component::menu::popup_menu::PopupMenu;
using plume_component::menu::popup_menu::PopupMenuItem;
using uifw::FocusHandle;
using uifw::Window;

// The 32 names the application registers.
std::vector<std::string> application_action_names() {
  std::vector<std::string> names;
#define KELMO_TEST_NAME(Type) names.emplace_back(Type::kName);
  using namespace chrome;
  using namespace actions;
  // Each list applies the macro to its action types in turn, so an action added to either list is
  // checked here without an edit; the expected total of 32 must then be raised by hand.
  KELMO_APP_ACTIONS(KELMO_TEST_NAME)
  KELMO_VIEW_ACTIONS(KELMO_TEST_NAME)
#undef KELMO_TEST_NAME
  return names;
}

TEST(ApplicationActions, AllThirtyTwoAreRegisteredAtLoadAndBuiltFromAnyJson) {
  const std::vector<std::string> names = application_action_names();
  ASSERT_EQ(names.size(), 32u);
  // A set drops duplicates, so two actions sharing a name would still give 32 entries above but
  // only 31 here.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 32u);
  // No application exists in this test: the registrations ran while the program loaded.
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(uifw::is_action_registered(name));
    // None, a bare number and the object {"any": [1, 2]}: the actions carry no data, so whatever a
    // keymap passes along must be ignored and not refused.
    for (const nlohmann::json& value :
         {nlohmann::json(nullptr), nlohmann::json(7), nlohmann::json{{"any", {1, 2}}}}) {
      std::string error;
      std::optional<uifw::AnyAction> built = uifw::build_action(name, value, error);
      // An assertion and not an expectation, because the next line dereferences the result.
      ASSERT_TRUE(built) << error;
      EXPECT_EQ(built->name(), name);
    }
  }
  // Equality goes by the action itself and not by the object that wraps it: two separately made
  // NavBack values are equal.
  EXPECT_EQ(uifw::AnyAction(chrome::NavBack{}), uifw::AnyAction(chrome::NavBack{}));
  EXPECT_NE(uifw::AnyAction(chrome::NavBack{}), uifw::AnyAction(chrome::NavForward{}));
}

TEST(ApplicationActions, TheFixedKeyTablesAllParse) {
  uifw::TestApp t;
  // Comparing with an empty list, instead of asking for emptiness, prints the returned entries
  // when the test fails.
  EXPECT_EQ(uifw::bind_keys(t.app(), actions::menu_key_bindings()), std::vector<std::string>{});
  EXPECT_EQ(uifw::bind_keys(t.app(), actions::terminal_key_bindings()), std::vector<std::string>{});
}

// What a test bound to Ctrl+Shift+F stands for: global find, bound by the start-up.
struct FindInFiles {
  // The prefix differs from the application's "kelmo::", so this name cannot clash with one of the
  // registered 32.
  static constexpr std::string_view kName = "app_actions_test::FindInFiles";
  bool operator==(const FindInFiles&) const = default;
};

// A window whose page takes every application action that reaches it (so none runs) and holds
// a plain field and a terminal; records the actions and the keys the terminal gets.
struct Keyboard {
  FocusHandle field = FocusHandle().tab_stop(true);
  FocusHandle terminal = FocusHandle().tab_stop(true);
  std::vector<std::string> heard;
  // The page callback uses the handles and the list above through `this`. Members are initialised
  // in the order they are declared, so those must stay above the scene, which may draw while it is
  // being built.
  KitScene scene{[this](Window&, uifw::App&) { return page(); },
                 {uifw::px(600), uifw::px(400)},
                 plume_component::theme::ThemeMode::Light,
                 [](uifw::App& cx) {
                   actions::install_menus(cx);
                   (void)uifw::bind_keys(cx, {{"ctrl-shift-f", FindInFiles{}, ""}});
                 }};

  uifw::AnyElement page() {
    // A key context of its own: the page's listeners then sit on the path of the keys.
    uifw::Div root = uifw::div().size_full().key_context("KeyTable");
    // Makes one listener per action. The generic parameter lets the same lambda serve every action
    // type, and the name is captured by value because the listener outlives this call.
    auto hear = [this](std::string name) {
      return [this, name](const auto&, Window&, uifw::App&) { heard.push_back(name); };
    };
#define KELMO_TEST_HEAR(Type) root.on_action<Type>(hear(std::string(Type::kName)));
    {
      using namespace chrome;
      using namespace actions;
      KELMO_APP_ACTIONS(KELMO_TEST_HEAR)
      KELMO_VIEW_ACTIONS(KELMO_TEST_HEAR)
    }
#undef KELMO_TEST_HEAR
    // Not part of the application's lists, so it is added by hand, and it is recorded under a
    // label of its own instead of its kName.
    root.on_action<FindInFiles>(hear("find in files"));
    return uifw::AnyElement(
        std::move(root)
            .child(uifw::div().id("field").size(uifw::px(40)).track_focus(field))
            .child(uifw::div()
                       .id("terminal")
                       .size(uifw::px(40))
                       .key_context("Terminal")
                       .track_focus(terminal)
                       .on_key_down([this](const uifw::KeyDownEvent& e, Window&, uifw::App&) {
                         // A key that a binding takes must not arrive here as well. The tests
                         // compare the whole record, so a key delivered twice, once as an action
                         // and once as a key, would show up as an extra entry.
                         heard.push_back("terminal got " + e.keystroke.to_string());
                       })));
  }

  // Returns what one run of keys caused, independent of earlier calls: it moves the focus, lets
  // that settle, empties the record and only then types. The focused element decides which key
  // contexts apply, so the same key can give different results for the field and the terminal.
  std::vector<std::string> type(const FocusHandle& into, std::string_view keys) {
    scene.window->update([&](Window& w, uifw::App&) { into.focus(w); });
    scene.window->run_until_parked();
    // Cleared after the focus has settled, so that nothing recorded by an earlier call or by the
    // focus change counts as a result of the keys.
    heard.clear();
    scene.window->simulate_keystrokes(keys);
    return heard;
  }
};

using Heard = std::vector<std::string>;

TEST(ApplicationKeys, EachKeyOfTheTableReachesItsActionWithCtrlForCmd) {
  // One window serves the whole table. That works because the page's listeners take the actions:
  // Ctrl+Q and Ctrl+Shift+W are recorded and the window stays there for the next row.
  Keyboard k;
  // Pairs in a list, as the relation is not one to one: both "ctrl-=" and "ctrl-+" lead to
  // NetZoomIn.
  const std::vector<std::pair<std::string, std::string>> table{
      {"ctrl-q", "kelmo::Quit"},
      {"ctrl-,", "kelmo::OpenSettings"},
      {"ctrl-m", "kelmo::Minimize"},
      {"ctrl-shift-w", "kelmo::CloseWindow"},
      {"ctrl-w", "kelmo::CloseActive"},
      {"ctrl-t", "kelmo::NewAgentSession"},
      {"ctrl-y", "kelmo::ToggleHistory"},
      {"ctrl-o", "kelmo::OpenRepo"},
      {"ctrl-b", "kelmo::ToggleSidebar"},
      {"alt-ctrl-b", "kelmo::ToggleFiles"},
      {"ctrl-shift-e", "kelmo::ShowFilesTab"},
      {"ctrl-shift-g", "kelmo::ShowChangesTab"},
      {"ctrl-[", "kelmo::NavBack"},
      {"ctrl-]", "kelmo::NavForward"},
      {"ctrl-s", "kelmo::SaveFile"},
      {"ctrl-1", "kelmo::ShowNetwork"},
      {"ctrl-2", "kelmo::ShowOverview"},
      {"ctrl-3", "kelmo::ShowChanges"},
      {"ctrl-4", "kelmo::ShowAi"},
      {"ctrl-=", "kelmo::NetZoomIn"},
      {"ctrl-+", "kelmo::NetZoomIn"},
      {"ctrl--", "kelmo::NetZoomOut"},
      {"ctrl-0", "kelmo::NetZoomFit"},
  };
  // The record must equal a list of exactly one entry, so a key that does nothing and a key that
  // fires two actions both fail. For "ctrl-w" the expected record is {"kelmo::CloseActive"}.
  for (const auto& [key, action] : table)
    EXPECT_EQ(k.type(k.field, key), Heard{action}) << key;
  // Hide's and Hide Others' keys are left out (Ctrl+H is a terminal's Backspace).
  EXPECT_EQ(k.type(k.field, "ctrl-h alt-ctrl-h"), Heard{});
}

TEST(ApplicationKeys, InATerminalTheShellsKeysReachItAndTheCommandsMoveToCtrlShift) {
  Keyboard k;
  // Most of these run a command when typed into the field; here the terminal must get them
  // unchanged. Tab and Shift+Tab are included because both elements are tab stops, and moving the
  // focus must not swallow the keys. The recorded spelling has to match the typed one, as in
  // "terminal got ctrl-w".
  for (const char* key : {"ctrl-w", "ctrl-t", "ctrl-y", "ctrl-o", "ctrl-b", "ctrl-s", "ctrl-q",
                          "ctrl-m", "ctrl-[", "ctrl-]", "ctrl-p", "ctrl-f", "tab", "shift-tab"})
    EXPECT_EQ(k.type(k.terminal, key), Heard{"terminal got " + std::string(key)}) << key;
  // The same key can mean something else here than in the field: Ctrl+Shift+W closes the window
  // there, but in a terminal it stands in for Ctrl+W and closes the active item.
  const std::vector<std::pair<std::string, std::string>> moved{
      {"ctrl-shift-w", "kelmo::CloseActive"},
      {"ctrl-shift-t", "kelmo::NewAgentSession"},
      {"ctrl-shift-y", "kelmo::ToggleHistory"},
      {"ctrl-shift-o", "kelmo::OpenRepo"},
      {"ctrl-shift-b", "kelmo::ToggleSidebar"},
      {"ctrl-shift-q", "kelmo::Quit"},
      // Untouched in a terminal: global find and the keys no shell reads.
      {"ctrl-shift-f", "find in files"},
      {"ctrl-1", "kelmo::ShowNetwork"},
  };
  for (const auto& [key, action] : moved)
    EXPECT_EQ(k.type(k.terminal, key), Heard{action}) << key;
}

// Windows of the test platform without a root view: the window commands need none.
struct Windows {
  uifw::TestApp t;
  // Shared with the application, so the test can still read the recorded calls after handing the
  // platform over.
  std::shared_ptr<uifw::RecordingPlatform> platform = std::make_shared<uifw::RecordingPlatform>();
  // The recording platform goes in before any window is opened, so the commands of the tests act
  // on it and not on a real desktop.
  Windows() {
    uifw::install_platform(t.app(), platform);
    actions::install_menus(t.app());
  }
  uifw::WindowHandle open() { return t.app().open_window(uifw::WindowOptions{}); }
  // For actions the application itself handles: the result must be true even if the handler finds
  // nothing to act on. Work the handler puts off is run before returning, so the state can be read
  // straight away.
  void perform(const uifw::AnyAction& action) {
    EXPECT_TRUE(actions::perform(action, t.app()));
    t.run_until_parked();
  }
  // The pair is (minimised, maximised), in that order. The result of the update is dereferenced,
  // so ask this only of a window that is still open.
  std::pair<bool, bool> state(uifw::WindowHandle h) {
    return *h.update(t.app(), [](Window& w, uifw::App&) {
      return std::pair(w.is_minimized(), w.is_maximized());
    });
  }
  void activate(uifw::WindowHandle h) {
    h.update(t.app(), [](Window& w, uifw::App& cx) { w.set_window_active(true, cx); });
  }
};

TEST(ApplicationHandlers, WithoutAWindowQuitQuitsAndTheWindowCommandsDoNothing) {
  Windows w;
  // Each action is wrapped explicitly because a braced list in a range-for needs one common
  // element type. All eight must count as handled although there is no window to act on.
  for (const uifw::AnyAction& action :
       {uifw::AnyAction(actions::Minimize{}), uifw::AnyAction(actions::Zoom{}),
        uifw::AnyAction(actions::CloseWindow{}), uifw::AnyAction(actions::Hide{}),
        uifw::AnyAction(actions::HideOthers{}), uifw::AnyAction(actions::ShowAll{}),
        uifw::AnyAction(actions::About{}), uifw::AnyAction(actions::OpenSettings{})})
    w.perform(action);
  // Checked before Quit is sent, so a quit caused by one of the eight commands cannot be mistaken
  // for the one below. The empty window list also shows that About and OpenSettings did not open a
  // window for themselves.
  EXPECT_EQ(w.platform->quits, 0);
  EXPECT_TRUE(w.t.app().windows().empty());
  // The recording platform counts the request instead of ending the process, which is why the test
  // can go on after it.
  w.perform(actions::Quit{});
  EXPECT_EQ(w.platform->quits, 1);
  // A view action is the root view's, not the application's.
  EXPECT_FALSE(actions::perform(chrome::NavBack{}, w.t.app()));
}

TEST(ApplicationHandlers, WindowCommandsActOnTheActiveWindowElseTheFirst) {
  Windows w;
  uifw::WindowHandle first = w.open();
  uifw::WindowHandle second = w.open();
  // The test has not activated a window yet, so the command falls back to the first one opened.
  w.perform(actions::Minimize{});
  EXPECT_EQ(w.state(first), std::pair(true, false));
  EXPECT_EQ(w.state(second), std::pair(false, false));
  w.activate(second);
  // Zoom is a toggle: the first call maximises the active window, the second one below restores
  // it.
  w.perform(actions::Zoom{});
  EXPECT_EQ(w.state(second), std::pair(false, true));
  w.perform(actions::Zoom{});
  EXPECT_EQ(w.state(second), std::pair(false, false));
  // The second window is still the active one, so it goes and the first remains, though minimised.
  w.perform(actions::CloseWindow{});
  EXPECT_EQ(w.t.app().windows(), std::vector<uifw::WindowHandle>{first});
  // Hiding the application minimises every window.
  uifw::WindowHandle third = w.open();
  // The new window is the one worth checking: the first was minimised near the start of the test
  // and would look the same if Hide had done nothing.
  w.perform(actions::Hide{});
  EXPECT_EQ(w.state(third), std::pair(true, false));
}

TEST(ApplicationHandlers, AboutShowsTheVersionInADialogAndOpenSettingsAsksThePanel) {
  // The page has no action listeners, so Ctrl+, can be answered only by the handlers that
  // install_menus sets up.
  KitScene scene([](Window&, uifw::App&) { return uifw::AnyElement(uifw::div().size_full()); },
                 {uifw::px(600), uifw::px(400)}, plume_component::theme::ThemeMode::Light,
                 actions::install_menus);
  EXPECT_FALSE(kelmo::views::settings::is_open(scene.cx()));
  scene.window->simulate_keystrokes("ctrl-,");
  EXPECT_TRUE(kelmo::views::settings::is_open(scene.cx()));
  // Performed directly, since About has no key to type, as the menu table further down shows.
  EXPECT_TRUE(actions::perform(actions::About{}, scene.cx()));
  scene.window->run_until_parked();
  // Exactly one dialog, although the settings were asked for as well: in this scene that request
  // sets the panel's state and adds no dialog to the list.
  EXPECT_EQ(scene.window->update([](Window& w, uifw::App& cx) {
    return plume_component::root::WindowState::read(w, cx).active_dialogs().size();
  }),
            1u);
  // Counted over the whole test: the two commands together bring the application to the front
  // once.
  EXPECT_EQ(scene.platform->application_activations, 1);
}

// ---- The application menu

struct MenuWindow {
  FocusHandle field = FocusHandle().tab_stop(true);
  std::vector<std::string> heard;
  // NavBack is the one action the page listens for, and the listener sits on the parent of the
  // field. A menu choice is therefore heard only if it is dispatched into the page and not into
  // the menu itself.
  KitScene scene{[this](Window&, uifw::App&) {
                   return uifw::AnyElement(
                       uifw::div()
                           .size_full()
                           .key_context("MenuPage")
                           .on_action<chrome::NavBack>([this](const auto&, Window&, uifw::App&) {
                             heard.push_back("back");
                           })
                           .child(uifw::div().id("field").size(uifw::px(40)).track_focus(field)));
                 },
                 {uifw::px(800), uifw::px(600)},
                 plume_component::theme::ThemeMode::Light,
                 actions::install_menus};

  // Gives the field the focus before a test starts, so that closing the menu has a place to return
  // the focus to.
  MenuWindow() {
    scene.window->update([&](Window& w, uifw::App&) { field.focus(w); });
    scene.window->run_until_parked();
  }
  bool open() { return drawn().has_value(); }
  // Asks the application anew on each call and keeps nothing, so the answer is right after the
  // menu has been closed or rebuilt.
  std::optional<uifw::Entity<PopupMenu>> drawn() {
    return scene.window->update(
        [](Window& w, uifw::App& cx) { return menu::shown_app_menu(w, cx); });
  }
  // The labels of the open menu's entries and of its submenus' entries, in order.
  std::vector<std::string> drawn_labels() {
    std::vector<std::string> labels;
    // Fetched before the update below, because drawn() runs an update of its own. The value is
    // dereferenced without a check, so the menu has to be open: assert that first.
    std::optional<uifw::Entity<PopupMenu>> root = drawn();
    scene.window->update([&](Window&, uifw::App& cx) {
      // Each top-level entry is taken to have a submenu. Its title comes first and then its items
      // without the separators, which is the order the language test builds its expected list in.
      for (const PopupMenuItem& entry : root->read(cx).items()) {
        labels.push_back(entry.text());
        for (const PopupMenuItem& item : entry.child()->read(cx).items())
          if (item.kind() != PopupMenuItem::Kind::Separator)
            labels.push_back(item.text());
      }
    });
    return labels;
  }
};

TEST(ApplicationMenu, F10OpensItAndViewBackDispatchesNavBack) {
  MenuWindow m;
  EXPECT_FALSE(m.open());
  m.scene.window->simulate_keystrokes("f10");
  EXPECT_TRUE(m.open());
  // Down to View, into it (on Inbox), and down to Back past the two separators.
  m.scene.window->simulate_keystrokes("down down down right");
  // The first "down" above lands on the kelmo menu, so three reach View. From Inbox the eight
  // steps are Current Worktree, History, AI changes, the two Changes entries, Sidebar, Files and
  // Back; separators take no step. An item added before Back changes this count, here and in the
  // next test.
  m.scene.window->simulate_keystrokes("down down down down down down down down enter");
  EXPECT_EQ(m.heard, std::vector<std::string>{"back"});
  EXPECT_FALSE(m.open());
  // The focus went back where it was.
  EXPECT_TRUE(m.scene.window->update([&](Window& w, uifw::App&) { return m.field.is_focused(w); }));
}

TEST(ApplicationMenu, WithNothingFocusedAChoiceAndItsKeyStillReachTheMainView) {
  MenuWindow m;
  auto nothing_focused = [&] {
    return m.scene.window->update([](Window& w, uifw::App&) { return !w.focused(); });
  };
  // Undoes the focus the constructor gave to the field.
  m.scene.window->update([](Window& w, uifw::App&) { w.blur(); });
  m.scene.window->run_until_parked();
  // Without this check a blur that had no effect would turn the test into a repeat of the one
  // before.
  ASSERT_TRUE(nothing_focused());
  m.scene.window->simulate_keystrokes("f10");
  ASSERT_TRUE(m.open());
  m.scene.window->simulate_keystrokes("down down down right");
  m.scene.window->simulate_keystrokes("down down down down down down down down enter");
  m.scene.window->run_until_parked();
  EXPECT_EQ(m.heard, std::vector<std::string>{"back"});
  EXPECT_FALSE(m.open());
  // The focus must not stay on the menu that was closed, nor jump to the field: there was none
  // before, so there is none after.
  EXPECT_TRUE(nothing_focused());
  // The key of the item, pressed with nothing focused, takes the same way.
  m.scene.window->simulate_keystrokes("ctrl-[");
  // The record is not cleared in between, so the first "back" is the menu choice and the second is
  // the key.
  EXPECT_EQ(m.heard, (std::vector<std::string>{"back", "back"}));
}

// Every item of every menu with its label and the key it shows (empty: none).
struct ShownItem {
  std::string menu, label, key;
  bool operator==(const ShownItem&) const = default;
};
// Walks the menus in order and looks up each key as seen from the given focus. The handle matters
// because bindings depend on the key context: Close is on Ctrl+W in the field but on Ctrl+Shift+W
// in a terminal.
std::vector<ShownItem> shown_items(Window& w, uifw::App& cx, const FocusHandle& from) {
  std::vector<ShownItem> out;
  for (const menu::Menu& m : menu::menu_bar(cx)->menus)
    for (const menu::MenuItem& item : m.items) {
      // Has to come before the lookup, which dereferences the item's action.
      if (item.is_separator())
        continue;
      std::optional<plume_component::kbd::Kbd> kbd =
          plume_component::kbd::Kbd::binding_for_action_in(*item.action, from, w, cx);
      // An action without a binding yields an empty key. Otherwise the stroke is put in display
      // form, so "alt-ctrl-b" becomes "Ctrl+Alt+B".
      out.push_back(
          {m.title, item.label, kbd ? plume_component::kbd::Kbd::format(kbd->keystroke()) : ""});
    }
  return out;
}

TEST(ApplicationMenu, EveryItemShowsTheKeyOfTheTable) {
  // Labels are compared as text, so the language is set before the window and its menus are made.
  Language english(kelmo::Lang::En);
  MenuWindow m;
  // Twenty items: 4, 3, 10 and 3. Labels and action names need not agree: History shows Ctrl+3,
  // which the key table maps to kelmo::ShowChanges.
  const std::vector<ShownItem> expected{
      {"kelmo", "About kelmo", ""},
      {"kelmo", "Settings…", "Ctrl+,"},
      {"kelmo", "Hide kelmo", ""},
      {"kelmo", "Quit kelmo", "Ctrl+Q"},
      {"File", "Open Repository…", "Ctrl+O"},
      {"File", "Clone Repository…", ""},
      {"File", "Close", "Ctrl+W"},
      {"View", "Inbox", "Ctrl+1"},
      {"View", "Current Worktree", "Ctrl+2"},
      {"View", "History", "Ctrl+3"},
      {"View", "AI changes", ""},
      {"View", "Changes › History", ""},
      {"View", "Changes › Compare", ""},
      {"View", "Show / Hide Sidebar", "Ctrl+B"},
      {"View", "Show / Hide Files", "Ctrl+Alt+B"},
      {"View", "Back", "Ctrl+["},
      {"View", "Forward", "Ctrl+]"},
      {"Window", "Minimize", "Ctrl+M"},
      {"Window", "Zoom", ""},
      {"Window", "Close Window", "Ctrl+Shift+W"},
  };
  EXPECT_EQ(
      m.scene.window->update([&](Window& w, uifw::App& cx) { return shown_items(w, cx, m.field); }),
      expected);
}

TEST(ApplicationMenu, ALanguageSwitchRelabelsEveryItemAndClosesAnOpenMenu) {
  Language english(kelmo::Lang::En);
  MenuWindow m;
  const kelmo::i18n::Messages& ja = kelmo::i18n::JA;
  m.scene.window->simulate_keystrokes("f10");
  ASSERT_TRUE(m.open());
  // Switched while the menu is open; the parking below lets the application react, and the menu
  // has to be gone afterwards.
  kelmo::i18n::set_language(kelmo::Lang::Ja);
  m.scene.window->run_until_parked();
  EXPECT_FALSE(m.open());

  // Taken after the switch and used only while the language stays Japanese. The last check, after
  // switching back, asks for the bar again.
  const menu::MenuBar& bar = *menu::menu_bar(m.scene.cx());
  std::vector<std::string> titles;
  for (const menu::Menu& mm : bar.menus)
    titles.push_back(mm.title);
  EXPECT_EQ(titles,
            (std::vector<std::string>{"kelmo", std::string(ja.menu.file), std::string(ja.menu.view),
                                      std::string(ja.menu.window)}));
  // Every label is a Japanese entry and none is English.
  std::set<std::string> japanese;
  for (std::string_view text :
       {ja.menu.about_kelmo, ja.menu.settings, ja.menu.hide_kelmo, ja.menu.quit_kelmo,
        ja.menu.open_repository, ja.menu.clone_repository, ja.menu.close, ja.common.inbox,
        ja.common.current_worktree, ja.common.history_menu, ja.common.ai_changes,
        ja.menu.show_hide_sidebar, ja.menu.show_hide_files, ja.menu.back, ja.menu.forward,
        ja.menu.minimize, ja.menu.zoom, ja.menu.close_window})
    japanese.insert(std::string(text));
  // These two labels are composed from a view's name and are no plain entries of the table. With
  // the 18 above they make 20, one for each item.
  japanese.insert(ja.common.changes_view(ja.common.history));
  japanese.insert(ja.common.changes_view(ja.common.compare));
  // The loop below would pass on an empty menu bar; the count rules that out.
  size_t labels = 0;
  for (const menu::Menu& mm : bar.menus)
    for (const menu::MenuItem& item : mm.items)
      if (!item.is_separator()) {
        ++labels;
        EXPECT_TRUE(japanese.count(item.label)) << item.label;
      }
  EXPECT_EQ(labels, 20u);

  // The next F10 draws it in Japanese: the four titles and every item.
  m.scene.window->simulate_keystrokes("f10");
  ASSERT_TRUE(m.open());
  std::vector<std::string> expected;
  for (const menu::Menu& mm : bar.menus) {
    expected.push_back(mm.title);
    for (const menu::MenuItem& item : mm.items)
      if (!item.is_separator())
        expected.push_back(item.label);
  }
  // 24 entries, each title followed by its own items, so a submenu under the wrong title fails as
  // well.
  EXPECT_EQ(m.drawn_labels(), expected);
  kelmo::i18n::set_language(kelmo::Lang::En);
  m.scene.window->run_until_parked();
  // Index 1 is the File menu, right after the application's own, whose title is the same in both
  // languages.
  EXPECT_EQ(menu::menu_bar(m.scene.cx())->menus[1].title, "File");
}

} // namespace
