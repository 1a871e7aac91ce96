// The ready-made text fields as a user meets them in a kit window: the clear and show-password
// buttons clicked, the right-click edit menu of each kind of field, the window's record of the
// focused input, what assistive technology reads, and the container's sizes.
#include "kit_window.h"
#include "plume_base/input/content_type.h"
#include "plume_base/input/state.h"
#include "plume_base_testing/drawn_field.h"
#include "plume_base_testing/lsp_providers.h"
#include "plume_component/i18n.h"
#include "plume_component/input/editor.h"
#include "plume_component/input/input.h"
#include "plume_component/input/textarea.h"
#include "plume_component/menu/popup_menu.h"
#include "plume_component/native_menu/fallback.h"
#include "plume_component/root.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"
#include "uifw/scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace input_component_test {

using namespace uifw;
namespace st = plume_base::input::state;
namespace mode = plume_base::input::mode;
using plume_component::input::content_type::ContentType;
using plume_component::input::editor::Editor;
using plume_component::input::input::Input;
using plume_component::input::state::AnyInputState;
using plume_component::input::state::TextInputState;
using plume_component::input::textarea::Textarea;
using plume_component::root::WindowState;
using LineState = st::InputBaseState<mode::InputMode>;
using AreaState = st::InputBaseState<mode::TextareaMode>;
using EditorState = st::InputBaseState<mode::EditorMode>;

// A kit window (its root and window state) on the recording platform; its page draws the rows
// the test adds, one under the other.
struct Page {
  // Members are destroyed from the last to the first, so the subscriptions and the window go
  // before the rows, the platform and the app they use. Keep the app first.
  TestApp t;
  std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
  // Run again for every frame drawn. A row that captures a test's local by reference shows its
  // value at that moment, and the local must live as long as the row can be drawn.
  std::vector<std::function<AnyElement(Window&, App&)>> rows;
  // Optional because the window can be opened only in the constructor's body, after the app has
  // been set up.
  std::optional<TestWindow> window;
  std::vector<std::string> events;
  std::vector<Subscription> subscriptions;

  // The window is opened last, on an app that already has its platform, kit, assets and theme. Its
  // builder holds `this`, so a page has to stay where it was built.
  Page() {
    install_platform(t.app(), platform);
    plume_component::init(t.app());
    set_asset_source(t.app(), std::make_shared<plume_kit_assets::native_assets::Assets>());
    plume_component::theme::Theme::change(plume_component::theme::ThemeMode::Light, nullptr,
                                          t.app());
    window.emplace(open_root_window(t,
                                    [this](Window& w, App& cx) -> AnyElement {
                                      Div page =
                                          div().size_full().p(px(8)).flex().flex_col().gap(px(8));
                                      for (auto& row : rows)
                                        std::move(page).child(row(w, cx));
                                      return page;
                                    },
                                    {px(600), px(500)}));
  }

