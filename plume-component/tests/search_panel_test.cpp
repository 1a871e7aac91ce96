// The find-and-replace panel of a code editor as a user meets it in a kit window: Ctrl+F with a
// word selected, Enter and Shift+Enter through the occurrences with the view following, Escape,
// the replace row and Replace All undone in one step, a read-only editor, and the overlay hosts
// behind the panels of several fields.
#include "kit_window.h"
#include "plume_base/input/state.h"
#include "plume_base_testing/marked_text.h"
#include "plume_component/input/editor.h"
#include "plume_component/input/overlay.h"
#include "plume_component/input/search.h"
#include "uifw/elements/div.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace search_panel_test {

using namespace uifw;
namespace st = plume_base::input::state;
namespace mode = plume_base::input::mode;
using plume_component::input::editor::Editor;
using EditorState = st::InputBaseState<mode::EditorMode>;
using Panel = plume_component::input::search::SearchPanel<mode::EditorMode>;
namespace overlay = plume_component::input::overlay;

// Sixty lines with "main" on lines 1, 25 and 50.
std::string sixty_lines() {
  std::string t;
  for (int i = 0; i < 60; ++i)
    t +=
        (i == 1 || i == 25 || i == 50 ? "fn main() {} // " : "let x = ") + std::to_string(i) + "\n";
  return t;
}

// A kit window showing code editors one under the other, each 200 px high.
struct Page {
  TestApp t;
  std::vector<std::optional<Entity<EditorState>>> fields;
  std::vector<bool> readonly;
  std::optional<TestWindow> window;

  Page() {
    plume_component::init(t.app());
    uifw::set_asset_source(t.app(), std::make_shared<plume_kit_assets::native_assets::Assets>());
    window.emplace(open_root_window(
        t,
        [this](Window&, App&) -> AnyElement {
          Div page = div().size_full().p(px(8)).flex().flex_col().gap(px(8));
          for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i])
              std::move(page).child(Editor(*fields[i]).readonly(readonly[i]).height(px(200)));
          return page;
        },
        {px(600), px(560)}));
  }
  Entity<EditorState> add(const std::string& text, bool read_only = false) {
    Entity<EditorState> f = window->update([&](Window& w, App& cx) {
      Entity<EditorState> e = cx.new_entity<EditorState>(
          [&](Context<EditorState>& c) { return EditorState(w, c, st::CodeEditorLayout{}); });
      e.update(cx, [&](EditorState& s, Context<EditorState>& c) {
        s.replace_text_in_ranges({{{0, 0}, text}}, w, c);
        s.history.clear();
      });
      return e;
    });
    fields.emplace_back(f);
    readonly.push_back(read_only);
    redraw();
    return f;
  }
  void redraw() {
    window->update([](Window& w, App&) { w.refresh(); });
    window->run_until_parked();
  }
  template <class F> void act(const Entity<EditorState>& f, F&& body) {
    window->update([&](Window& w, App& cx) {
      f.update(cx, [&](EditorState& s, Context<EditorState>& c) { body(s, w, c); });
    });
    window->run_until_parked();
  }
  template <class S> const S& read(const Entity<S>& f) { return f.read(t.app()); }
  void press(const char* keys) {
    window->simulate_keystrokes(keys);
    window->run_until_parked();
  }
  void click(const char* id) {
    const Point<Pixels> at = window->center_of(id);
    window->simulate_mouse_down(at);
    window->simulate_mouse_up(at);
    window->run_until_parked();
  }
  bool drawn(const char* id) {
    return window->update(
        [&](Window& w, App&) { return w.element_bounds_by_id(ElementId(id)).has_value(); });
  }
  const Panel* panel(const Entity<EditorState>& f) {
    const auto* host = overlay::overlay_host<mode::EditorMode>(t.app(), f.entity_id());
    return host ? &host->search_panel.read(t.app()) : nullptr;
  }
  template <class S> bool focused(const Entity<S>& f) {
    return window->update(
        [&](Window& w, App& cx) { return f.read(cx).focus_handle.is_focused(w); });
  }
  // Whether the byte offset lies in the lines the field drew last.
  bool shows(const Entity<EditorState>& f, size_t offset) {
    const auto& r = read(f).last_layout->visible_range;
    return r.start <= offset && offset < r.end;
  }
};

std::string marked(const EditorState& s) {
  return plume_base_testing::format_marked(s.value(), s.selections.all());
}