  // A new field of state S with `text` (no undo step, no event); its events are recorded as
  // "<name>:<event>".
  template <class S>
  Entity<S> field(std::string name, std::string text,
                  st::LayoutMode layout = st::FixedRowsLayout{}) {
    // The state is built inside a window update because its constructor needs the window. The text
    // goes in as an ordinary edit at offset 0, and clearing the history afterwards takes away the
    // undo step that edit left.
    Entity<S> f = window->update([&](Window& w, App& cx) {
      Entity<S> e = cx.new_entity<S>([&](Context<S>& c) { return S(w, c, layout); });
      e.update(cx, [&](S& s, Context<S>& c) {
        if (!text.empty())
          s.replace_text_in_ranges({{{0, 0}, text}}, w, c);
        s.history.clear();
      });
      return e;
    });
    // Subscribed only now, after the text is in, so the events of filling the field are not
    // recorded. The name is copied into the handler, which outlives this call, and the page holds
    // the subscription.
    subscriptions.push_back(
        t.app().subscribe<st::InputEvent>(f, [this, name](auto, const st::InputEvent& e, App&) {
          events.push_back(name + ":" + plume_base_testing::event_name(e));
        }));
    return f;
  }
  // Draws at once. To draw several new rows in one go, push them to `rows` and call redraw() after
  // the last.
  void add(std::function<AnyElement(Window&, App&)> row) {
    rows.push_back(std::move(row));
    redraw();
  }
  // Needed after a test changes a local that a row reads by reference: the window has no way to
  // notice that by itself.
  void redraw() {
    window->update([](Window& w, App&) { w.refresh(); });
    window->run_until_parked();
  }
  // `body` gets the state, the window and the state's context. Pending work is run before
  // returning, so what follows in the test sees the settled result.
  template <class S, class F> void act(const Entity<S>& f, F&& body) {
    window->update(
        [&](Window& w, App& cx) { f.update(cx, [&](S& s, Context<S>& c) { body(s, w, c); }); });
    window->run_until_parked();
  }
  // The reference leads into the live state, so later events show through it.
  template <class S> const S& read(const Entity<S>& f) { return f.read(t.app()); }
  template <class S> bool focused(const Entity<S>& f) {
    return window->update(
        [&](Window& w, App& cx) { return f.read(cx).focus_handle.is_focused(w); });
  }
  // Like a lookup by id, but a missing element is recorded as a failure and gives an empty
  // rectangle, so the test goes on.
  Bounds<Pixels> bounds(const ElementId& id) {
    return window->update([&](Window& w, App&) {
      std::optional<Bounds<Pixels>> b = w.element_bounds_by_id(id);
      EXPECT_TRUE(b.has_value()) << "no element " << id.to_string();
      return b.value_or(Bounds<Pixels>{});
    });
  }
  // The icons drawn inside `area`, by their asset file.
  std::set<std::string> icons_in(Bounds<Pixels> area) {
    // Touching the area is enough to count. A result of exactly one name therefore also says that
    // no other icon reaches into the field.
    return window->update([&](Window& w, App&) {
      std::set<std::string> keys;
      for (const MonochromeSprite* s : w.scene().primitives<MonochromeSprite>())
        if (area.intersects(s->bounds))
          keys.insert(s->svg.key);
      return keys;
    });
  }
  // How many different glyphs are drawn inside `area`.
  size_t distinct_glyphs_in(Bounds<Pixels> area) {
    // A run counts by its origin, with all its glyphs. Ids go into a set, so a row of equal
    // bullets counts as one.
    return window->update([&](Window& w, App&) {
      std::set<uint32_t> ids;
      for (const GlyphRun* g : w.scene().primitives<GlyphRun>())
        if (area.contains(g->origin))
          ids.insert(g->glyph_ids.begin(), g->glyph_ids.end());
      return ids.size();
    });
  }
  // What the window state holds after the last draw; empty when no input is on record.
  std::optional<AnyInputState> registered() {
    return window->update(
        [](Window& w, App& cx) { return WindowState::read(w, cx).focused_input; });
  }
  // The open drawn menu's entries: a label, "(off)" after a disabled one, "-" for a separator.
  std::vector<std::string> menu() {
    // With no menu open the list is empty, which is how the tests check that a menu has closed or
    // did not appear.
    return window->update([](Window& w, App& cx) {
      std::vector<std::string> shown;
      auto overlay = *WindowState::fallback_menu_overlay(w, cx);
      if (const auto& open = overlay.read(cx).open_menu())
        for (const auto& item : open->menu.read(cx).items()) {
          if (item.kind() == plume_component::menu::popup_menu::PopupMenuItem::Kind::Separator)
            shown.push_back("-");
          else
            shown.push_back(item.text() + (item.is_disabled() ? " (off)" : ""));
        }
      return shown;
    });
  }
  // Closes by the keyboard, as a user would, so the next right-click starts without an open menu.
  void close_menu() {
    window->simulate_keystrokes("escape");
    window->run_until_parked();
  }
};

TEST(InputComponent, TheClearButtonEmptiesAndFocusesTheFieldOnTheReleaseWithOneChange) {
  Page page;
  Entity<LineState> name = page.field<LineState>("name", "Ada Lovelace");
  Entity<LineState> other = page.field<LineState>("other", "");
  page.add([&](Window&, App&) { return AnyElement(Input(name).cleanable(true).id("name")); });
  page.add([&](Window&, App&) { return AnyElement(Input(other).id("other")); });
  // Focus starts on the other field, so finding it on the first one later shows that the button
  // moved it.
  page.act(other, [](auto& s, Window& w, auto& c) { s.focus(w, c); });
  // Forgets what the set-up produced; the count below is then the click's alone.
  page.events.clear();

  // Taken while the button is there: it disappears with the text, but the release still needs the
  // point.
  const Point<Pixels> clean = page.window->center_of("clean");
  // Press and release are sent apart, to show that the release is what clears.
  page.window->simulate_mouse_down(clean);
  page.window->run_until_parked();
  EXPECT_EQ(page.read(name).value(), "Ada Lovelace") << "a press alone does nothing";
  page.window->simulate_mouse_up(clean);
  page.window->run_until_parked();
  EXPECT_EQ(page.read(name).value(), "");
  EXPECT_TRUE(page.focused(name));
  // Exactly one: clearing must not report the same edit twice.
  EXPECT_EQ(std::count(page.events.begin(), page.events.end(), "name:change"), 1);
  // An empty field shows no clear button; one with text again does.
  EXPECT_FALSE(
      page.window->update([](Window& w, App&) { return w.element_hitbox("clean").has_value(); }));
  // Typed without focusing first, so it reaches the field through the focus the button gave it.
  page.window->simulate_keystrokes("x");
  EXPECT_TRUE(
      page.window->update([](Window& w, App&) { return w.element_hitbox("clean").has_value(); }));
}

TEST(InputComponent, TheClearButtonShowsOnlyOnAnEnabledEditableIdleSingleLineFieldWithText) {
  // Each row after the first changes one flag of the plain one, so a failing row points at the
  // condition that was lost.
  const struct {
    const char* name;
    bool disabled, readonly, loading, empty;
    bool shown;
  } cases[] = {
      {"plain", false, false, false, false, true},
      {"empty", false, false, false, true, false},
      {"disabled", true, false, false, false, false},
      {"read-only", false, true, false, false, false},
      {"loading", false, false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Page page;
    Entity<LineState> f = page.field<LineState>("f", c.empty ? "" : "text");
    // Loading is part of the field's state, whereas disabled and read-only are set on the element
    // below.
    page.act(f, [&](auto& s, Window&, auto& cx) { s.set_loading(c.loading, cx); });
    page.add([&](Window&, App&) {
      return AnyElement(Input(f).cleanable(true).disabled(c.disabled).readonly(c.readonly));
    });
    EXPECT_EQ(
        page.window->update([](Window& w, App&) { return w.element_hitbox("clean").has_value(); }),
        c.shown);
  }
  // A text area never has one.
  Page page;
  // Has text and asks for the button just like the plain row above; being a text area is the
  // difference.
  Entity<AreaState> area = page.field<AreaState>("area", "text", st::FixedRowsLayout{3, {}});
  page.add([&](Window&, App&) { return AnyElement(Input(area).cleanable(true)); });
  EXPECT_FALSE(
      page.window->update([](Window& w, App&) { return w.element_hitbox("clean").has_value(); }));
}

TEST(InputComponent, TheMaskToggleShowsAndHidesTheTextOncePerClick) {
  Page page;
  Entity<LineState> secret = page.field<LineState>("secret", "hunter2");
  // The flag is written directly, so notify() has to tell the window that the field needs drawing
  // again.
  page.act(secret, [](auto& s, Window&, auto& cx) {
    s.masked = true;
    cx.notify();
  });
  page.add([&](Window&, App&) {
    return AnyElement(Input(secret).mask_toggle(true).content_type(ContentType::Password).id("pw"));
  });
  const Bounds<Pixels> field = page.bounds("pw");
  // Seven characters are drawn as seven equal bullets, so one distinct glyph is left. The password
  // has no letter twice; that is why the unmasked count below is 7, and another text would need
  // another number.
  EXPECT_EQ(page.distinct_glyphs_in(field), 1u) << "one bullet per character";
  // The eye is shown while the text is hidden, the crossed one while it is readable.
  EXPECT_EQ(page.icons_in(field), std::set<std::string>{"icons/eye.svg"});

  const Point<Pixels> toggle = page.window->center_of("toggle-mask");
  page.window->simulate_mouse_down(toggle);
  page.window->run_until_parked();
  EXPECT_TRUE(page.read(secret).masked) << "a press alone does nothing";
  page.window->simulate_mouse_up(toggle);
  page.window->run_until_parked();
  EXPECT_FALSE(page.read(secret).masked);
  EXPECT_EQ(page.distinct_glyphs_in(field), 7u) << "h, u, n, t, e, r, 2";
  EXPECT_EQ(page.icons_in(field), std::set<std::string>{"icons/eye-off.svg"});
  // The second click looks the button up again and sends press and release together; it must flip
  // the mask back exactly once.
  page.window->simulate_click(page.window->center_of("toggle-mask"));
  EXPECT_TRUE(page.read(secret).masked);
}

// One row of the right-click table: the field's kind and flags, with or without a selection.
struct MenuCase {
  const char* name;
  // `selection` chooses between the first five bytes selected and a bare caret.
  bool code_editor, readonly, masked, selection;
  // Written the way Page::menu() reports them, with "(off)" and "-".
  std::vector<std::string> entries;
};

TEST(InputComponent, TheRightClickMenuOffersWhatTheFieldCanDo) {
  // Both are off because the editors in this table have no provider set. The next test sets one
  // and finds the first entry live.
  const std::vector<std::string> editor_head = {"Go to Definition (off)", "Show Code Actions (off)",
                                                "-"};
  auto with_head = [&](std::vector<std::string> rest) {
    std::vector<std::string> all = editor_head;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  // Cut needs a selection in an editable, unmasked field. Copy also works read-only, but not
  // masked, where it would give away the hidden text. Paste depends on editing alone, and Select
  // All is offered in every row.
  const MenuCase cases[] = {
      {"editable, no selection",
       false,
       false,
       false,
       false,
       {"Cut (off)", "Copy (off)", "Paste", "-", "Select All"}},
      {"editable, selection",
       false,
       false,
       false,
       true,
       {"Cut", "Copy", "Paste", "-", "Select All"}},
      {"read-only, no selection",
       false,
       true,
       false,
       false,
       {"Cut (off)", "Copy (off)", "Paste (off)", "-", "Select All"}},
      {"read-only, selection",
       false,
       true,
       false,
       true,
       {"Cut (off)", "Copy", "Paste (off)", "-", "Select All"}},
      {"masked, no selection",
       false,
       false,
       true,
       false,
       {"Cut (off)", "Copy (off)", "Paste", "-", "Select All"}},
      {"masked, selection",
       false,
       false,
       true,
       true,
       {"Cut (off)", "Copy (off)", "Paste", "-", "Select All"}},
      {"code editor, no selection", true, false, false, false,
       with_head({"Cut (off)", "Copy (off)", "Paste", "-", "Select All"})},
      {"code editor, selection", true, false, false, true,
       with_head({"Cut", "Copy", "Paste", "-", "Select All"})},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.name);
    Page page;
    // Holds either kind of field, so the steps after the branch are written once for both.
    std::optional<TextInputState> field;
    if (c.code_editor) {
      st::CodeEditorLayout layout;
      layout.rows = 3;
      Entity<EditorState> e = page.field<EditorState>("f", "alpha beta", layout);
      field.emplace(e);
      // The entity is captured by value because it is local to this branch and the row outlives
      // it. The case can be taken by reference, as the table outlives the page.
      page.add([e, &c](Window&, App&) { return AnyElement(Editor(e).readonly(c.readonly)); });
    } else {
      Entity<LineState> e = page.field<LineState>("f", "alpha beta");
      page.act(e, [&](auto& s, Window&, auto& cx) {
        s.masked = c.masked;
        cx.notify();
      });
      field.emplace(e);
      page.add(
          [e, &c](Window&, App&) { return AnyElement(Input(e).readonly(c.readonly).id("field")); });
    }
    field->visit([&](const auto& e) {
      // Bytes 0 to 5 are "alpha"; 2 to 2 is a caret without a selection.
      page.act(e, [&](auto& s, Window&, auto& cx) {
        s.set_selected_range(
            c.selection ? plume_base::ByteRange{0, 5} : plume_base::ByteRange{2, 2}, cx);
      });
    });
    // Inside the selection (or where the caret is), so the selection stays.
    const Point<Pixels> at = field->visit([&](const auto& e) {
      const auto& s = page.read(e);
      // The offset's position is relative to the field's text, so the field's own corner is added
      // to get a point in the window. Offset 1 lies within "alpha", and the extra 2 px keep the
      // point off the boundary between characters.
      auto spot = s.line_and_position_for_offset(1);
      return Point<Pixels>{s.last_bounds->left() + spot->position.x + px(2),
                           s.last_bounds->top() + spot->position.y + px(4)};
    });
    page.window->simulate_mouse_down(at, MouseButton::Right);
    page.window->simulate_mouse_up(at, MouseButton::Right);
    page.window->run_until_parked();
    // The whole list is compared, so order and separators count as well as the labels.
    EXPECT_EQ(page.menu(), c.entries);
  }
}

// With a definition provider the editor's first menu entry is live: clicking it asks at the
// caret and jumps to the answer's target, here the word on the next line.
TEST(InputComponent, GoToDefinitionFromTheEditorMenuJumpsToTheTarget) {
  Page page;
  st::CodeEditorLayout layout;
  layout.rows = 3;
  // The first line is 11 bytes long with its line break, so "delta", at row 1 columns 6 to 11, is
  // bytes 17 to 22.
  Entity<EditorState> e = page.field<EditorState>("f", "alpha beta\ngamma delta", layout);
  page.add([e](Window&, App&) { return AnyElement(Editor(e)); });
  auto defs = std::make_shared<plume_base_testing::ScriptedDefinitions>();
  // The answer carries two ranges of the target. The jump must select the last, the word itself,
  // and not the empty one at the start of the file.
  defs->answer = {{std::nullopt, "file:///a.ts", {{0, 0}, {0, 0}}, {{1, 6}, {1, 11}}}};
  // The provider is put in place before the menu opens, because the menu's first entry depends on
  // it. The caret at 2 is the place the question should be asked for.
  page.act(e, [&](auto& s, Window& w, auto& cx) {
    s.mode_state.lsp.definition_provider = defs;
    s.focus(w, cx);
    s.set_selected_range({2, 2}, cx);
  });
  // Clicks at the caret's own offset, so that the right-click leaves the caret where the test put
  // it.
  const Point<Pixels> at = [&] {
    const auto& s = page.read(e);
    auto spot = s.line_and_position_for_offset(2);
    return Point<Pixels>{s.last_bounds->left() + spot->position.x + px(2),
                         s.last_bounds->top() + spot->position.y + px(4)};
  }();
  page.window->simulate_mouse_down(at, MouseButton::Right);
  page.window->simulate_mouse_up(at, MouseButton::Right);
  page.window->run_until_parked();
  // No "(off)" behind the label: the entry is live.
  ASSERT_EQ(page.menu().front(), "Go to Definition");
  EXPECT_EQ(page.read(e).selections.active().range, (plume_base::ByteRange{2, 2}))
      << "opening the menu jumps nowhere";

  // The first entry is reached by position, 30 px right and 16 px down from the menu's corner. A
  // change to the menu's padding or row height can move another entry there.
  const Bounds<Pixels> menu = page.bounds("popup-menu");
  page.window->simulate_click({menu.origin.x + px(30), menu.origin.y + px(16)});
  page.window->run_until_parked();
  EXPECT_TRUE(page.menu().empty());
  // Stops the test here if nothing was asked; back() on an empty list is undefined.
  ASSERT_FALSE(defs->offsets.empty());
  EXPECT_EQ(defs->offsets.back(), 2u) << "asked at the caret";
  EXPECT_EQ(page.read(e).selections.active().range, (plume_base::ByteRange{17, 22}));
}

TEST(InputComponent, ChoosingCutFromTheMenuCutsIntoTheClipboardAndLabelsFollowTheLocale) {
  Page page;
  Entity<LineState> f = page.field<LineState>("f", "alpha beta");
  page.add([&](Window&, App&) { return AnyElement(Input(f).id("field")); });
  page.act(f, [](auto& s, Window& w, auto& cx) {
    s.focus(w, cx);
    // Bytes 6 to 10 are "beta".
    s.set_selected_range({6, 10}, cx);
  });
  // Opens the menu at a byte of the text. Pass one inside the selection, or the right-click may
  // change what is selected.
  auto right_click = [&](size_t offset) {
    const auto& s = page.read(f);
    auto spot = s.line_and_position_for_offset(offset);
    const Point<Pixels> at{s.last_bounds->left() + spot->position.x,
                           s.last_bounds->top() + spot->position.y + px(4)};
    page.window->simulate_mouse_down(at, MouseButton::Right);
    page.window->simulate_mouse_up(at, MouseButton::Right);
    page.window->run_until_parked();
  };
  right_click(8);
  ASSERT_EQ(page.menu().front(), "Cut");
  // The menu opens with nothing chosen: one step down reaches Cut, the first entry, and enter runs
  // it.
  page.window->simulate_keystrokes("down enter");
  page.window->run_until_parked();
  // The blank before the word was not selected and stays.
  EXPECT_EQ(page.read(f).value(), "alpha ");
  ASSERT_TRUE(page.platform->clipboard);
  EXPECT_EQ(page.platform->clipboard->text, "beta");
  EXPECT_TRUE(page.menu().empty());

  // The locale is global to the program, not to this page. It is set after the last ASSERT and put
  // back below, so no early exit can leave the tests that follow with Japanese labels.
  plume_component::set_locale("ja");
  // After the cut the text is "alpha ", so bytes 0 to 5 are its word. With a selection all four
  // entries are live and show without "(off)".
  page.act(f, [](auto& s, Window&, auto& cx) { s.set_selected_range({0, 5}, cx); });
  right_click(2);
  EXPECT_EQ(page.menu(),
            (std::vector<std::string>{"切り取り", "コピー", "貼り付け", "-", "すべて選択"}));
  plume_component::set_locale("en");
}

TEST(InputComponent, AnExtensionMenuReplacesTheDefaultAndAnEmptyOneShowsNothing) {
  Page page;
  Entity<LineState> f = page.field<LineState>("f", "alpha");
  // Read by reference when the menu is built, so one field serves both halves of the test.
  bool empty = false;
  page.add([&](Window&, App&) {
    return AnyElement(Input(f).id("field").context_menu(
        [&](plume_component::native_menu::NativeMenu m, Window&, App&) {
          // Returning the menu as it was handed in shows nothing, so it arrives empty and not
          // filled with the default entries.
          if (empty)
            return m;
          // The action only gives the entry something to do; the test does not choose it.
          return std::move(m).menu_with("Rename", false, false, std::nullopt, st::SelectAll{});
        }));
  });
  const Point<Pixels> at = page.bounds("field").center();
  page.window->simulate_mouse_down(at, MouseButton::Right);
  page.window->simulate_mouse_up(at, MouseButton::Right);
  page.window->run_until_parked();
  EXPECT_EQ(page.menu(), std::vector<std::string>{"Rename"});
  // The first menu has to be gone, or the empty list at the end could not be told from a leftover.
  page.close_menu();
  empty = true;
  page.redraw();
  page.window->simulate_mouse_down(at, MouseButton::Right);
  page.window->simulate_mouse_up(at, MouseButton::Right);
  page.window->run_until_parked();
  EXPECT_TRUE(page.menu().empty());
}

TEST(InputComponent, APasteHandlerThatTakesTheTextReplacesThePasteAndOneThatRejectsItDoesNot) {
  Page page;
  Entity<LineState> f = page.field<LineState>("f", "");
  std::vector<std::string> offered;
  // The handler's answer: true means it has dealt with the text and the field must leave it alone,
  // false hands the paste back to the field.
  bool take = true;
  page.add([&](Window&, App&) {
    return AnyElement(Input(f).on_paste([&](const ClipboardItem& item, Window&, App&) {
      offered.push_back(item.text);
      return take;
    }));
  });
  // Keystrokes go to the focused field, so without this none of the pastes would arrive.
  page.act(f, [](auto& s, Window& w, auto& cx) { s.focus(w, cx); });
  page.window->simulate_keystrokes("cmd-v"); // nothing on the clipboard: not asked
  EXPECT_TRUE(offered.empty());
  // Put straight on the platform's clipboard, as if another program had copied it.
  page.platform->clipboard = ClipboardItem{"pasted", std::nullopt};
  page.window->simulate_keystrokes("cmd-v");
  EXPECT_EQ(offered, std::vector<std::string>{"pasted"});
  EXPECT_EQ(page.read(f).value(), "") << "the handler took it";
  take = false;
  // Same clipboard, same key; the handler's answer is all that differs, so the text that now
  // appears comes from the field's own paste.
  page.window->simulate_keystrokes("cmd-v");
  EXPECT_EQ(page.read(f).value(), "pasted") << "rejected: the field pastes as usual";
}

TEST(InputComponent, TheWindowRecordsTheInputLastDrawnWithTheFocus) {
  Page page;
  Entity<LineState> a = page.field<LineState>("a", "");
  Entity<LineState> b = page.field<LineState>("b", "");
  Entity<LineState> code = page.field<LineState>("code", "");
  page.add([&](Window&, App&) { return AnyElement(Input(a)); });
  page.add([&](Window&, App&) { return AnyElement(Input(b)); });
  page.add([&](Window&, App&) {
    return AnyElement(Input(code).content_type(ContentType::OneTimeCode));
  });
  // Three fields are drawn, but none has the focus, and being drawn alone puts nothing on record.
  EXPECT_FALSE(page.registered());
  page.act(a, [](auto& s, Window& w, auto& cx) { s.focus(w, cx); });
  EXPECT_EQ(page.registered(), AnyInputState(TextInputState(a)));
  // Focus goes straight from one field to the other. A loses its place on record and B takes it; A
  // being drawn without the focus must not wipe out B's entry.
  page.act(b, [](auto& s, Window& w, auto& cx) { s.focus(w, cx); });
  EXPECT_EQ(page.registered(), AnyInputState(TextInputState(b)));
  // Takes the focus away without giving it to another field, so nothing else replaces the entry
  // and it has to be removed.
  page.window->update([](Window& w, App&) { w.blur(); });
  page.window->run_until_parked();
  EXPECT_FALSE(page.registered()) << "B drawn without the focus leaves the registry";
  page.act(code, [](auto& s, Window& w, auto& cx) { s.focus(w, cx); });
  EXPECT_EQ(page.registered(), AnyInputState(TextInputState(code)));
  // The platform hears the focused field's content type.
  EXPECT_EQ(page.window->update([](Window& w, App& cx) {
    // Asked through the window rather than the field: the answer follows whichever input is on
    // record.
    return plume_base::input::content_type::text_content_type(w, cx);
  }),
            std::optional<std::string>("one-time-code"));
}

TEST(InputComponent, AssistiveTechnologyReadsTheRoleByContentTypeTheLabelAndTheValue) {
  const struct {
    // Empty means that no content type is set and the role comes from the kind of field.
    std::optional<ContentType> kind;
    bool multi_line;
    Role role;
    // False for the password alone: its text must not be read out.
    bool value_told;
  } cases[] = {
      {ContentType::Tel, false, Role::PhoneNumberInput, true},
      {ContentType::Email, false, Role::EmailInput, true},
      {ContentType::Url, false, Role::UrlInput, true},
      {ContentType::Password, false, Role::PasswordInput, false},
      {ContentType::Bday, false, Role::DateInput, true},
      {std::nullopt, false, Role::TextInput, true},
      {std::nullopt, true, Role::MultilineTextInput, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.role));
    Page page;
    // Switched on before the field is added, so the field's first frame is already drawn with it.
    page.window->update([](Window& w, App&) { w.set_accessibility_active(true); });
    if (c.multi_line) {
      Entity<AreaState> f = page.field<AreaState>("f", "words", st::FixedRowsLayout{3, {}});
      page.add([f](Window&, App&) { return AnyElement(Textarea(f).aria_label("Notes")); });
    } else {
      Entity<LineState> f = page.field<LineState>("f", "words");
      // Field and content type are copied into the row, because the entity goes out of scope
      // before the next draw.
      page.add([f, kind = c.kind](Window&, App&) {
        return AnyElement(Input(f).content_type(kind).aria_label("Notes"));
      });
    }
    auto nodes = page.window->update([](Window& w, App&) { return w.accessibility_nodes(); });
    // The label given above identifies the node, so this also checks that the author's label
    // arrives.
    auto it = std::find_if(nodes.begin(), nodes.end(), [](const AccessibilityNode& n) {
      return n.label == std::optional<std::string>("Notes");
    });
    // Without a match the iterator must not be read, so the test ends here.
    ASSERT_NE(it, nodes.end());
    EXPECT_EQ(it->role, c.role);
    // The password field holds "words" like the others, but its node has no text value at all, not
    // even bullets.
    EXPECT_EQ(it->text_value, c.value_told ? std::optional<std::string>("words") : std::nullopt);
  }

  // The label: the author's, else the placeholder unless it is the mask pattern's own.
  Page page;
  Entity<LineState> plain = page.field<LineState>("plain", "");
  Entity<LineState> masked = page.field<LineState>("masked", "");
  page.act(plain, [](auto& s, Window&, auto& cx) { s.set_placeholder("Search", cx); });
  page.act(masked, [](auto& s, Window&, auto& cx) {
    using plume_base::input::mask_pattern::MaskToken;
    // Two digits, a dash and a digit make the placeholder "__-_": one underscore for a digit, and
    // the dash as itself.
    s.mask_pattern = plume_base::input::mask_pattern::MaskPattern(std::vector<MaskToken>{
        MaskToken::digit(), MaskToken::digit(), MaskToken::lit('-'), MaskToken::digit()});
    // Sets the pattern's own placeholder as the field's, the one case in which a placeholder must
    // not become the label. Read aloud it would say nothing about the field.
    s.set_placeholder(*s.mask_pattern.placeholder(), cx);
  });
  page.add([&](Window&, App&) { return AnyElement(Input(plain).accessibility_id("search")); });
  page.add([&](Window&, App&) { return AnyElement(Input(masked).accessibility_id("phone")); });
  auto nodes = page.window->update([](Window& w, App&) { return w.accessibility_nodes(); });
  auto by_id = [&](const char* id) {
    return *std::find_if(nodes.begin(), nodes.end(), [&](const AccessibilityNode& n) {
      return n.identifier == std::optional<std::string>(id);
    });
  };
  // No label was given, so the placeholder stands in for it and is still reported as the
  // placeholder too.
  EXPECT_EQ(by_id("search").label, std::optional<std::string>("Search"));
  EXPECT_EQ(by_id("search").placeholder, std::optional<std::string>("Search"));
  EXPECT_EQ(by_id("phone").label, std::nullopt) << "the mask pattern's placeholder is no label";
  EXPECT_EQ(by_id("phone").placeholder, std::optional<std::string>("__-_"));
}