TEST(SearchPanel, CtrlFTakesTheSelectedWordAndEnterStepsThroughTheOccurrencesIntoView) {
  Page page;
  const auto f = page.add(sixty_lines());
  const size_t first = page.read(f).value().find("main");
  page.act(f, [&](EditorState& s, Window& w, auto& c) {
    s.focus(w, c);
    s.set_selected_range({first, first + 4}, c);
  });
  EXPECT_FALSE(page.drawn("search-panel"));
  page.press("ctrl-f");
  ASSERT_TRUE(page.drawn("search-panel"));
  const Panel* panel = page.panel(f);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(page.read(panel->search_input).value(), "main");
  EXPECT_EQ(page.read(panel->search_input).selections.active().range,
            (plume_base::ByteRange{0, 4}));
  EXPECT_TRUE(page.focused(panel->search_input));
  EXPECT_EQ(panel->session.matcher.label(), "1/3");
  EXPECT_FALSE(page.drawn("replace-all"));

  // Enter walks on, wrapping at the end; each occurrence is scrolled into view.
  const std::string text = page.read(f).value();
  const size_t at[] = {first, text.find("main", first + 1), text.rfind("main")};
  for (const auto& [label, index] : {std::pair{"2/3", 1}, {"3/3", 2}, {"1/3", 0}}) {
    SCOPED_TRACE(label);
    page.press("enter");
    EXPECT_EQ(page.panel(f)->session.matcher.label(), label);
    EXPECT_EQ(page.read(f).search.matcher.label(), label);
    EXPECT_TRUE(page.shows(f, at[index]));
  }
  page.press("shift-enter");
  EXPECT_EQ(page.panel(f)->session.matcher.label(), "3/3");
  EXPECT_TRUE(page.shows(f, at[2]));
  EXPECT_EQ(page.read(f).value(), text); // stepping never edits

  // Escape closes the panel, gives the field its focus back, and its host goes.
  page.press("escape");
  EXPECT_FALSE(page.read(f).search.visible);
  EXPECT_TRUE(page.focused(f));
  page.redraw();
  EXPECT_FALSE(page.drawn("search-panel"));
  EXPECT_EQ(page.panel(f), nullptr);
}

TEST(SearchPanel, ReplaceAllChangesEveryOccurrenceAndOneUndoRestoresTextAndCarets) {
  Page page;
  const auto f = page.add(sixty_lines());
  const size_t first = page.read(f).value().find("main");
  page.act(f, [&](EditorState& s, Window& w, auto& c) {
    s.focus(w, c);
    s.set_selected_range({first, first + 4}, c);
  });
  const std::string before = marked(page.read(f));
  page.press("ctrl-shift-f");
  ASSERT_TRUE(page.drawn("replace-all"));
  EXPECT_TRUE(page.drawn("replace-mode"));
  // Tab goes to the replacement input, where the user types.
  page.press("tab");
  ASSERT_TRUE(page.focused(page.panel(f)->replace_input));
  page.press("e n t r y");
  page.click("replace-all");
  const std::string after = page.read(f).value();
  EXPECT_EQ(after.find("main"), std::string::npos);
  size_t entries = 0;
  for (size_t at = after.find("entry"); at != std::string::npos; at = after.find("entry", at + 1))
    ++entries;
  EXPECT_EQ(entries, 3u);
  EXPECT_EQ(page.panel(f)->session.matcher.label(), "0/0");
  // Ctrl+Shift+F in the panel hides the replace row again.
  page.press("ctrl-shift-f");
  EXPECT_FALSE(page.drawn("replace-all"));
  page.act(f, [](EditorState& s, Window& w, auto& c) { s.focus(w, c); });
  page.press("ctrl-z");
  EXPECT_EQ(marked(page.read(f)), before);
  EXPECT_EQ(page.read(f).search.matcher.len(), 3u);
}

TEST(SearchPanel, AReadOnlyEditorSearchesButShowsNoReplaceToggleOrRow) {
  Page page;
  const auto f = page.add(sixty_lines(), true);
  page.act(f, [&](EditorState& s, Window& w, auto& c) { s.focus(w, c); });
  page.press("ctrl-shift-f");
  ASSERT_TRUE(page.drawn("search-panel"));
  EXPECT_FALSE(page.drawn("replace-mode"));
  EXPECT_FALSE(page.drawn("replace-all"));
  page.press("m a i n");
  EXPECT_EQ(page.read(f).search.matcher.label(), "1/3");
  page.press("ctrl-shift-f");
  EXPECT_FALSE(page.drawn("replace-all"));
  EXPECT_FALSE(page.read(f).search.replace_mode);
}

TEST(SearchPanel, EachSearchingFieldHasAHostOfItsOwnAndOnlyWhileItsPanelIsOpen) {
  Page page;
  std::optional<Entity<EditorState>> a = page.add("alpha beta alpha");
  const auto b = page.add("beta beta gamma");
  EXPECT_EQ(overlay::overlay_host_count<mode::EditorMode>(page.t.app()), 0u);
  page.act(*a, [](EditorState& s, Window& w, auto& c) { s.focus(w, c); });
  page.press("ctrl-f");
  page.press("a l p h a");
  EXPECT_NE(page.panel(*a), nullptr);
  EXPECT_EQ(page.panel(b), nullptr); // never searched: no host
  page.act(b, [](EditorState& s, Window& w, auto& c) { s.focus(w, c); });
  page.press("ctrl-f");
  page.press("b e t a");
  EXPECT_EQ(overlay::overlay_host_count<mode::EditorMode>(page.t.app()), 2u);
  EXPECT_EQ(page.read(*a).search.query, "alpha");
  EXPECT_EQ(page.read(*a).search.matcher.label(), "1/2");
  EXPECT_EQ(page.read(b).search.query, "beta");
  EXPECT_EQ(page.read(b).search.matcher.len(), 2u);
  // Closing b's panel drops its host; a keeps its own.
  page.press("escape");
  EXPECT_EQ(page.panel(b), nullptr);
  EXPECT_NE(page.panel(*a), nullptr);
  // A field released while its panel is open leaves a host that goes at a later drawing.
  a.reset();
  page.fields[0].reset();
  page.redraw();
  page.redraw();
  EXPECT_EQ(overlay::overlay_host_count<mode::EditorMode>(page.t.app()), 0u);
}

} // namespace search_panel_test