TEST(InputComponent, SizesSetTheSingleLineBoxAndMultiLineFieldsTakeThePaddingsInside) {
  // The last row asks for 20 px and gets a box of 24, so a size in pixels is not simply the box's
  // height.
  const struct {
    plume_component::sizing::Size size;
    float height;
  } cases[] = {
      {plume_component::sizing::Size::XSmall, 20}, {plume_component::sizing::Size::Small, 24},
      {plume_component::sizing::Size::Medium, 32}, {plume_component::sizing::Size::Large, 44},
      {plume_component::sizing::Size::px(20), 24},
  };
  Page page;
  std::vector<Entity<LineState>> lines;
  for (size_t i = 0; i < std::size(cases); ++i) {
    lines.push_back(page.field<LineState>("line", "text"));
    // Pushed without drawing; redraw() below shows all rows together. The index is copied because
    // the loop changes it. The list is captured by reference, and its entry is in place before the
    // row that reads it.
    page.rows.push_back([&, i](Window&, App&) {
      return AnyElement(Input(lines[i]).size(cases[i].size).id(ElementId("line", i)));
    });
  }
  Entity<AreaState> area = page.field<AreaState>("area", "text", st::FixedRowsLayout{3, {}});
  st::CodeEditorLayout layout;
  layout.rows = 3;
  Entity<EditorState> code = page.field<EditorState>("code", "fn main() {}", layout);
  page.rows.push_back([&](Window&, App&) { return AnyElement(Textarea(area).height(px(80))); });
  page.rows.push_back([&](Window&, App&) { return AnyElement(Editor(code).height(px(80))); });
  page.redraw();
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(page.bounds(ElementId("line", i)).size.height, px(cases[i].height)) << i;
  // A single-line field has no paddings in its state, unlike the two multi-line ones below.
  EXPECT_EQ(page.read(lines[2]).editor_paddings, (Edges<Pixels>{}));
  // In the order top, right, bottom, left. The multi-line states carry the paddings themselves.
  EXPECT_EQ(page.read(area).editor_paddings, (Edges<Pixels>{px(8), px(10), px(8), px(10)}));
  EXPECT_EQ(page.read(code).editor_paddings, (Edges<Pixels>{px(8), px(10), px(8), px(6)}))
      << "a code editor's left padding stays at 6 px";
}

// ---- Touch

// A finger held still past the long-press delay at `at` and lifted there.
void long_press(Page& page, Point<Pixels> at) {
  // The order matters: the clock has to pass the delay while the finger is down, and the waiting
  // work has to run before the finger lifts. Lifted earlier, it would be a tap.
  page.window->simulate_mouse_move(at);
  page.window->simulate_touch(TouchPoint::State::Pressed, at);
  page.t.advance_clock(std::chrono::milliseconds(600));
  page.window->run_until_parked();
  page.window->simulate_touch(TouchPoint::State::Released, at);
  page.window->run_until_parked();
}

// Where byte `offset` of a single-line field is drawn, half way down its line.
Point<Pixels> point_at(Page& page, const Entity<LineState>& f, size_t offset) {
  // The field must have been drawn, as both the bounds and the line height come from its last
  // layout. One pixel to the right puts the point on the character after the offset.
  const LineState& s = page.read(f);
  auto spot = s.line_and_position_for_offset(offset);
  return {s.last_bounds->left() + spot->position.x + px(1),
          s.last_bounds->top() + spot->position.y + s.last_layout->line_height * 0.5f};
}

// The labelled buttons of the frame (the touch menu's entries), with their bounds.
std::vector<std::pair<std::string, Bounds<Pixels>>> menu_buttons(Page& page) {
  return labelled_buttons(*page.window);
}
std::vector<std::string> menu_labels(Page& page) {
  std::vector<std::string> labels;
  for (const auto& [label, bounds] : menu_buttons(page))
    labels.push_back(label);
  return labels;
}

// The handles' knobs drawn in the frame (10 px rounds): (knob above its caret = start, caret).
std::vector<Bounds<Pixels>> knobs(Page& page) {
  // Knobs are recognised by shape alone, a 10 px square with corners of 5 px. A change to their
  // size has to be made here too.
  return page.window->update([](Window& w, App&) {
    std::vector<Bounds<Pixels>> found;
    for (const Quad* q : w.scene().primitives<Quad>())
      if (q->bounds.size.width == px(10) && q->bounds.size.height == px(10) &&
          q->corner_radii.top_left == px(5))
        found.push_back(q->bounds);
    return found;
  });
}

TEST(InputTouch, ALongPressShowsBothHandlesAndTheMenuAndTheEndHandleDragsTheEnd) {
  Page page;
  Entity<LineState> f = page.field<LineState>("f", "alpha beta gamma");
  page.add([&](Window&, App&) { return AnyElement(Input(f).w(px(400))); });
  page.window->update([](Window& w, App& cx) { w.set_window_active(true, cx); });
  // Byte 7 is inside "beta", so the press selects the whole word, 6 to 10.
  long_press(page, point_at(page, f, 7));
  EXPECT_EQ(page.read(f).selections.active().range, (plume_base::ByteRange{6, 10}));
  ASSERT_EQ(knobs(page).size(), 2u);
  EXPECT_EQ(menu_labels(page), (std::vector<std::string>{"Cut", "Copy", "Paste", "Select All"}));

  // The end knob, below the end caret, dragged to the end of "gamma".
  const Bounds<Pixels> end_caret = page.read(f).touch_selection()->end_caret;
  // The knob is 10 px high and hangs below the caret, so its middle is 5 px under the caret's
  // lower end.
  const Point<Pixels> grab{end_caret.left(), end_caret.bottom() + px(5)};
  const Point<Pixels> target = point_at(page, f, 16);
  // The distance between finger and caret is kept through the drag, so the finger has to stop as
  // far from the target as it started from the caret. With a caret 20 px high the grab is 15 px
  // below its middle, and the pointer ends 15 px below the target.
  const Point<Pixels> pointer{target.x - (end_caret.center().x - grab.x),
                              target.y - (end_caret.center().y - grab.y)};
  page.window->simulate_mouse_move(grab);
  page.window->simulate_mouse_down(grab);
  // The press alone starts the drag, before the pointer has moved.
  EXPECT_EQ(page.read(f).edge_drag, plume_base::touch_selection::SelectionEdge::End);
  EXPECT_TRUE(menu_labels(page).empty()) << "the menu hides while a handle is dragged";
  page.window->simulate_mouse_move(pointer, MouseButton::Left);
  page.window->simulate_mouse_up(pointer);
  page.window->run_until_parked();
  // The start stays at 6 and the end follows to 16, the end of "gamma".
  EXPECT_EQ(page.read(f).selections.active().range, (plume_base::ByteRange{6, 16}));
  EXPECT_FALSE(page.read(f).edge_drag);

  // Copy from the menu copies and closes it.
  auto buttons = menu_buttons(page);
  // All four entries are back after the drag. The count guards the index below, where 1 is Copy.
  ASSERT_EQ(buttons.size(), 4u);
  page.window->simulate_click(buttons[1].second.center());
  ASSERT_TRUE(page.platform->clipboard);
  EXPECT_EQ(page.platform->clipboard->text, "beta gamma");
  EXPECT_TRUE(menu_labels(page).empty());
}

TEST(InputTouch, TheEditMenuOffersOnlyWhatTheFieldAllows) {
  const struct {
    const char* name;
    // `disabled_after` disables the field once the selection has been made, not from the start.
    bool masked, readonly, disabled_after;
    // What the field does not allow is left out here; the right-click menu shows the same entries
    // as "(off)".
    std::vector<std::string> labels;
  } cases[] = {
      {"masked", true, false, false, {"Paste", "Select All"}},
      {"read-only", false, true, false, {"Copy", "Select All"}},
      {"disabled", false, false, true, {"Copy", "Select All"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Page page;
    Entity<LineState> f = page.field<LineState>("f", "alpha beta");
    page.act(f, [&](auto& s, Window&, auto& cx) {
      s.masked = c.masked;
      cx.notify();
    });
    bool disabled = false;
    page.add([&](Window&, App&) {
      return AnyElement(Input(f).w(px(400)).readonly(c.readonly).disabled(disabled));
    });
    page.window->update([](Window& w, App& cx) { w.set_window_active(true, cx); });
    // Selects "alpha" and asks for the touch menu directly, so the table does not depend on the
    // long press.
    page.act(f, [](auto& s, Window&, auto& cx) {
      s.set_selected_range({0, 5}, cx);
      s.keep_touch_selection(cx);
    });
    if (c.disabled_after) {
      // The row reads the flag by reference and needs a new frame to see it. The selection
      // survives, which is why Copy is still offered.
      disabled = true;
      page.redraw();
    }
    EXPECT_EQ(menu_labels(page), c.labels);
  }
  // An empty field offers Paste only; everything selected leaves out Select All.
  Page page;
  Entity<LineState> f = page.field<LineState>("f", "word");
  page.add([&](Window&, App&) { return AnyElement(Input(f).w(px(400))); });
  page.window->update([](Window& w, App& cx) { w.set_window_active(true, cx); });
  // The field holds a single word, so the long press selects everything and there is nothing more
  // for Select All to add.
  long_press(page, point_at(page, f, 1));
  EXPECT_EQ(menu_labels(page), (std::vector<std::string>{"Cut", "Copy", "Paste"}));
  // Emptied, the field has nothing to cut, copy or select. The touch selection is asked for again
  // so that the menu shows.
  page.act(f, [](auto& s, Window& w, auto& cx) {
    s.clean(w, cx);
    s.keep_touch_selection(cx);
  });
  EXPECT_EQ(menu_labels(page), std::vector<std::string>{"Paste"});
}

} // namespace input_component_test
